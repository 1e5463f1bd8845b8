// Dock windows and their struts: docks stay out of the window set yet
// shown, the edges they reserve are cached, and a layout modifier keeps
// tiled windows off those edges.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <set>

#include "Kestil/Core.hpp"
#include "Kestil/Layout/LayoutModifier.hpp"
#include "Kestil/TextForm.hpp"
#include "Kestil/Util/Types.hpp"

namespace Kestil::Hooks::ManageDocks {

using Core::Rectangle;
using Core::Window;
using Core::X;
using Core::XEvent;
using Util::Types::Direction2D;

// One reserved screen edge: its thickness, and the band along the edge
// (a y range for L and R, an x range for U and D), bounds inclusive.
struct Strut {
  Direction2D side;
  std::int64_t width = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const Strut&) const = default;
};

using StrutMap = std::map<Window, std::vector<Strut>>;

// Per window its struts, L R U D, none of width 0. Absent until first
// needed; never saved, so every start scans again.
struct StrutCache {
  std::optional<StrutMap> struts;
  static constexpr Core::TypeId typeId{"Kestil.Hooks.ManageDocks", "StrutCache"};
  static StrutCache initialValue() { return {}; }
  static std::shared_ptr<const Core::ExtensionValue> extensionType(StrutCache v) {
    return std::make_shared<Core::StateExtension<StrutCache>>(std::move(v));
  }
  bool operator==(const StrutCache&) const = default;
};

// To the current layout: the strut cache changed.
struct UpdateDocks {
  static constexpr Core::TypeId typeId{"Kestil.Hooks.ManageDocks", "UpdateDocks"};
};

// ---- docks ----
// Its _NET_WM_WINDOW_TYPE lists the dock or desktop type, and its class is
// not ours.
bool checkDock(X& x, Window w);
// Adds property and structure events to what we select on an unmanaged w.
void requestDockEvents(X& x, Window w);
// A dock is shown, left out of the window set and watched.
Core::WindowSetTransform manageDocks(X& x, Window w);

// ---- struts ----
// The 12 values of _NET_WM_STRUT_PARTIAL in their order; any other count
// gives none.
std::vector<Strut> strutsFromPartial(const std::vector<std::int64_t>& values);
// _NET_WM_STRUT_PARTIAL when present (whatever it holds), else the four of
// _NET_WM_STRUT, each over its whole edge.
std::vector<Strut> readWindowStruts(X& x, Window w);
StrutMap storeWindowStruts(X& x, Window w, StrutMap m);
// Every dock among the root's children with its struts.
StrutMap scanDockStruts(X& x);
// The cache, built by a scan when absent.
StrutMap readStrutCache(X& x);
// Applies u to the cache; true when the value changed.
bool changeStrutCache(X& x, const std::function<StrutMap(X&, const std::optional<StrutMap>&)>& u);
bool recordWindowStruts(X& x, Window w);
bool forgetWindowStruts(X& x, Window w);

// Keeps the cache current on MapNotify, strut PropertyNotify and
// DestroyNotify, telling the layout when it changed. Always true.
bool dockWatchEventHook(X& x, const XEvent& e);
void dockScanStartupHook(X& x);

// The three dock hooks in front of the record's own.
template <class L>
Core::XConfig<L> docks(Core::XConfig<L> c);

// ---- the tiled area ----
// A rectangle by its corners, both inclusive, at a width no sum overflows.
struct Corners {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Corners&) const = default;
};
Corners toCorners(const Rectangle& r);
// A corner passing the opposite one gives size 0.
Rectangle fromCorners(const Corners& c);

// Closed ranges (a, b) and (l, h) share a point.
bool rangesOverlap(std::int64_t a, std::int64_t b, std::int64_t l, std::int64_t h);
// Moves r's edge on the strut's side inwards to the strut's inner edge,
// measured from the screen's edge, when the strut's band meets r.
Corners shrinkByStrut(const Corners& screen, const Strut& s, const Corners& r);
// r with every strut of s cut away, the last strut first.
Rectangle shrinkByStruts(const Corners& screen, const std::vector<Strut>& s, const Rectangle& r);

using Sides = std::set<Direction2D>;

// The cached struts on those sides cut from a rectangle, measured from the
// root window (the current screen when the root cannot be read).
std::function<Rectangle(const Rectangle&)> calcGap(X& x, const Sides& sides);

// Toggles every side (side absent: all on when none is, else all off) or
// one side.
struct ToggleStruts {
  std::optional<Direction2D> side;
  static constexpr Core::TypeId typeId{"Kestil.Hooks.ManageDocks", "ToggleStruts"};
};
inline ToggleStruts ToggleStrutSide(Direction2D d) { return ToggleStruts{d}; }

// Adds, then removes (what is in both lists ends up in the set).
struct SetStruts {
  std::vector<Direction2D> sidesToAdd;
  std::vector<Direction2D> sidesToRemove;
  static constexpr Core::TypeId typeId{"Kestil.Hooks.ManageDocks", "SetStruts"};
};

namespace detail {
// Root _NET_WORKAREA would tell clients an area we do not keep.
void deleteWorkArea(X& x);
}  // namespace detail

// Keeps the inner layout off the cached struts of its sides.
class AvoidStruts : public Layout::LayoutModifier::LayoutModifier<AvoidStruts> {
 public:
  explicit AvoidStruts(Sides sides) : sides_(std::move(sides)) {}
  const Sides& sides() const { return sides_; }

  template <class L>
  Layout::LayoutModifier::InnerResult<L> modifyLayout(X& x, const Layout::LayoutModifier::InnerWorkspace<L>& w,
                                                      const Rectangle& r) const {
    const auto gap = calcGap(x, sides_);
    detail::deleteWorkArea(x);
    return Layout::LayoutModifier::runInner(x, w, gap(r));
  }
  std::optional<AvoidStruts> pureMess(const Core::SomeMessage& m) const;
  static constexpr bool wantsEvent(int) { return false; }

  // "AvoidStruts (fromList [U,D,R,L])"
  static auto textForm();  // defined in the source, the one place that prints and reads it
  static constexpr Core::TypeId typeId{"Kestil.Hooks.ManageDocks", "AvoidStruts"};
  bool operator==(const AvoidStruts& o) const { return sides_ == o.sides_; }

 private:
  Sides sides_;
};

// Every side.
const Sides& allSides();

template <class L>
Layout::LayoutModifier::ModifiedLayout<AvoidStruts, L> avoidStruts(L inner) {
  return Layout::LayoutModifier::modified(AvoidStruts(allSides()), std::move(inner));
}

// ==== template definitions ====

template <class L>
Core::XConfig<L> docks(Core::XConfig<L> c) {
  c.newWindowHook = c.newWindowHook ? Core::composeAll({manageDocks, c.newWindowHook})
                                    : Core::ManageHook(manageDocks);
  c.extraEventHook = Core::bothEventHooks(dockWatchEventHook, c.extraEventHook);
  c.startupAction = Core::bothActions(dockScanStartupHook, c.startupAction);
  return c;
}

}  // namespace Kestil::Hooks::ManageDocks

// Its printer and reader are compiled once, into the library.
extern template class Kestil::Layout::LayoutModifier::LayoutModifier<Kestil::Hooks::ManageDocks::AvoidStruts>;

/*
 * Finds dock windows, caches the screen edges they reserve, and cuts those edges from the area
 * given to tiled windows. The cache fills by one scan of the root's children, at startup or on
 * first use, and from then on map, property and destroy events edit it. An edit that changes the
 * cache sends UpdateDocks to the layout, which AvoidStruts answers with a copy of itself so that
 * the area is worked out again. The area itself comes from calcGap, which turns the cached struts
 * of the chosen sides into a function from rectangle to rectangle.
 */
#include "Kestil/Hooks/ManageDocks.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <limits>

#include "Kestil/ManageHook.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"
#include "Kestil/Util/ExtensibleState.hpp"

namespace Kestil::Hooks::ManageDocks {

using namespace Kestil::Core;
namespace ES = Kestil::Util::ExtensibleState;
using Kestil::ManageHook::getLongProperty;

namespace {

struct DockAtoms {
  Atom dock, desktop, type;
};

DockAtoms dockAtoms(X& x) {
  const Atom dock = getAtom(x, "_NET_WM_WINDOW_TYPE_DOCK");
  const Atom desktop = getAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP");
  return {dock, desktop, getAtom(x, "_NET_WM_WINDOW_TYPE")};
}

bool isDock(X& x, const DockAtoms& a, Window w) {
  const auto types = getLongProperty(x, w, a.type);
  if (!types) return false;
  const bool typed = std::any_of(types->begin(), types->end(), [&](long t) {
    const auto atom = static_cast<Atom>(static_cast<unsigned long>(t));
    return atom == a.dock || atom == a.desktop;
  });
  // Our own windows (a bar of ours) are never docks to us.
  return typed && Kestil::ManageHook::getClassHint(x, w).second != "kestil";
}

bool managed(X& x, Window w) { return StackSet::findTag(w, *x.state().stackSet).has_value(); }

std::vector<std::int64_t> widen(const std::vector<long>& xs) { return {xs.begin(), xs.end()}; }

void tellLayout(X& x) { Operations::sendMessage(x, SomeMessage(UpdateDocks{})); }

}  // namespace

bool checkDock(X& x, Window w) { return isDock(x, dockAtoms(x), w); }

void requestDockEvents(X& x, Window w) {
  // Selecting input replaces our whole event mask on a window, so a managed window is left alone
  // and the mask already held is kept in the new one. The two added masks bring the PropertyNotify
  // and DestroyNotify that dockWatchEventHook relies on.
  if (managed(x, w)) return;
  Display* d = x.conf().displayHandle;
  withWindowAttributes(x, d, w, [w](X& x, const WindowAttributes& wa) {
    Requests::selectInput(x, w, wa.your_event_mask | PropertyChangeMask | StructureNotifyMask);
  });
}

WindowSetTransform manageDocks(X& x, Window w) {
  // A window that is no dock gets the identity transform, which leaves the window set as it was.
  if (!checkDock(x, w)) return [](WindowStackSet s) { return s; };
  WindowSetTransform ignore = Kestil::ManageHook::doIgnore(x, w);
  requestDockEvents(x, w);
  return ignore;
}

std::vector<Strut> strutsFromPartial(const std::vector<std::int64_t>& v) {
  if (v.size() != 12) return {};
  std::vector<Strut> out;
  // Four widths come first, then a start and end pair per side. For 0,0,24,0, 0,0, 0,0, 0,1919,
  // 0,0 the one strut left is U, 24 thick, over x 0 to 1919.
  const Strut candidates[] = {{Direction2D::L, v[0], v[4], v[5]},
                              {Direction2D::R, v[1], v[6], v[7]},
                              {Direction2D::U, v[2], v[8], v[9]},
                              {Direction2D::D, v[3], v[10], v[11]}};
  for (const Strut& s : candidates)
    if (s.width != 0) out.push_back(s);
  return out;
}

std::vector<Strut> readWindowStruts(X& x, Window w) {
  if (auto partial = getLongProperty(x, w, getAtom(x, "_NET_WM_STRUT_PARTIAL")))
    return strutsFromPartial(widen(*partial));
  const auto plain = getLongProperty(x, w, getAtom(x, "_NET_WM_STRUT"));
  if (!plain || plain->size() != 4) return {};
  std::vector<std::int64_t> values = widen(*plain);
  // Appends a start and end for each of the four sides, making the 12 values strutsFromPartial
  // demands. The widest possible band meets every rectangle, so such a strut applies along its
  // whole edge.
  for (int side = 0; side < 4; ++side) {
    values.push_back(std::numeric_limits<std::int64_t>::min());
    values.push_back(std::numeric_limits<std::int64_t>::max());
  }
  return strutsFromPartial(values);
}

StrutMap storeWindowStruts(X& x, Window w, StrutMap m) {
  // Events are requested when the window first enters the map; later calls just read its struts
  // again. A window without struts keeps an empty entry, so it counts as known.
  if (!m.count(w)) requestDockEvents(x, w);
  m.insert_or_assign(w, readWindowStruts(x, w));
  return m;
}

StrutMap scanDockStruts(X& x) {
  Display* d = x.conf().displayHandle;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, x.conf().rootWindow, &root, &parent, &children, &n)) {
    if (children) XFree(children);
    throw userError("Error in function queryTree");
  }
  // The children are copied before Xlib's array is freed. With no children the pointer is null and
  // n is 0, which gives an empty vector.
  const std::vector<Window> all(children, children + n);
  if (children) XFree(children);
  // One set of atoms for the whole scan: a round trip per child is enough.
  const DockAtoms atoms = dockAtoms(x);
  std::vector<Window> found;
  for (Window w : all)
    if (isDock(x, atoms, w)) found.push_back(w);
  StrutMap m;
  for (Window w : found) m = storeWindowStruts(x, w, std::move(m));
  return m;
}

StrutMap readStrutCache(X& x) {
  if (auto present = ES::get<StrutCache>(x).struts) return *present;
  StrutMap m = scanDockStruts(x);
  // An empty map is stored too, and counts as present, so a screen without docks is not scanned on
  // every call.
  ES::put(x, StrutCache{m});
  return m;
}

bool changeStrutCache(X& x, const std::function<StrutMap(X&, const std::optional<StrutMap>&)>& u) {
  return ES::modifiedM<StrutCache>(x, [&u](X& x, const StrutCache& c) { return StrutCache{u(x, c.struts)}; });
}

namespace {

// An edit that comes before the first scan must start from a full one. Otherwise the cache would
// hold that one window, count as present, and the other docks would never be looked for.
StrutMap presentOrScan(X& x, const std::optional<StrutMap>& m) { return m ? *m : scanDockStruts(x); }

}  // namespace

bool recordWindowStruts(X& x, Window w) {
  return changeStrutCache(x, [w](X& x, const std::optional<StrutMap>& m) {
    return storeWindowStruts(x, w, presentOrScan(x, m));
  });
}

bool forgetWindowStruts(X& x, Window w) {
  return changeStrutCache(x, [w](X& x, const std::optional<StrutMap>& m) {
    StrutMap out = presentOrScan(x, m);
    // Erasing a window that is not in the map leaves it equal, so the end of an ordinary window
    // does not disturb the layout once the cache exists.
    out.erase(w);
    return out;
  });
}

bool dockWatchEventHook(X& x, const XEvent& e) {
  switch (e.type) {
    case MapNotify: {
      const Window w = e.xmap.window;
      // The cheap tests first (the record's lookup before a walk of the
      // window set): a switch maps every shown window and our own
      // decorations, none of which can be a dock to us.
      if (!Requests::isOurs(x, w) && !managed(x, w) && checkDock(x, w) && recordWindowStruts(x, w)) tellLayout(x);
      break;
    }
    case PropertyNotify: {
      const Atom strut = getAtom(x, "_NET_WM_STRUT");
      const Atom partial = getAtom(x, "_NET_WM_STRUT_PARTIAL");
      const Atom a = e.xproperty.atom;
      // Deleting a property also raises this event. The new read then finds no struts, and the
      // window's entry becomes empty.
      if ((a == strut || a == partial) && recordWindowStruts(x, e.xproperty.window)) tellLayout(x);
      break;
    }
    case DestroyNotify:
      if (forgetWindowStruts(x, e.xdestroywindow.window)) tellLayout(x);
      break;
    default:
      break;
  }
  return true;
}

void dockScanStartupHook(X& x) { readStrutCache(x); }

// ---- the tiled area ----

Corners toCorners(const Rectangle& r) {
  // Widened before the sum, so x + width - 1 cannot overflow. Position 100 and width 50 give
  // corners 100 and 149; width 0 gives 100 and 99, which size turns back into 0.
  const std::int64_t x = r.rect_x, y = r.rect_y;
  return {x, y, x + static_cast<std::int64_t>(r.rect_width) - 1, y + static_cast<std::int64_t>(r.rect_height) - 1};
}

namespace {

// The low 32 bits, as the fields of a Rectangle keep them.
Position low32(std::int64_t v) { return static_cast<Position>(static_cast<std::uint32_t>(v)); }
Dimension size(std::int64_t from, std::int64_t to) {
  return to < from ? 0 : static_cast<Dimension>(static_cast<std::uint64_t>(to - from + 1));
}

}  // namespace

Rectangle fromCorners(const Corners& c) {
  return {low32(c.x0), low32(c.y0), size(c.x0, c.x1), size(c.y0, c.y1)};
}

bool rangesOverlap(std::int64_t a, std::int64_t b, std::int64_t l, std::int64_t h) {
  // The first two tests look for an end of the second range inside the first; the last catches a
  // second range that encloses the first, as 0 to 100 does 10 to 20.
  return (a <= l && l <= b) || (a <= h && h <= b) || (l <= a && a <= h);
}

Corners shrinkByStrut(const Corners& screen, const Strut& s, const Corners& r) {
  Corners out = r;
  const std::int64_t n = s.width;
  switch (s.side) {
    case Direction2D::L:
      if (rangesOverlap(r.y0, r.y1, s.start, s.end) && n <= r.x1) out.x0 = std::max(r.x0, screen.x0 + n);
      break;
    case Direction2D::R:
      // On a root 3840 wide, a strut of 1950 has its inner edge at 3839 - 1950 = 1889. A rectangle
      // over x 0 to 1919 is cut to 1889, while one starting at 1920 lies wholly beyond that edge
      // and stays whole. A strut of 30 ends at 3809, and the min leaves the first rectangle alone.
      if (rangesOverlap(r.y0, r.y1, s.start, s.end) && screen.x1 - n >= r.x0) out.x1 = std::min(r.x1, screen.x1 - n);
      break;
    case Direction2D::U:
      if (rangesOverlap(r.x0, r.x1, s.start, s.end) && n <= r.y1) out.y0 = std::max(r.y0, screen.y0 + n);
      break;
    case Direction2D::D:
      if (rangesOverlap(r.x0, r.x1, s.start, s.end) && screen.y1 - n >= r.y0) out.y1 = std::min(r.y1, screen.y1 - n);
      break;
  }
  return out;
}

Rectangle shrinkByStruts(const Corners& screen, const std::vector<Strut>& s, const Rectangle& r) {
  Corners c = toCorners(r);
  // Each strut is measured from the screen's edge, not from the previous result, so struts on one
  // side do not add up: 24 and 30 at the top leave y0 at 30, not 54.
  for (auto it = s.rbegin(); it != s.rend(); ++it) c = shrinkByStrut(screen, *it, c);
  return fromCorners(c);
}

std::function<Rectangle(const Rectangle&)> calcGap(X& x, const Sides& sides) {
  const StrutMap cache = readStrutCache(x);
  std::vector<Strut> relevant;
  for (const auto& [w, struts] : cache)
    for (const Strut& s : struts)
      if (sides.count(s.side)) relevant.push_back(s);
  Corners screen;
  if (auto root = Requests::rootGeometry(x))
    screen = toCorners(*root);
  else
    screen = toCorners(x.state().stackSet->current.screenDetail.screenRect);
  // The function owns copies of the screen and struts, so it can outlive this call, but it does
  // not see later cache changes.
  return [screen, relevant = std::move(relevant)](const Rectangle& r) { return shrinkByStruts(screen, relevant, r); };
}

void detail::deleteWorkArea(X& x) {
  const Atom workArea = getAtom(x, "_NET_WORKAREA");
  Requests::deleteProperty(x, x.conf().rootWindow, workArea);
}

const Sides& allSides() {
  static const Sides all{Direction2D::U, Direction2D::D, Direction2D::L, Direction2D::R};
  return all;
}

std::optional<AvoidStruts> AvoidStruts::pureMess(const SomeMessage& m) const {
  if (const auto* t = castMessage<ToggleStruts>(m)) {
    if (!t->side) return AvoidStruts(sides_.empty() ? allSides() : Sides{});
    Sides next = sides_;
    // erase returns 0 when the side was not in the set, and then it is inserted.
    if (!next.erase(*t->side)) next.insert(*t->side);
    return AvoidStruts(std::move(next));
  }
  if (const auto* set = castMessage<SetStruts>(m)) {
    Sides next = sides_;
    // Removal has to come before insertion for a side in both lists to stay. A set that ends up
    // unchanged yields no new modifier.
    for (Direction2D d : set->sidesToRemove) next.erase(d);
    next.insert(set->sidesToAdd.begin(), set->sidesToAdd.end());
    if (next == sides_) return std::nullopt;
    return AvoidStruts(std::move(next));
  }
  // Equal but new: the engine lays the screens out again with the cache.
  if (castMessage<UpdateDocks>(m)) return *this;
  return std::nullopt;
}

auto AvoidStruts::textForm() {
  return TextForm::applyForm<AvoidStruts>(
      "AvoidStruts", TextForm::argument(&AvoidStruts::sides_, TextForm::setForm(Util::Types::direction2DForm)));
}

}  // namespace Kestil::Hooks::ManageDocks

// Must stay below textForm, whose return type is deduced: code using it cannot compile until its
// definition has been seen.
template class Kestil::Layout::LayoutModifier::LayoutModifier<Kestil::Hooks::ManageDocks::AvoidStruts>;

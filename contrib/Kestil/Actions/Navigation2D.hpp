// Directional navigation across every shown screen: which window or screen
// lies in a direction (the strategies), the settings that pick a strategy
// per layer and layout, the actions that focus or swap with the neighbour,
// and the configuration wrappers that store the settings and bind the keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Util/EZConfig.hpp"
#include "Kestil/Util/ExtensibleState.hpp"
#include "Kestil/Util/Types.hpp"

namespace Kestil::Actions::Navigation2D {

using Core::Rectangle;
using Core::Window;
using Core::WindowStackSet;
using Util::Types::Direction2D;

template <class A>
using Candidate = std::pair<A, Rectangle>;

// What a strategy sees of a candidate: its rectangle and whether its item is
// the current one. Items take part only through that equality.
struct Entry {
  Rectangle rect;
  bool isCurrent = false;
};
// The position of the target in the entries, or none.
using Chooser = std::function<std::optional<std::size_t>(Direction2D, const Rectangle& current,
                                                         const std::vector<Entry>&)>;

struct NavigationStrategy {
  std::int64_t generality = 0;
  Chooser choose;

  template <class A>
  std::optional<A> chooseTarget(Direction2D d, const Candidate<A>& current,
                                const std::vector<Candidate<A>>& candidates) const;
};
// Constructor form.
NavigationStrategy N(std::int64_t generality, Chooser choose);

// Index forms of the three algorithms (32-bit wrapping arithmetic for line
// and center, 64-bit for side); ties go to the earliest entry.
std::optional<std::size_t> lineIndex(Direction2D d, const Rectangle& c, const std::vector<Entry>& es);
std::optional<std::size_t> centerIndex(Direction2D d, const Rectangle& c, const std::vector<Entry>& es);
std::optional<std::size_t> sideIndex(std::int64_t bias, Direction2D d, const Rectangle& c,
                                     const std::vector<Entry>& es);

template <class A>
std::optional<A> doLineNavigation(Direction2D d, const Candidate<A>& cur, const std::vector<Candidate<A>>& cs);
template <class A>
std::optional<A> doCenterNavigation(Direction2D d, const Candidate<A>& cur, const std::vector<Candidate<A>>& cs);
template <class A>
std::optional<A> doSideNavigationWithBias(std::int64_t bias, Direction2D d, const Candidate<A>& cur,
                                          const std::vector<Candidate<A>>& cs);

// A box with the y axis pointing up; side navigation works in it.
struct SideRect {
  std::int64_t xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
  bool operator==(const SideRect&) const = default;
};
SideRect toSideRect(const Rectangle& r);
SideRect rotateSideRect(const SideRect& r);

const NavigationStrategy& lineNavigation();
const NavigationStrategy& centerNavigation();
const NavigationStrategy& lineThenSideNavigation();

// The highest generality; among equals the last. The list is not empty.
const NavigationStrategy& greatestStrategy(const std::vector<NavigationStrategy>& ss);

// A rectangle for a window that has none of its own (unmapped).
using RectProvider = std::function<std::optional<Rectangle>(Core::X&, const Core::WindowScreen&, Window)>;

struct Navigation2DConfig {
  NavigationStrategy tiledStrategy;
  NavigationStrategy floatStrategy;
  NavigationStrategy screenStrategy;
  std::vector<std::pair<std::string, NavigationStrategy>> layoutStrategies;
  std::vector<std::pair<std::string, RectProvider>> unmappedWindowRects;

  // Live only: the start-up action stores it again after a restart.
  static constexpr Core::TypeId typeId{"Kestil.Actions.Navigation2D", "Navigation2DConfig"};
  static Navigation2DConfig initialValue();
  static std::shared_ptr<const Core::ExtensionValue> extensionType(Navigation2DConfig v);
};

// line-then-side for tiled windows, center for floating ones, line for screens.
Navigation2DConfig def();

// ---- geometry of the shown screens ----
// The 32-bit centre: x + w div 2, y + h div 2, wrapping.
std::pair<std::int32_t, std::int32_t> centerPoint(const Rectangle& r);
// Current and visible screens, stably by centre x, then centre y.
std::vector<Core::WindowScreen> screensByCentre(const WindowStackSet& s);
// Width and height of the box around all shown screens.
std::pair<std::int64_t, std::int64_t> desktopExtent(const WindowStackSet& s);
// With wrap on, every candidate followed by its copies moved left, right,
// up and down by the desktop's extent.
template <class A>
std::vector<Candidate<A>> addWrapping(const WindowStackSet& s, bool wrap, std::vector<Candidate<A>> cs);
// The shown workspaces' tags with their screens' rectangles, in centre order.
std::vector<Candidate<std::string>> visibleWorkspaces(const WindowStackSet& s, bool wrap);

// ---- pure actions ----
// Exchanges the current workspace's focused window with t across the shown
// workspaces; the moved window keeps the focus. Unchanged when the current
// workspace is empty or no shown workspace holds t.
WindowStackSet swap(Window t, WindowStackSet s);

using WindowAct = std::function<WindowStackSet(Window, WindowStackSet)>;
// The tiled strategy of the shown layouts with the highest generality.
WindowStackSet doTiledNavigation(const Navigation2DConfig& conf, Direction2D d, const WindowAct& act,
                                 const Candidate<Window>& current, const std::vector<Candidate<Window>>& cs,
                                 WindowStackSet s);

// ---- actions ----
// (floating layer, tiled layer) of the windows on shown workspaces that have
// a rectangle: from the request record where it knows the window's place,
// else read, every read sent before the first answer is awaited.
std::pair<std::vector<Candidate<Window>>, std::vector<Candidate<Window>>> layerWindowRects(
    Core::X& x, const Navigation2DConfig& conf, bool wrap, const WindowStackSet& s);

template <class A>
using LayerAct = std::function<void(Core::X&, const Navigation2DConfig&, const Candidate<A>&,
                                    const std::vector<Candidate<A>>&)>;
void dispatchByLayer(Core::X& x, const LayerAct<Window>& tiled, const LayerAct<Window>& floating,
                     const LayerAct<std::string>& screen, bool wrap);
void dispatchOnScreens(Core::X& x, const LayerAct<std::string>& screen, bool wrap);

void windowGo(Core::X& x, Direction2D d, bool wrap);
void windowSwap(Core::X& x, Direction2D d, bool wrap);

// ---- configuration ----
template <class L>
Core::XConfig<L> withNavigation2DConfig(const Navigation2DConfig& settings, Core::XConfig<L> c) {
  c.startupAction = [settings, before = c.startupAction](Core::X& x) {
    if (before) before(x);
    Util::ExtensibleState::put(x, settings);
  };
  return c;
}

using NavigationAction = std::function<void(Core::X&, Direction2D, bool)>;
// (up, left, down, right)
using DirectionKeys = std::tuple<Core::KeySym, Core::KeySym, Core::KeySym, Core::KeySym>;

// Every (mask, action) pair with every direction key, pairs outermost.
std::vector<std::pair<Util::EZConfig::KeyCombo, Core::Action<void>>> nav2DKeyBindings(
    const DirectionKeys& keys, const std::vector<std::pair<Core::KeyMask, NavigationAction>>& pairs, bool wrap);

template <class L>
std::function<Core::XConfig<L>(Core::XConfig<L>)> additionalNav2DKeys(
    const DirectionKeys& keys, const std::vector<std::pair<Core::KeyMask, NavigationAction>>& pairs, bool wrap) {
  return [bindings = nav2DKeyBindings(keys, pairs, wrap)](Core::XConfig<L> c) {
    return Util::EZConfig::additionalKeys(std::move(c), bindings);
  };
}

// ---- template definitions ----

namespace detail {
template <class A>
std::vector<Entry> entries(const Candidate<A>& cur, const std::vector<Candidate<A>>& cs) {
  std::vector<Entry> es;
  es.reserve(cs.size());
  for (auto& [a, r] : cs) es.push_back({r, a == cur.first});
  return es;
}
template <class A, class F>
std::optional<A> pick(const Candidate<A>& cur, const std::vector<Candidate<A>>& cs, F&& f) {
  const auto i = f(entries(cur, cs));
  if (!i) return std::nullopt;
  return cs[*i].first;
}
std::int32_t wrapAdd(std::int32_t a, std::int64_t b);
}  // namespace detail

template <class A>
std::optional<A> NavigationStrategy::chooseTarget(Direction2D d, const Candidate<A>& current,
                                                  const std::vector<Candidate<A>>& candidates) const {
  return detail::pick(current, candidates, [&](const std::vector<Entry>& es) { return choose(d, current.second, es); });
}

template <class A>
std::optional<A> doLineNavigation(Direction2D d, const Candidate<A>& cur, const std::vector<Candidate<A>>& cs) {
  return detail::pick(cur, cs, [&](const std::vector<Entry>& es) { return lineIndex(d, cur.second, es); });
}
template <class A>
std::optional<A> doCenterNavigation(Direction2D d, const Candidate<A>& cur, const std::vector<Candidate<A>>& cs) {
  return detail::pick(cur, cs, [&](const std::vector<Entry>& es) { return centerIndex(d, cur.second, es); });
}
template <class A>
std::optional<A> doSideNavigationWithBias(std::int64_t bias, Direction2D d, const Candidate<A>& cur,
                                          const std::vector<Candidate<A>>& cs) {
  return detail::pick(cur, cs, [&](const std::vector<Entry>& es) { return sideIndex(bias, d, cur.second, es); });
}

template <class A>
std::vector<Candidate<A>> addWrapping(const WindowStackSet& s, bool wrap, std::vector<Candidate<A>> cs) {
  if (!wrap) return cs;
  const auto [w, h] = desktopExtent(s);
  std::vector<Candidate<A>> out;
  out.reserve(cs.size() * 5);
  for (auto& [a, r] : cs) {
    out.push_back({a, r});
    for (auto [dx, dy] : {std::pair<std::int64_t, std::int64_t>{-w, 0}, {w, 0}, {0, -h}, {0, h}}) {
      Rectangle m = r;
      m.rect_x = detail::wrapAdd(r.rect_x, dx);
      m.rect_y = detail::wrapAdd(r.rect_y, dy);
      out.push_back({a, m});
    }
  }
  return out;
}

}  // namespace Kestil::Actions::Navigation2D

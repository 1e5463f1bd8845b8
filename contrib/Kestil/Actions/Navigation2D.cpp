/*
 * Finds the neighbour of a window or screen in a direction and focuses, swaps or views it.
 * windowGo and windowSwap build the acts and pass them to dispatchByLayer, which collects the
 * rectangles of windows on shown workspaces, splits them into tiled and floating, and searches the
 * layer of the focused window. The strategies are pure functions from rectangles to an index in
 * the candidate list, so list order settles ties; that is why screens are first sorted by centre.
 * On an empty workspace the screen act runs instead.
 */
#include "Kestil/Actions/Navigation2D.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>

#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::Actions::Navigation2D {

namespace ES = Util::ExtensibleState;
using Core::WindowScreen;

// ---- arithmetic: 32-bit wrapping without signed overflow ----

namespace {

// Unsigned addition wraps where signed addition would be undefined: the largest value plus 1
// becomes the smallest.
std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// The smallest value has no positive counterpart and comes back as itself.
std::int32_t neg32(std::int32_t a) { return sub32(0, a); }
// A width or height of 2^31 or more turns negative here.
std::int32_t signed32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

std::int32_t detail::wrapAdd(std::int32_t a, std::int64_t b) {
  // The offset counts modulo 2^32, so a b of 2^32 + 5 adds 5.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// An x of 10 with width 5 gives 10 + 2 = 12. Equal rectangles give equal centres, which
// centerIndex relies on to recognise windows lying on top of each other.
std::pair<std::int32_t, std::int32_t> centerPoint(const Rectangle& r) {
  // An arithmetic shift halves rounding towards minus infinity.
  return {add32(r.rect_x, signed32(r.rect_width) >> 1), add32(r.rect_y, signed32(r.rect_height) >> 1)};
}

// ---- strategies ----

std::optional<std::size_t> lineIndex(Direction2D d, const Rectangle& c, const std::vector<Entry>& es) {
  // Draws a line through the centre of c along d and takes the nearest entry that lies wholly
  // beyond c's edge and is met by the line.
  const auto [xc, yc] = centerPoint(c);
  std::optional<std::size_t> best;
  std::int32_t bestDistance = 0;
  for (std::size_t i = 0; i < es.size(); ++i) {
    if (es[i].isCurrent) continue;
    const Rectangle& r = es[i].rect;
    const std::int32_t right = add32(r.rect_x, signed32(r.rect_width));
    const std::int32_t bottom = add32(r.rect_y, signed32(r.rect_height));
    // Both ends count, so a line running exactly along the border of two stacked windows meets
    // both.
    const bool acrossY = r.rect_y <= yc && yc <= bottom;
    const bool acrossX = r.rect_x <= xc && xc <= right;
    bool ok = false;
    std::int32_t distance = 0;
    switch (d) {
      case Direction2D::L:
        ok = right <= c.rect_x && acrossY;
        // Measured from the centre of c to the facing edge. With c at x 100 and width 100, an
        // entry ending at 100 passes the test and is 150 - 100 = 50 away.
        distance = sub32(xc, right);
        break;
      case Direction2D::R:
        ok = add32(c.rect_x, signed32(c.rect_width)) <= r.rect_x && acrossY;
        distance = sub32(r.rect_x, xc);
        break;
      case Direction2D::U:
        ok = bottom <= c.rect_y && acrossX;
        distance = sub32(yc, bottom);
        break;
      case Direction2D::D:
        ok = add32(c.rect_y, signed32(c.rect_height)) <= r.rect_y && acrossX;
        distance = sub32(r.rect_y, yc);
        break;
    }
    // The strict comparison keeps the earlier entry when distances are equal.
    if (ok && (!best || distance < bestDistance)) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<std::size_t> centerIndex(Direction2D d, const Rectangle& c, const std::vector<Entry>& es) {
  const auto [xc, yc] = centerPoint(c);
  // Left and up walk the list backwards, so that among windows with one centre they undo a step
  // right or down.
  const bool reversed = d == Direction2D::L || d == Direction2D::U;
  struct Offset {
    std::size_t index;
    std::int32_t a, b;
  };
  std::vector<Offset> same, others;
  for (std::size_t k = 0; k < es.size(); ++k) {
    const std::size_t i = reversed ? es.size() - 1 - k : k;
    const auto [xr, yr] = centerPoint(es[i].rect);
    const std::int32_t dx = sub32(xr, xc), dy = sub32(yr, yc);
    Offset o{i, 0, 0};
    // Turns the offset so that a is the distance along d and b the distance across it; one test
    // then serves all four directions.
    switch (d) {
      case Direction2D::R: o.a = dx; o.b = dy; break;
      case Direction2D::L: o.a = neg32(dx); o.b = neg32(dy); break;
      case Direction2D::D: o.a = dy; o.b = dx; break;
      case Direction2D::U: o.a = neg32(dy); o.b = neg32(dx); break;
    }
    (o.a == 0 && o.b == 0 ? same : others).push_back(o);
  }
  // Entries sharing the current centre are visited one after the other.
  auto current = std::find_if(same.begin(), same.end(), [&](const Offset& o) { return es[o.index].isCurrent; });
  // With three windows on one centre and the second current, right gives the third and left the
  // first. From the last one in the walk the search goes on to the other centres.
  if (current != same.end() && current + 1 != same.end()) return (current + 1)->index;
  std::optional<std::size_t> best;
  std::int64_t bestSum = 0;
  std::int32_t bestB = 0;
  for (const Offset& o : others) {
    // Keeps entries in a quarter-wide cone around d: for a = 10, b may run from -10 to 9. Testing
    // a > 0 first also makes the negation free of overflow.
    if (!(o.a > 0 && -o.a <= o.b && o.b < o.a)) continue;
    // Summed in 64 bits, since two 32-bit magnitudes can exceed 32 bits. Equal sums go to the
    // smaller b, then to the entry visited first.
    const std::int64_t sum = std::abs(std::int64_t{o.a}) + std::abs(std::int64_t{o.b});
    if (!best || sum < bestSum || (sum == bestSum && o.b < bestB)) {
      best = o.index;
      bestSum = sum;
      bestB = o.b;
    }
  }
  return best;
}

SideRect toSideRect(const Rectangle& r) {
  // Widened to 64 bits so that the sums and negations fit. y is flipped to grow upwards: y = 100
  // with height 50 becomes -150 to -100.
  const std::int64_t x = r.rect_x, y = r.rect_y, w = r.rect_width, h = r.rect_height;
  return {x, x + w, -(y + h), -y};
}

// A quarter turn anticlockwise, taking the point (x, y) to (-y, x).
SideRect rotateSideRect(const SideRect& r) { return {-r.yHigh, -r.yLow, r.xLow, r.xHigh}; }

std::optional<std::size_t> sideIndex(std::int64_t bias, Direction2D d, const Rectangle& c,
                                     const std::vector<Entry>& es) {
  const SideRect sc = toSideRect(c);
  const std::int64_t mx = (sc.xLow + sc.xHigh) >> 1, my = (sc.yLow + sc.yHigh) >> 1;
  // The number of quarter turns that make d point right, so the rest of the function handles that
  // one direction.
  const int turns = d == Direction2D::R ? 0 : d == Direction2D::D ? 1 : d == Direction2D::L ? 2 : 3;
  const auto transform = [&](const Rectangle& r) {
    SideRect s = toSideRect(r);
    // The centre of c moves to the origin before turning, so bias is an offset from c's centre
    // line.
    s = {s.xLow - mx, s.xHigh - mx, s.yLow - my, s.yHigh - my};
    for (int k = 0; k < turns; ++k) s = rotateSideRect(s);
    return s;
  };
  const SideRect k = transform(c);
  std::vector<std::pair<std::size_t, SideRect>> accepted;
  for (std::size_t i = 0; i < es.size(); ++i) {
    const SideRect t = transform(es[i].rect);
    // An entry must reach further right than c and share some height with it; touching at a corner
    // or edge line is not enough. The current window fails the first test by itself, so isCurrent
    // is not consulted.
    if (t.xHigh > k.xHigh && t.yHigh > k.yLow && t.yLow < k.yHigh) accepted.push_back({i, t});
  }
  if (accepted.empty()) return std::nullopt;
  std::int64_t front = accepted.front().second.xLow;
  for (auto& [i, t] : accepted) front = std::min(front, t.xLow);
  // Wide enough that an absurd bias cannot overflow.
  const auto key = [bias](const SideRect& t) -> __int128 {
    // Zero if the edge spans the bias, otherwise the distance to its nearer end. With bias 1, an
    // entry above the centre line starting at 5 scores 4 and one below ending at -5 scores 6, so
    // the upper one wins when moving right.
    if (t.yLow <= bias && bias <= t.yHigh) return 0;
    const __int128 lo = static_cast<__int128>(t.yLow) - bias, hi = static_cast<__int128>(t.yHigh) - bias;
    return std::min(lo < 0 ? -lo : lo, hi < 0 ? -hi : hi);
  };
  std::optional<std::size_t> best;
  __int128 bestKey = 0;
  for (auto& [i, t] : accepted) {
    // Entries further back than the nearest left edge drop out, however well they line up.
    if (t.xLow != front) continue;
    const __int128 kt = key(t);
    if (!best || kt < bestKey) {
      best = i;
      bestKey = kt;
    }
  }
  return best;
}

NavigationStrategy N(std::int64_t generality, Chooser choose) { return {generality, std::move(choose)}; }

const NavigationStrategy& lineNavigation() {
  static const NavigationStrategy s = N(1, lineIndex);
  return s;
}

const NavigationStrategy& centerNavigation() {
  static const NavigationStrategy s = N(2, centerIndex);
  return s;
}

const NavigationStrategy& lineThenSideNavigation() {
  static const NavigationStrategy s = N(1, [](Direction2D d, const Rectangle& c, const std::vector<Entry>& es) {
    // The line can miss when a gap between two windows lies on it or the neighbour overlaps c; the
    // side search then picks one.
    if (auto i = lineIndex(d, c, es)) return i;
    return sideIndex(1, d, c, es);
  });
  return s;
}

// ss must not be empty, as front() is taken unchecked. Among equal generalities the last wins: for
// 1, 2, 2 it is the third.
const NavigationStrategy& greatestStrategy(const std::vector<NavigationStrategy>& ss) {
  const NavigationStrategy* best = &ss.front();
  for (const auto& s : ss)
    if (best->generality <= s.generality) best = &s;
  return *best;
}

Navigation2DConfig def() {
  // Tiled windows go by line and then side, floating ones by centre, screens by line. Both
  // per-layout tables start empty.
  return {lineThenSideNavigation(), centerNavigation(), lineNavigation(), {}, {}};
}

Navigation2DConfig Navigation2DConfig::initialValue() { return def(); }

std::shared_ptr<const Core::ExtensionValue> Navigation2DConfig::extensionType(Navigation2DConfig v) {
  return std::make_shared<const Core::StateExtension<Navigation2DConfig>>(std::move(v));
}

// ---- screens ----

namespace {

std::vector<WindowScreen> shownScreens(const WindowStackSet& s) {
  // The current screen comes first, so the result has at least one element.
  std::vector<WindowScreen> r{s.current};
  r.insert(r.end(), s.visible.begin(), s.visible.end());
  return r;
}

}  // namespace

std::vector<WindowScreen> screensByCentre(const WindowStackSet& s) {
  auto screens = shownScreens(s);
  std::stable_sort(screens.begin(), screens.end(), [](const WindowScreen& a, const WindowScreen& b) {
    // Compares x first and y second, so two screens side by side come left to right. The order
    // does not depend on which screen has the focus, unless centres coincide.
    return centerPoint(a.screenDetail.screenRect) < centerPoint(b.screenDetail.screenRect);
  });
  return screens;
}

// The size of the box around all shown screens: two 1920x1080 screens side by side give 3840 by
// 1080. It starts from the current screen and not from zero, so a desktop away from the origin is
// measured correctly.
std::pair<std::int64_t, std::int64_t> desktopExtent(const WindowStackSet& s) {
  const Rectangle& first = s.current.screenDetail.screenRect;
  std::int64_t left = first.rect_x, top = first.rect_y;
  std::int64_t right = add32(first.rect_x, signed32(first.rect_width));
  std::int64_t bottom = add32(first.rect_y, signed32(first.rect_height));
  for (const auto& sc : s.visible) {
    const Rectangle& r = sc.screenDetail.screenRect;
    left = std::min<std::int64_t>(left, r.rect_x);
    top = std::min<std::int64_t>(top, r.rect_y);
    right = std::max<std::int64_t>(right, add32(r.rect_x, signed32(r.rect_width)));
    bottom = std::max<std::int64_t>(bottom, add32(r.rect_y, signed32(r.rect_height)));
  }
  return {right - left, bottom - top};
}

std::vector<Candidate<std::string>> visibleWorkspaces(const WindowStackSet& s, bool wrap) {
  std::vector<Candidate<std::string>> cs;
  for (const auto& sc : screensByCentre(s)) cs.push_back({sc.workspace.tag, sc.screenDetail.screenRect});
  return addWrapping(s, wrap, std::move(cs));
}

// ---- pure actions ----

WindowStackSet swap(Window t, WindowStackSet s) {
  if (!s.current.workspace.stack) return s;
  const Window c = s.current.workspace.stack->focus;
  const auto shown = [&](auto&& f) {
    f(s.current.workspace);
    for (auto& sc : s.visible) f(sc.workspace);
  };
  bool held = false;
  shown([&](const Core::WindowWorkspace& w) { held = held || (w.stack && StackSet::detail::holds(*w.stack, t)); });
  // A target on no shown workspace would leave c out of the set and t twice in it.
  if (!held) return s;
  const auto exchange = [&](Window w) { return w == c ? t : w == t ? c : w; };
  // differentiate puts the focus on the first window of a list, so the window that belongs in each
  // focus position is noted here, already exchanged, and focused again afterwards.
  std::vector<Window> focused;
  shown([&](Core::WindowWorkspace& w) {
    if (!w.stack) return;
    focused.push_back(exchange(w.stack->focus));
    auto ws = StackSet::integrate(*w.stack);
    for (auto& a : ws) a = exchange(a);
    w.stack = StackSet::differentiate(ws);
  });
  for (Window f : focused) s = StackSet::focusWindow(f, std::move(s));
  // This must come last, since each focusWindow above may have moved to another workspace. The
  // focus ends on c in its new place: [a, c] and [t, b] become [a, t] and [c, b], with c focused
  // on the second workspace.
  return StackSet::focusWindow(c, std::move(s));
}

WindowStackSet doTiledNavigation(const Navigation2DConfig& conf, Direction2D d, const WindowAct& act,
                                 const Candidate<Window>& current, const std::vector<Candidate<Window>>& cs,
                                 WindowStackSet s) {
  // Candidates span screens, so the layout of each shown workspace has a say, not just the current
  // one. A layout is looked up by its exact description and falls back to tiledStrategy.
  std::vector<NavigationStrategy> strategies;
  for (const auto& sc : shownScreens(s)) {
    const std::string desc = sc.workspace.layout.description();
    const auto it = std::find_if(conf.layoutStrategies.begin(), conf.layoutStrategies.end(),
                                 [&](const auto& p) { return p.first == desc; });
    strategies.push_back(it != conf.layoutStrategies.end() ? it->second : conf.tiledStrategy);
  }
  const auto target = greatestStrategy(strategies).chooseTarget(d, current, cs);
  return target ? act(*target, std::move(s)) : s;
}

// ---- actions ----

namespace {

// Where a window is: its outer rectangle, or what the layout's provider says.
struct Pending {
  // Points into the screens vector of layerWindowRects, which must outlive the list and keep its
  // elements in place.
  const WindowScreen* screen;
  Window window;
  std::optional<Rectangle> rect;
};

}  // namespace

std::pair<std::vector<Candidate<Window>>, std::vector<Candidate<Window>>> layerWindowRects(
    Core::X& x, const Navigation2DConfig& conf, bool wrap, const WindowStackSet& s) {
  const auto screens = screensByCentre(s);
  // ps and ws grow together, so answer i in places belongs to ps[i].
  std::vector<Pending> ps;
  std::vector<Window> ws;
  for (const auto& sc : screens)
    if (sc.workspace.stack)
      for (Window w : StackSet::integrate(*sc.workspace.stack)) {
        ps.push_back({&sc, w, std::nullopt});
        ws.push_back(w);
      }
  // The record knows where the windows it placed are; the others are all
  // asked for before the first answer is awaited.
  const auto places = Requests::placements(x, ws);
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const auto& p = places[i];
    // Skipping leaves rect unset, and the second loop then asks the layout's provider for it.
    if (!p || !p->mapped) continue;
    if (!p->geometry) {
      Core::reportFailure("kestil: Navigation2D: cannot read the geometry of window " + std::to_string(ps[i].window));
      continue;
    }
    const Rectangle& g = *p->geometry;
    // X reports a size without the border, which adds its width on both sides: 100 wide with a
    // border of 2 is 104 outside. The position is already that of the outer corner.
    const std::uint32_t border = 2u * p->borderWidth;
    ps[i].rect = Rectangle{g.rect_x, g.rect_y, g.rect_width + border, g.rect_height + border};
  }
  std::vector<Candidate<Window>> all;
  all.reserve(ps.size());
  for (auto& p : ps) {
    if (!p.rect) {
      const std::string desc = p.screen->workspace.layout.description();
      // A window with neither geometry nor a provider for its layout is left out and cannot be
      // reached.
      const auto it = std::find_if(conf.unmappedWindowRects.begin(), conf.unmappedWindowRects.end(),
                                   [&](const auto& e) { return e.first == desc; });
      if (it != conf.unmappedWindowRects.end()) p.rect = it->second(x, *p.screen, p.window);
    }
    if (p.rect) all.push_back({p.window, *p.rect});
  }
  std::pair<std::vector<Candidate<Window>>, std::vector<Candidate<Window>>> layers;
  // Wrapping is applied to the whole list before it is split into layers by id.
  for (auto& cand : addWrapping(s, wrap, std::move(all)))
    (s.floating.contains(cand.first) ? layers.first : layers.second).push_back(std::move(cand));
  return layers;
}

namespace {

template <class A>
std::optional<Candidate<A>> firstOf(const A& a, const std::vector<Candidate<A>>& cs) {
  const auto it = std::find_if(cs.begin(), cs.end(), [&](const auto& cand) { return cand.first == a; });
  if (it == cs.end()) return std::nullopt;
  return *it;
}

}  // namespace

void dispatchOnScreens(Core::X& x, const LayerAct<std::string>& screen, bool wrap) {
  const Navigation2DConfig conf = ES::get<Navigation2DConfig>(x);
  const WindowStackSet& s = x.state().stackSet;
  const auto cs = visibleWorkspaces(s, wrap);
  const auto current = firstOf(s.current.workspace.tag, cs);
  // The window set is not read after the act, which may replace it.
  if (current) screen(x, conf, *current, cs);
}

void dispatchByLayer(Core::X& x, const LayerAct<Window>& tiled, const LayerAct<Window>& floating,
                     const LayerAct<std::string>& screen, bool wrap) {
  const Navigation2DConfig conf = ES::get<Navigation2DConfig>(x);
  // A copy, so the act can change the live set while this function still holds the old one.
  const WindowStackSet s = x.state().stackSet;
  const auto [floatingLayer, tiledLayer] = layerWindowRects(x, conf, wrap, s);
  if (!s.current.workspace.stack) return dispatchOnScreens(x, screen, wrap);
  const Window w = s.current.workspace.stack->focus;
  // If the focused window has no rectangle it is in neither layer, and the key does nothing.
  if (auto cur = firstOf(w, tiledLayer)) tiled(x, conf, *cur, tiledLayer);
  else if (auto cur = firstOf(w, floatingLayer)) floating(x, conf, *cur, floatingLayer);
}

namespace {

WindowStackSet focusOn(Window w, WindowStackSet s) { return StackSet::focusWindow(w, std::move(s)); }

// The acts of both actions: act on what the strategy finds, one refresh.
LayerAct<Window> tiledAct(Direction2D d, WindowAct act) {
  return [d, act](Core::X& x, const Navigation2DConfig& conf, const Candidate<Window>& cur,
                  const std::vector<Candidate<Window>>& cs) {
    Operations::windows(x, [&](WindowStackSet s) { return doTiledNavigation(conf, d, act, cur, cs, std::move(s)); });
  };
}

LayerAct<Window> floatingAct(Direction2D d, WindowAct act) {
  return [d, act](Core::X& x, const Navigation2DConfig& conf, const Candidate<Window>& cur,
                  const std::vector<Candidate<Window>>& cs) {
    const auto target = conf.floatStrategy.chooseTarget(d, cur, cs);
    // windows runs even without a target, with the set unchanged, as in the tiled act.
    Operations::windows(x, [&](WindowStackSet s) { return target ? act(*target, std::move(s)) : s; });
  };
}

}  // namespace

void windowGo(Core::X& x, Direction2D d, bool wrap) {
  const LayerAct<std::string> screen = [d](Core::X& x, const Navigation2DConfig& conf,
                                           const Candidate<std::string>& cur,
                                           const std::vector<Candidate<std::string>>& cs) {
    const auto target = conf.screenStrategy.chooseTarget(d, cur, cs);
    Operations::windows(x, [&](WindowStackSet s) { return target ? StackSet::view(*target, std::move(s)) : s; });
  };
  dispatchByLayer(x, tiledAct(d, focusOn), floatingAct(d, focusOn), screen, wrap);
}

void windowSwap(Core::X& x, Direction2D d, bool wrap) {
  // An empty workspace has no window to swap, so this act does nothing.
  const LayerAct<std::string> nothing = [](Core::X&, const Navigation2DConfig&, const Candidate<std::string>&,
                                           const std::vector<Candidate<std::string>>&) {};
  dispatchByLayer(x, tiledAct(d, swap), floatingAct(d, swap), nothing, wrap);
}

std::vector<std::pair<Util::EZConfig::KeyCombo, Core::Action<void>>> nav2DKeyBindings(
    const DirectionKeys& keys, const std::vector<std::pair<Core::KeyMask, NavigationAction>>& pairs, bool wrap) {
  // The order is fixed as up, left, down, right. Each mask is combined with each key, so two pairs
  // give eight bindings.
  const auto& [up, left, down, right] = keys;
  const std::pair<Core::KeySym, Direction2D> directions[] = {
      {up, Direction2D::U}, {left, Direction2D::L}, {down, Direction2D::D}, {right, Direction2D::R}};
  std::vector<std::pair<Util::EZConfig::KeyCombo, Core::Action<void>>> bindings;
  for (const auto& [mask, act] : pairs)
    for (const auto& [key, dir] : directions)
      // Copies: clang 14 cannot capture structured bindings.
      bindings.push_back({{mask, key}, [action = act, d = dir, wrap](Core::X& x) { action(x, d, wrap); }});
  return bindings;
}

}  // namespace Kestil::Actions::Navigation2D

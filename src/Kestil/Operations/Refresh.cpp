/*
 * Applies a change to the window set and drives the display to match it. A pure plan compares the
 * old and new sets, layouts then run for each shown screen, and their placements decide which
 * windows are configured, revealed or hidden. The stored state is shared by all steps: layouts may
 * replace it while they run, so the steps work from snapshots and look at the stored set again
 * where that matters. mappedWindows and pendingUnmaps record what the manager itself mapped and
 * which unmap events it still expects.
 */
#include "Kestil/Operations/Refresh.hpp"

#include "Kestil/Operations/Focus.hpp"
#include "Kestil/Operations/Messages.hpp"
#include "Kestil/Operations/Placement.hpp"
#include "Kestil/Operations/Properties.hpp"
#include "Kestil/Requests.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace Kestil::Operations {

using namespace Kestil::Core;

namespace {

using Placed = std::pair<WindowRects, std::optional<Layout>>;

template <class F>
void forScreenOrder(const StackSet::Stack<Window>& s, F&& f) {
  // The up list runs from the focus outwards, so it is walked backwards: up {b, a}, focus c, down
  // {d} gives a, b, c, d.
  for (auto it = s.up.rbegin(); it != s.up.rend(); ++it) f(*it);
  f(s.focus);
  for (Window w : s.down) f(w);
}

template <class F>
void forEachWindow(const WindowWorkspace& w, F&& f) {
  if (w.stack) forScreenOrder(*w.stack, f);
}

template <class F>
void forEachShown(const WindowStackSet& s, F&& f) {
  // Planning and layout both walk the screens in this order and pair their results by index, so it
  // must stay the same for both.
  f(s.current);
  for (const auto& v : s.visible) f(v);
}

std::vector<Window> sorted(std::vector<Window> ws) {
  std::sort(ws.begin(), ws.end());
  return ws;
}

bool holds(const std::vector<Window>& sortedWs, Window w) {
  return std::binary_search(sortedWs.begin(), sortedWs.end(), w);
}

// The windows of xs that are not in the sorted ys, in xs's order.
std::vector<Window> minus(const std::vector<Window>& xs, const std::vector<Window>& sortedYs) {
  std::vector<Window> out;
  for (Window w : xs)
    if (!holds(sortedYs, w)) out.push_back(w);
  return out;
}

// Each window once, at its first position.
std::vector<Window> firstOccurrences(const std::vector<Window>& ws) {
  // Sorting pairs of window and index puts the earliest position first within each group. {7, 3,
  // 7} sorts to (3,1), (7,0), (7,2); positions 1 and 0 are kept, giving {7, 3}.
  std::vector<std::pair<Window, std::size_t>> byWindow;
  byWindow.reserve(ws.size());
  for (std::size_t i = 0; i < ws.size(); ++i) byWindow.emplace_back(ws[i], i);
  std::sort(byWindow.begin(), byWindow.end());
  std::vector<bool> keep(ws.size(), false);
  for (std::size_t k = 0; k < byWindow.size(); ++k)
    if (k == 0 || byWindow[k].first != byWindow[k - 1].first) keep[byWindow[k].second] = true;
  std::vector<Window> out;
  out.reserve(ws.size());
  for (std::size_t i = 0; i < ws.size(); ++i)
    if (keep[i]) out.push_back(ws[i]);
  return out;
}

// Whether two window sets hold the same windows in the same places (their
// layouts aside): then what was worked out for one holds for the other.
bool sameWindows(const WindowStackSet& a, const WindowStackSet& b) {
  // Workspaces are compared position by position, so the same ones in another order count as
  // different; the caller then merely sorts the windows again.
  if (a.visible.size() != b.visible.size() || a.hidden.size() != b.hidden.size()) return false;
  const auto same = [](const WindowWorkspace& v, const WindowWorkspace& w) { return v.tag == w.tag && v.stack == w.stack; };
  if (!same(a.current.workspace, b.current.workspace)) return false;
  for (std::size_t i = 0; i < a.visible.size(); ++i)
    if (!same(a.visible[i].workspace, b.visible[i].workspace)) return false;
  for (std::size_t i = 0; i < a.hidden.size(); ++i)
    if (!same(a.hidden[i], b.hidden[i])) return false;
  return true;
}

// A window outside the set, such as a decoration, is mapped but not recorded, so hide will pass
// over it.
void revealKnown(X& x, Window w, bool inSet) {
  setWMState(x, w, NormalState);
  Requests::map(x, w);
  if (inSet && !x.state().mappedWindows->count(w)) x.state().mappedWindows.mut().insert(w);
}

// ---- the steps of the refresh ----

void unfocusBorder(X& x, const WindowStackSet& old) {
  if (const auto& st = old.current.workspace.stack)
    setWindowBorderWithFallback(x, st->focus, x.conf().activeConfig->normalBorderColor, x.conf().normalBorderPixel);
}

void focusBorder(X& x, const WindowStackSet& now) {
  if (const auto& st = now.current.workspace.stack)
    setWindowBorderWithFallback(x, st->focus, x.conf().activeConfig->focusedBorderColor, x.conf().focusedBorderPixel);
}

void sendHide(X& x, const WindowStackSet& now, const RefreshPlan& plan) {
  const SomeMessage hideMessage(LayoutMessages{LayoutMessages::Hide});
  // Each hidden workspace still gets the message with its layout from now; a replacement is stored
  // by tag.
  for (std::size_t i : plan.hiddenNow) sendMessageWithNoRefresh(x, hideMessage, now.hidden[i]);
}

// Runs each shown screen's layout (storing replacements) and restacks its
// placements; yields all placements in screen order.
WindowRects layOutScreens(X& x, const WindowStackSet& now) {
  std::vector<ScreenPlan> screens = planScreens(now);
  std::vector<WindowRects> layouts;
  layouts.reserve(screens.size());
  std::size_t k = 0;
  forEachShown(now, [&](const WindowScreen& s) {
    const WindowWorkspace& w = s.workspace;
    const Rectangle& r = s.screenDetail.screenRect;
    const std::optional<StackSet::Stack<Window>>& tiled = screens[k++].tiled;
    // The layout sees only the windows left to tile: floating ones and those already taken by an
    // earlier screen are absent from its stack.
    const WindowWorkspace run{w.tag, w.layout, tiled};
    Placed result = catchX<Placed>(
        x, [&](X& x) { return w.layout.runLayout(x, run, r); },
        [&](X&) -> Placed {
          // When a layout fails, the focused tiled window fills the screen so that something stays
          // usable; with nothing to tile, the screen gets no layout placements.
          if (!tiled) return {};
          return {WindowRects{{tiled->focus, r}}, std::nullopt};
        });
    // The replacement goes into the stored set, while now keeps the layouts the loop started with.
    updateLayout(x, w.tag, std::move(result.second));
    layouts.push_back(std::move(result.first));
  });
  // A layout run may take windows out of the set (decorations it destroyed):
  // those are not placed.
  const WindowStackSet& stored = *x.state().stackSet;
  // The same object means no run replaced the set, so there is nothing to drop.
  if (&stored != &now)
    for (auto& s : screens)
      std::erase_if(s.floating, [&](const auto& p) { return !stored.floating.count(p.first); });
  Placement p = placeScreens(screens, layouts);
  // The index names the screen and is passed on even when screens before it had nothing to
  // restack.
  for (std::size_t i = 0; i < p.restacks.size(); ++i)
    if (!p.restacks[i].empty()) Requests::restack(x, std::int64_t(i), p.restacks[i]);
  return std::move(p.placed);
}

void revealPlaced(X& x, const WindowStackSet& now, const RefreshPlan& plan, const WindowRects& placed) {
  // The set as stored now: a layout run may have changed more than layouts.
  const WindowStackSet& stored = *x.state().stackSet;
  // The plan's sorted list is reused when the windows did not change; otherwise the stored set is
  // listed and sorted once for all placements.
  std::vector<Window> storedSorted;
  if (!sameWindows(stored, now)) storedSorted = sorted(StackSet::allWindows(stored));
  const std::vector<Window>& in = sameWindows(stored, now) ? plan.nowSorted : storedSorted;
  for (const auto& p : placed) revealKnown(x, p.first, holds(in, p.first));
}

// An empty workspace has no window to focus, so the root window takes the focus.
void focusNow(X& x) {
  const auto& focused = x.state().stackSet->current.workspace.stack;
  setFocusX(x, focused ? focused->focus : x.conf().rootWindow);
}

// A window that left the set takes its expected unmaps with it: their
// events will find no managed window (or never come, when the client had
// unmapped it first), and a count left behind would swallow the client's
// own unmap once the window is managed again.
void withdraw(X& x, const std::vector<Window>& ws) {
  for (Window w : ws) {
    setWMState(x, w, WithdrawnState);
    if (x.state().pendingUnmaps->count(w)) x.state().pendingUnmaps.mut().erase(w);
    Requests::forget(x, w);
  }
}

}  // namespace

// Depends on mappedWindows being up to date, so within a refresh it follows both the revealing and
// the hiding.
void keepHiddenStates(X& x, const std::vector<Window>& windows) {
  std::vector<Window> hidden;
  for (Window w : windows)
    if (!x.state().mappedWindows->count(w)) hidden.push_back(w);
  Requests::restoreWMStates(x, hidden, IconicState);
}

RefreshPlan planRefresh(const WindowStackSet& old, const WindowStackSet& now) {
  RefreshPlan p;
  const std::vector<Window> oldAll = StackSet::allWindows(old);
  const std::vector<Window> nowAll = StackSet::allWindows(now);
  const std::vector<Window> oldSorted = sorted(oldAll);
  p.nowSorted = sorted(nowAll);
  p.fresh = minus(nowAll, oldSorted);
  p.withdrawn = minus(oldAll, p.nowSorted);
  // The views point into old's tags, which outlive this function's use of them.
  std::vector<std::string_view> shownTags;
  forEachShown(old, [&](const WindowScreen& s) { shownTags.push_back(s.workspace.tag); });
  // A workspace counts when its tag was on a screen in old and it is hidden in now. If old shows 1
  // and hides 2 and 3, and now shows 2 and hides 1 and 3, the result is index 0.
  for (std::size_t i = 0; i < now.hidden.size(); ++i)
    if (std::find(shownTags.begin(), shownTags.end(), now.hidden[i].tag) != shownTags.end()) p.hiddenNow.push_back(i);
  return p;
}

// A window that appears on several shown screens is placed on the first one alone, since X can
// show it in only one place. The current screen comes first and so wins.
std::vector<ScreenPlan> planScreens(const WindowStackSet& now) {
  std::vector<ScreenPlan> out;
  out.reserve(1 + now.visible.size());
  std::vector<Window> earlier;  // sorted: the windows of the screens before
  forEachShown(now, [&](const WindowScreen& s) {
    const WindowWorkspace& w = s.workspace;
    const Rectangle& r = s.screenDetail.screenRect;
    const auto placeable = [&](Window a) { return !holds(earlier, a); };
    ScreenPlan plan;
    if (w.stack)
      plan.tiled = StackSet::filter(
          [&](const Window& a) { return !now.floating.count(a) && placeable(a); }, *w.stack);
    forEachWindow(w, [&](Window a) {
      const auto it = now.floating.find(a);
      if (it != now.floating.end() && placeable(a)) plan.floating.emplace_back(a, scaleRationalRect(r, it->second));
    });
    out.push_back(std::move(plan));
    // This screen's windows, floating ones included, join the list only after its own plan is
    // made; sooner, they would all be refused. Only the new tail is sorted and then merged, which
    // keeps the whole list fit for binary search.
    const std::size_t before = earlier.size();
    forEachWindow(w, [&](Window a) { earlier.push_back(a); });
    std::sort(earlier.begin() + std::ptrdiff_t(before), earlier.end());
    std::inplace_merge(earlier.begin(), earlier.begin() + std::ptrdiff_t(before), earlier.end());
  });
  return out;
}

Placement placeScreens(const std::vector<ScreenPlan>& screens, const std::vector<WindowRects>& layouts) {
  Placement p;
  p.restacks.resize(screens.size());
  for (std::size_t i = 0; i < screens.size(); ++i) {
    // A screen with no matching entry in layouts contributes its floating windows alone.
    const WindowRects* parts[] = {&screens[i].floating, i < layouts.size() ? &layouts[i] : nullptr};
    for (const WindowRects* part : parts) {
      if (!part) continue;
      for (const auto& pr : *part) {
        p.placed.push_back(pr);
        p.restacks[i].push_back(pr.first);
      }
    }
  }
  return p;
}

// If old showed A and B, C is fresh and only B was placed, the result is A, C.
std::vector<Window> windowsToHide(const WindowStackSet& old, const std::vector<Window>& fresh,
                                  const WindowRects& placed) {
  std::vector<Window> candidates;
  forEachShown(old, [&](const WindowScreen& s) { forEachWindow(s.workspace, [&](Window w) { candidates.push_back(w); }); });
  candidates.insert(candidates.end(), fresh.begin(), fresh.end());
  std::vector<Window> shown;
  shown.reserve(placed.size());
  for (const auto& p : placed) shown.push_back(p.first);
  return minus(firstOccurrences(candidates), sorted(std::move(shown)));
}

void windows(X& x, const WindowSetTransform& f) {
  // Snapshots, not copies: both stay valid whatever the steps below change.
  const Cow<WindowStackSet> before = x.state().stackSet;
  // f runs before anything is changed, so a throw here leaves both state and display as they were.
  const Cow<WindowStackSet> after = f(*before);
  const WindowStackSet& old = *before;
  const WindowStackSet& now = *after;

  const RefreshPlan plan = planRefresh(old, now);                      // 1
  // Has to precede the tiling, which reads back the border width set here.
  for (Window w : plan.fresh) setInitialProperties(x, w);              // 2
  unfocusBorder(x, old);                                               // 3
  // Stored before any layout is messaged or run, because their replacements are written into the
  // stored set by tag.
  x.state().stackSet = after;                                          // 4
  sendHide(x, now, plan);                                              // 5
  const WindowRects placed = layOutScreens(x, now);                    // 6
  tileWindows(x, placed);                                              // 7
  // Follows unfocusBorder, so a window focused both before and after ends with the focused colour.
  focusBorder(x, now);                                                 // 8
  revealPlaced(x, now, plan, placed);                                  // 9
  focusNow(x);                                                         // 10
  // Hiding follows revealing, so the windows that leave stay up until the new ones have been
  // mapped.
  for (Window w : windowsToHide(old, plan.fresh, placed)) hide(x, w);  // 11
  keepHiddenStates(x, plan.nowSorted);                                 // 11, those left hidden
  withdraw(x, plan.withdrawn);                                         // 12
  // Windows that move or appear under a resting pointer cause enter events although the user did
  // nothing.
  if (!x.conf().pointerFocused) Requests::dropQueuedEnterEvents(x);   // 13
  if (const auto& hook = x.conf().activeConfig->afterRefreshHook) userCode<void>(x, hook);  // 14
}

void reveal(X& x, Window w) { revealKnown(x, w, StackSet::findTag(w, *x.state().stackSet).has_value()); }

// Without StructureNotifyMask the unmap is not also reported through w's own selection, so one
// unmap matches one count. A window we did not map is left alone: unmapping an unmapped window
// causes no event, and the count would wait for one in vain.
void hide(X& x, Window w) {
  if (!x.state().mappedWindows->count(w)) return;
  const EventMask mask = x.conf().activeConfig->clientEventMask;
  Requests::selectInput(x, w, mask & ~EventMask(StructureNotifyMask));
  Requests::unmap(x, w);
  Requests::selectInput(x, w, mask);
  setWMState(x, w, IconicState);
  ++x.state().pendingUnmaps.mut()[w];
  x.state().mappedWindows.mut().erase(w);
}

}  // namespace Kestil::Operations

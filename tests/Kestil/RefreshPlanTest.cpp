// The refresh's part without a server: which windows are new, withdrawn,
// placed, stacked and hidden for a change of the window set.
#include <gtest/gtest.h>

#include "Kestil/Operations.hpp"
#include "support/Sets.hpp"

namespace {

using namespace Kestil::Core;
using namespace Kestil::Operations;
using Kestil::StackSet::RationalRect;
using Kestil::StackSet::Stack;
using Kestil::Test::q;
namespace SS = Kestil::StackSet;

const Rectangle left{0, 0, 800, 600}, right{800, 0, 800, 600};

// "1" current on the left, "2" visible on the right, "3" and "4" hidden;
// each given stack is (focus, up, down).
WindowStackSet set(std::optional<Stack<Window>> s1, std::optional<Stack<Window>> s2 = {},
                   std::optional<Stack<Window>> s3 = {}) {
  // The first two tags go to the two screens in order and the others are hidden, which is why
  // visible[0] is "2" and hidden[0] is "3". Workspace "4" stays empty.
  auto s = SS::new_<WindowStackSet>(Layout(nullptr, {}), {"1", "2", "3", "4"}, {ScreenDetail{left}, ScreenDetail{right}});
  s.current.workspace.stack = std::move(s1);
  s.visible[0].workspace.stack = std::move(s2);
  s.hidden[0].stack = std::move(s3);  // "3"
  return s;
}

Stack<Window> st(Window focus, std::vector<Window> up = {}, std::vector<Window> down = {}) {
  return {focus, std::move(up), std::move(down)};
}

// Fresh and withdrawn windows are found by comparing the whole sets, hidden workspaces included,
// so deleting 4 from "3" counts as a withdrawal. hiddenNow is about workspaces that lost their
// screen: viewing "3" pushes "1" off, while viewing "2" only swaps the two screens and hides
// nothing.
TEST(RefreshPlan, NewWithdrawnAndHiddenWorkspaces) {
  const WindowStackSet base = set(st(1, {}, {2}), st(3), st(4));
  struct Case {
    const char* what;
    WindowStackSet now;
    std::vector<Window> fresh, withdrawn;
    std::vector<std::string> hiddenTags;
  };
  const Case cases[] = {
      {"nothing changes", base, {}, {}, {}},
      {"a window comes", SS::insertUp(Window{5}, base), {5}, {}, {}},
      {"one goes, two come, in stack order", SS::insertUp(Window{7}, SS::insertUp(Window{6}, SS::delete_(Window{3}, base))),
       {7, 6}, {3}, {}},
      {"a window on a hidden workspace goes", SS::delete_(Window{4}, base), {}, {4}, {}},
      {"a hidden workspace comes to the current screen", SS::view(std::string("3"), base), {}, {}, {"1"}},
      {"current and visible trade screens", SS::view(std::string("2"), base), {}, {}, {}},
  };
  for (const Case& c : cases) {
    const RefreshPlan p = planRefresh(base, c.now);
    EXPECT_EQ(p.fresh, c.fresh) << c.what;
    EXPECT_EQ(p.withdrawn, c.withdrawn) << c.what;
    std::vector<std::string> tags;
    // The indices point into the new set's hidden list, not the old one's. Tags make the expected
    // values independent of the position in that list.
    for (std::size_t i : p.hiddenNow) tags.push_back(c.now.hidden.at(i).tag);
    EXPECT_EQ(tags, c.hiddenTags) << c.what;
    auto all = SS::allWindows(c.now);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(p.nowSorted, all) << c.what;
  }
}

TEST(RefreshPlan, ScreensGetTheirTiledStackAndFloatingPlaces) {
  const RationalRect quarter{q(1, 4), q(1, 4), q(1, 2), q(1, 2)};
  struct Case {
    const char* what;
    WindowStackSet now;
    std::vector<ScreenPlan> screens;
  };
  // Works on its own copy of the set, so no case changes another's windows.
  auto floating = [&](WindowStackSet s, std::vector<Window> ws) {
    for (Window w : ws) s.floating.insert_or_assign(w, quarter);
    return s;
  };
  // The fractions are taken of the screen the window is on: 800/4 = 200 and 600/4 = 150 for the
  // corner, half of each side for the size. On the right the screen's own offset is added: 800 +
  // 200 = 1000.
  const Rectangle leftQuarter{200, 150, 400, 300}, rightQuarter{1000, 150, 400, 300};
  // Each expected entry is one screen's tiled stack, then its floating windows with their places.
  // Where 2 is on both screens, the left one takes it, so the right stack loses its focus and 3
  // becomes the focus.
  const Case cases[] = {
      {"all tiled", set(st(1, {}, {2}), st(3)), {{st(1, {}, {2}), {}}, {st(3), {}}}},
      {"a floating focus hands the layout the window below it",
       floating(set(st(2, {1}, {3})), {2}), {{st(3, {1}, {}), {{2, leftQuarter}}}, {std::nullopt, {}}}},
      {"only floating windows: no stack, the floating ones in screen order",
       floating(set(st(2, {1}), st(3)), {1, 2, 3}),
       {{std::nullopt, {{1, leftQuarter}, {2, leftQuarter}}}, {std::nullopt, {{3, rightQuarter}}}}},
      {"a window shown on two screens goes to the first only",
       set(st(1, {}, {2}), st(2, {}, {3})), {{st(1, {}, {2}), {}}, {st(3), {}}}},
      {"a floating window of a hidden workspace plays no part", floating(set(st(1), {}, st(4)), {4}),
       {{st(1), {}}, {std::nullopt, {}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(planScreens(c.now), c.screens) << c.what;
}

TEST(RefreshPlan, PlacementsAndRestacksKeepFloatingAboveAndScreensApart) {
  const Rectangle a{0, 0, 10, 10}, b{10, 0, 10, 10}, c{20, 0, 10, 10};
  // Screens and layouts are matched by index. Within a screen the floating windows 5 and 6 come
  // before the tiled 1 and 2, and the empty middle screen still gets an empty restack list, so the
  // lists stay in step with the screens.
  const std::vector<ScreenPlan> screens = {{st(1), {{5, a}, {6, b}}}, {std::nullopt, {}}, {st(3), {}}};
  const std::vector<WindowRects> layouts = {{{1, c}, {2, a}}, {}, {{3, b}}};
  const Placement p = placeScreens(screens, layouts);
  EXPECT_EQ(p.placed, (WindowRects{{5, a}, {6, b}, {1, c}, {2, a}, {3, b}}));
  EXPECT_EQ(p.restacks, (std::vector<std::vector<Window>>{{5, 6, 1, 2}, {}, {3}}));
}

TEST(RefreshPlan, HiddenAreTheFormerlyShownAndTheNewWithoutAPlace) {
  const WindowStackSet old = set(st(1, {}, {2}), st(3), st(4));
  // Hiding depends on which windows have a place, not on where it is, so one rectangle serves all
  // cases.
  const Rectangle r{0, 0, 1, 1};
  struct Case {
    const char* what;
    std::vector<Window> fresh;
    WindowRects placed;
    std::vector<Window> hidden;
  };
  // The candidates are 1, 2 and 3, shown in the old set, plus the fresh windows; whatever has a
  // place is taken out. In the third case 1, 2, 3, 9 and 8 without 2 and 8 leave 1, 3 and 9.
  // Window 4 was on a hidden workspace, so it is no candidate.
  const Case cases[] = {
      {"everything still placed", {}, {{1, r}, {2, r}, {3, r}}, {}},
      {"a switch away from both screens", {}, {{4, r}}, {1, 2, 3}},
      {"a new window without a place, and one placed twice", {9, 8}, {{2, r}, {2, r}, {8, r}}, {1, 3, 9}},
      {"a window of a hidden workspace is never hidden here", {}, {}, {1, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(windowsToHide(old, c.fresh, c.placed), c.hidden) << c.what;
}

}  // namespace

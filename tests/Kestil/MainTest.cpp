// The window set a start begins from: what it keeps of a restored set.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "Kestil/Main.hpp"
#include "support/Sets.hpp"

namespace {

using namespace Kestil::Core;
using Kestil::Main::startingWindowSet;
using Kestil::Test::q;
using Kestil::Test::screens;
namespace SS = Kestil::StackSet;

const std::vector<Rectangle> oneHead = {{0, 0, 1024, 768}};

// Windows removed one by one, as the start did before: the reference for
// where each stack's focus ends up.
WindowStackSet oneByOne(WindowStackSet s, const std::unordered_set<Window>& kept) {
  for (Window w : SS::allWindows(s)) {
    if (kept.count(w)) continue;
    s = SS::delete_(w, std::move(s));
    s.floating.erase(w);
  }
  return s;
}

TEST(StartingWindowSet, MissingWindowsLeaveAsIfDeletedOneByOne) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    WindowStackSet s = screens(oneHead);
    s.hidden.push_back({"h", s.current.workspace.layout, std::nullopt});
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const Window w = 100 + static_cast<Window>(i);
      s = SS::insertUp(w, rng() % 2 ? std::move(s) : SS::view("h", std::move(s)));
      s = SS::view("1", std::move(s));
      if (rng() % 3 == 0) s.floating[w] = SS::RationalRect{0, 0, q(1, 2), q(1, 2)};
      auto& st = s.current.workspace.stack;
      if (st && rng() % 4 == 0) st = SS::focusUp_(*st);
    }
    std::unordered_set<Window> kept;
    for (Window w : SS::allWindows(s))
      if (rng() % 2) kept.insert(w);
    EXPECT_EQ(startingWindowSet(s, oneHead, {}, kept), oneByOne(s, kept)) << "round " << round;
  }
}

TEST(StartingWindowSet, FloatingEntriesNoWorkspaceHoldsAreDropped) {
  WindowStackSet s = screens(oneHead);
  s.current.workspace.stack = SS::Stack<Window>{5, {}, {}};
  const SS::RationalRect r{0, 0, q(1, 2), q(1, 2)};
  s.floating = {{5, r}, {6, r}, {7, r}};  // 6 and 7 float in no workspace
  const auto out = startingWindowSet(s, oneHead, {}, {5, 6});
  EXPECT_EQ(out.floating, (std::map<Window, SS::RationalRect>{{5, r}}));
  EXPECT_EQ(out.current.workspace.stack, s.current.workspace.stack);
}

TEST(StartingWindowSet, ScreensArePairedWithTheServersOnlyWhenTheyDiffer) {
  const std::vector<Rectangle> leftRight = {{0, 0, 800, 600}, {800, 0, 640, 480}};
  // The same screens, whatever their ids and whichever is current: nothing moves.
  WindowStackSet same = screens(leftRight);
  same.visible.at(0).screen = ScreenId{7};
  EXPECT_EQ(startingWindowSet(same, leftRight, {}, {}), same);
  const WindowStackSet onTheRight = SS::view("2", same);
  ASSERT_EQ(onTheRight.current.screenDetail.screenRect, leftRight[1]);
  EXPECT_EQ(startingWindowSet(onTheRight, leftRight, {}, {}), onTheRight);
  EXPECT_EQ(startingWindowSet(onTheRight, {leftRight[1], leftRight[0]}, {}, {}), onTheRight);

  // Screens from elsewhere, an empty one among them: the current workspace
  // goes to the real screen, the others wait hidden in their order.
  WindowStackSet foreign =
      screens({{-5000, -5000, 800, 600}, {0, 0, 0, 0}, {std::numeric_limits<Position>::min(), 0, 10, 10}});
  foreign.hidden.push_back({"4", foreign.current.workspace.layout, std::nullopt});
  const auto out = startingWindowSet(foreign, oneHead, {}, {});
  EXPECT_EQ(out.current.workspace.tag, "1");
  EXPECT_EQ(out.current.screen, ScreenId{0});
  EXPECT_EQ(out.current.screenDetail.screenRect, oneHead[0]);
  EXPECT_TRUE(out.visible.empty());
  std::vector<std::string> hidden;
  for (const auto& w : out.hidden) hidden.push_back(w.tag);
  EXPECT_EQ(hidden, (std::vector<std::string>{"2", "3", "4"}));

  // More real screens than before: hidden workspaces come out on them, the
  // parking ones passed over.
  const std::vector<Rectangle> two = {{0, 0, 512, 768}, {512, 0, 512, 768}};
  const auto grown = startingWindowSet(out, two, {"2"}, {});
  ASSERT_EQ(grown.visible.size(), 1u);
  EXPECT_EQ(grown.visible[0].workspace.tag, "3");
  EXPECT_EQ(grown.visible[0].screenDetail.screenRect, two[1]);
  EXPECT_EQ(grown.visible[0].screen, ScreenId{1});
}

}  // namespace

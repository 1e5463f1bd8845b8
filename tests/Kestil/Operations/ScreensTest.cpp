// Pairing workspaces with re-read screens when some hidden workspaces are
// parking places that no new screen may be given.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Kestil/Operations.hpp"

namespace {

using namespace Kestil::Core;
namespace SS = Kestil::StackSet;
using Tags = std::vector<std::string>;

// Heads stand side by side, 1000 apart, so a rectangle tells which head it is: head(2) starts at x
// = 2000.
Rectangle head(int i) { return {i * 1000, 0, 1000, 800}; }

// The first tags on screens, one each, the rest hidden in order.
WindowStackSet set(const Tags& tags, int shown) {
  // The number of details decides how many of the tags start out on a screen.
  std::vector<ScreenDetail> details;
  for (int i = 0; i < shown; ++i) details.push_back(ScreenDetail{head(i)});
  return SS::new_<WindowStackSet>(Layout(nullptr, {}), tags, details);
}

TEST(PairWithScreens, NewScreensPassOverParkingWorkspacesAndKeepTheOrder) {
  // Rows that pass an empty set instead of this one show what happens when no tag is held back.
  const std::set<std::string> parking{"P", "Q"};
  const struct {
    const char* what;
    Tags tags;
    int shownBefore, screens;
    std::set<std::string> parking;
    std::string current;
    Tags visible, hidden;
  } cases[] = {
      {"one screen added", {"1", "P", "2", "3"}, 1, 2, parking, "1", {"2"}, {"P", "3"}},
      {"two screens added, both parking places kept back",
       {"1", "P", "2", "Q", "3", "4"}, 1, 3, parking, "1", {"2", "3"}, {"P", "Q", "4"}},
      {"only parking places hidden: the screen stays empty", {"1", "P"}, 1, 2, parking, "1", {}, {"P"}},
      {"nothing marked: the first hidden one", {"1", "P", "2"}, 1, 2, {}, "1", {"P"}, {"2"}},
      {"a parking place the user put on a screen keeps it", {"1", "P", "2"}, 2, 2, parking, "1", {"P"}, {"2"}},
      {"the current workspace stays, parking or not", {"P", "1", "2"}, 1, 2, parking, "P", {"1"}, {"2"}},
      {"a screen unplugged hides its workspace in front", {"1", "2", "P", "3"}, 2, 1, parking, "1", {}, {"2", "P", "3"}},
  };
  // Take the two-screen row. The hidden tags are P, 2, Q, 3 and 4, so the new screens take 2 and
  // 3, and P, Q and 4 stay hidden in their old order. In the unplugged row, 2 loses its screen and
  // goes ahead of P and 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Rectangle> rs;
    for (int i = 0; i < c.screens; ++i) rs.push_back(head(i));
    const WindowStackSet out = Kestil::Operations::pairWithScreens(set(c.tags, c.shownBefore), rs, c.parking);
    EXPECT_EQ(out.current.workspace.tag, c.current);
    EXPECT_EQ(out.current.screenDetail.screenRect, head(0));
    Tags visible, hidden;
    // The current workspace holds head 0, so the visible ones must be numbered from 1 without
    // gaps, each with the rectangle of its own head.
    for (std::size_t k = 0; k < out.visible.size(); ++k) {
      visible.push_back(out.visible[k].workspace.tag);
      EXPECT_EQ(out.visible[k].screen, ScreenId{std::int64_t(k + 1)});
      EXPECT_EQ(out.visible[k].screenDetail.screenRect, head(int(k + 1)));
    }
    for (const auto& w : out.hidden) hidden.push_back(w.tag);
    EXPECT_EQ(visible, c.visible);
    EXPECT_EQ(hidden, c.hidden);
  }
}

}  // namespace

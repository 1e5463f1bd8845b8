// Directional navigation without a server: the strategies, screen order,
// wrap-around copies, swap and the choice of the tiled strategy.
#include <gtest/gtest.h>

#include <climits>

#include "Kestil/Actions/Navigation2D.hpp"
#include "support/FullLayout.hpp"
#include "support/Sets.hpp"
#include "support/Records.hpp"

namespace {

using namespace Kestil::Actions::Navigation2D;
using Kestil::Core::Layout;
using Kestil::StackSet::Stack;
using D = Direction2D;
using Cands = std::vector<Candidate<std::string>>;

// The current item in most rows of the table: its centre is (50, 50), so a line going right runs
// along y = 50, and a candidate {100, 60, 100, 100} starts below that line and is missed by it.
const Candidate<std::string> C{"C", {0, 0, 100, 100}};

// One situation with the name each strategy should pick, or nullopt when it should find nothing.
// The answers sit side by side because the rows exist to show where the strategies disagree on the
// same candidates.
struct StrategyCase {
  const char* name;
  D d;
  Candidate<std::string> current;
  Cands cands;
  std::optional<std::string> line, center, side, lineThenSide;
};

// Line navigation takes the nearest candidate crossed by the line from the current centre and
// skips one that overlaps the current item, even by a pixel (x = 99). It also skips entries
// bearing the current item's name, which centre and side navigation still accept. Centre
// navigation compares centres inside a cone, and side navigation compares facing edges. On a tie
// between equal distances, line navigation keeps the first in the list.
TEST(Navigation2DStrategies, Table) {
  const Rectangle cr = C.second;
  const std::nullopt_t none = std::nullopt;
  // In "nearer front edge", going right, the candidate at x = 50 overlaps C, so the line takes the
  // one at x = 100. The centres lie 50 and 100 away, so centre navigation takes the nearer one. In
  // "side bias down" both halves are equally near, and a bias of 1 tips side navigation to the
  // right one while the line keeps the first.
  StrategyCase cases[] = {
      {"line tie A first", D::R, C, {{"A", {100, 0, 100, 50}}, {"B", {100, 50, 100, 50}}}, "A", "A", "A", "A"},
      {"line tie B first", D::R, C, {{"B", {100, 50, 100, 50}}, {"A", {100, 0, 100, 50}}}, "B", "A", "A", "B"},
      {"line misses, side finds", D::R, C, {{"A", {100, 60, 100, 100}}}, none, "A", "A", "A"},
      {"overlap: side only", D::R, C, {{"A", {99, 0, 100, 100}}}, none, "A", "A", "A"},
      {"nearer front edge", D::R, C, {{"far", {100, 0, 100, 100}}, {"near", {50, 0, 100, 100}}}, "far", "near",
       "near", "far"},
      {"touching across", D::R, C, {{"A", {100, 100, 100, 100}}}, none, none, none, none},
      {"side bias down", D::D, C, {{"left", {0, 100, 50, 100}}, {"right", {50, 100, 50, 100}}}, "left", "left",
       "right", "left"},
      {"only the current item", D::L, C, {{"C", {0, 0, 100, 100}}, {"C", {-200, 0, 100, 100}}}, none, "C", "C",
       "C"},
      {"nothing", D::U, C, {}, none, none, none, none},
      {"line left picks nearest", D::L, C, {{"far", {-300, 0, 100, 100}}, {"near", {-150, 0, 100, 100}}}, "near",
       "near", "near", "near"},
      {"line up", D::U, C, {{"A", {0, -100, 100, 100}}, {"B", {0, 100, 100, 100}}}, "A", "A", "A", "A"},
      // Cone edges: (150, -50) is ahead for R and U, (-50, 150) for L and D.
      {"cone R boundary in", D::R, C, {{"A", {100, -100, 100, 100}}}, none, "A", none, none},
      {"cone U boundary in", D::U, C, {{"A", {100, -100, 100, 100}}}, none, "A", none, none},
      {"cone D boundary in", D::D, C, {{"A", {-100, 100, 100, 100}}}, none, "A", none, none},
      {"cone L boundary in", D::L, C, {{"A", {-100, 100, 100, 100}}}, none, "A", none, none},
      {"cone D boundary out", D::D, C, {{"A", {100, 100, 100, 100}}}, none, none, none, none},
      {"cone R boundary out", D::R, C, {{"A", {100, 100, 100, 100}}}, none, none, none, none},
      {"cone U boundary out", D::U, C, {{"A", {-100, -100, 100, 100}}}, none, none, none, none},
      // Equal sums: the smaller b wins whatever the order.
      {"center sum tie", D::R, C, {{"B", {110, 0, 100, 100}}, {"A", {100, -10, 100, 100}}}, "A", "A", "A", "A"},
      {"center sum tie, other order", D::R, C, {{"A", {100, -10, 100, 100}}, {"B", {110, 0, 100, 100}}}, "A", "A",
       "A", "A"},
  };
  // Line and centre navigation are checked both as plain functions and through their strategy
  // objects, so an object wired to another function fails here. Line-then-side exists only as an
  // object: it should give the line's answer when there is one, and the side's otherwise.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(doLineNavigation(c.d, c.current, c.cands), c.line);
    EXPECT_EQ(doCenterNavigation(c.d, c.current, c.cands), c.center);
    EXPECT_EQ(doSideNavigationWithBias(1, c.d, c.current, c.cands), c.side);
    EXPECT_EQ(lineThenSideNavigation().chooseTarget(c.d, c.current, c.cands), c.lineThenSide);
    EXPECT_EQ(lineNavigation().chooseTarget(c.d, c.current, c.cands), c.line);
    EXPECT_EQ(centerNavigation().chooseTarget(c.d, c.current, c.cands), c.center);
  }
  // In side form the vertical axis points up, so the rectangle's y range 0 to 100 becomes -100 to
  // 0.
  EXPECT_EQ(toSideRect(cr), (SideRect{0, 100, -100, 0}));
  // A quarter turn sends (x, y) to (-y, x): the y range 3 to 4 becomes the x range -4 to -3, and
  // the old x range 1 to 2 becomes the y range.
  EXPECT_EQ(rotateSideRect({1, 2, 3, 4}), (SideRect{-4, -3, 1, 2}));
}

// Windows stacked on one centre have no direction between them, so list order stands in for it:
// right and down step forward, left and up step back. Without this rule a group of full-size
// windows could not be walked through.
TEST(Navigation2DStrategies, SameCentreEntriesAreVisitedInTurn) {
  const Rectangle r{0, 0, 100, 100};
  // E has its centre at (350, 50), straight to the right of the shared centre, so it is what the
  // cone finds once stepping through the group is over.
  const Cands three{{"W1", r}, {"W2", r}, {"W3", r}, {"E", {300, 0, 100, 100}}};
  // With "X" as the current name there is no place in the list to step from, so W1 to W3 are
  // passed over although they share its centre, and the answer is E.
  struct Case {
    D d;
    std::string current, target;
  } cases[] = {
      {D::R, "W2", "W3"}, {D::D, "W2", "W3"}, {D::L, "W2", "W1"}, {D::U, "W2", "W1"},
      {D::R, "W3", "E"},  // the group is exhausted: the cone decides
      {D::R, "X", "E"},   // the current item is not among them
  };
  for (auto& c : cases)
    EXPECT_EQ(doCenterNavigation(c.d, Candidate<std::string>{c.current, r}, three), c.target)
        << c.current << " " << Kestil::Util::Types::show(c.d);
}

TEST(Navigation2DStrategies, ExtremeCoordinatesWrapWithoutOverflow) {
  // Right next to the 32-bit limits: every sum wraps (UBSan watches).
  const Candidate<std::string> cur{"C", {INT32_MAX - 10, INT32_MIN, UINT32_MAX, UINT32_MAX}};
  // The candidates sit at the opposite limits from the current item, so differences as well as
  // sums leave the 32-bit range.
  const Cands cs{{"A", {INT32_MIN, INT32_MAX, UINT32_MAX, 7}}, {"B", {INT32_MAX, INT32_MIN, 0, 0}}};
  // The targets found are irrelevant here and are discarded. What counts is that each calculation
  // stays defined, also with the largest and smallest bias, in all directions.
  for (D d : Kestil::Util::Types::allDirection2D()) {
    (void)doLineNavigation(d, cur, cs);
    (void)doCenterNavigation(d, cur, cs);
    (void)doSideNavigationWithBias(1, d, cur, cs);
    (void)doSideNavigationWithBias(INT64_MAX, d, cur, cs);
    (void)doSideNavigationWithBias(INT64_MIN, d, cur, cs);
  }
  // Half the width 2 added to INT32_MAX wraps to INT32_MIN, while half the height 3 rounds down to
  // 1.
  EXPECT_EQ(centerPoint({INT32_MAX, 0, 2, 3}), (std::pair<std::int32_t, std::int32_t>{INT32_MIN, 1}));
  // A width read as signed is negative and halves towards minus infinity.
  EXPECT_EQ(centerPoint({0, 0, 0xFFFFFFFFu, 0}).first, -1);
}

// Generality decides first, and position in the list only between equals: centre navigation has 2,
// the other two have 1. Swapping l and ls in the list therefore swaps the winner.
TEST(Navigation2DStrategies, GreatestIsTheLastOfTheHighestGenerality) {
  const auto& l = lineNavigation();
  const auto& c = centerNavigation();
  const auto& ls = lineThenSideNavigation();
  const Cands cs{{"A", {100, 60, 100, 100}}};  // only side navigation finds it
  // Line and line-then-side navigation share generality 1, so the number cannot tell which one was
  // chosen. Their behaviour can: the candidate starts at y = 60, below the line at y = 50, and
  // only the side step of the two reaches it.
  const auto found = [&](const NavigationStrategy& s) { return s.chooseTarget(D::R, C, cs).has_value(); };
  EXPECT_EQ(greatestStrategy({l, c, ls}).generality, 2);
  EXPECT_TRUE(found(greatestStrategy({l, ls})));
  EXPECT_FALSE(found(greatestStrategy({ls, l})));
  EXPECT_EQ(l.generality, 1);
  EXPECT_EQ(ls.generality, 1);
  // The default tiled strategy is recognised the same way: generality 1 together with a hit means
  // line-then-side, while the screen strategy, which misses, behaves like line navigation.
  const auto d = def();
  EXPECT_EQ(d.tiledStrategy.generality, 1);
  EXPECT_TRUE(found(d.tiledStrategy));
  EXPECT_EQ(d.floatStrategy.generality, 2);
  EXPECT_FALSE(found(d.screenStrategy));
  EXPECT_TRUE(d.layoutStrategies.empty());
  EXPECT_TRUE(d.unmappedWindowRects.empty());
}

// ---- the window set ----

Layout full() { return Layout::box(Kestil::Test::Full()); }

// Builds a window set with one screen per rectangle, the first being the current one, and gives
// the workspaces on screens the same boxed layout so that sets built separately can be compared.
WindowStackSet heads(const std::vector<Rectangle>& rs) {
  auto s = Kestil::Test::screens(rs);
  s.current.workspace.layout = full();
  for (auto& sc : s.visible) sc.workspace.layout = full();
  return s;
}

// The heads span 1920 + 1280 = 3200 across and the taller one gives 1080 down. Wrapping keeps the
// original entry first and adds four copies under the same key, each shifted by one whole extent:
// x = 10 becomes -3190 and 3210, y = 20 becomes -1060 and 1100.
TEST(Navigation2DScreens, ExtentWrappingAndCentreOrder) {
  const auto s = heads({{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}});
  EXPECT_EQ(desktopExtent(s), (std::pair<std::int64_t, std::int64_t>{3200, 1080}));
  const std::vector<Candidate<int>> one{{7, {10, 20, 30, 40}}};
  EXPECT_EQ(addWrapping(s, false, one), one);
  EXPECT_EQ(addWrapping(s, true, one), (std::vector<Candidate<int>>{{7, {10, 20, 30, 40}},
                                                                     {7, {-3190, 20, 30, 40}},
                                                                     {7, {3210, 20, 30, 40}},
                                                                     {7, {10, -1060, 30, 40}},
                                                                     {7, {10, 1100, 30, 40}}}));
  // The left head comes first although it is the visible one.
  EXPECT_EQ(visibleWorkspaces(s, false), (Cands{{"2", {0, 0, 1920, 1080}}, {"1", {1920, 0, 1280, 1024}}}));
  // Each of the two workspaces appears once in place and four times shifted.
  EXPECT_EQ(visibleWorkspaces(s, true).size(), 10u);

  // The tags follow the order of the rectangles, so the expected order shows how the sort moved
  // them. Centres are compared from left to right, and from top to bottom when the x values agree.
  struct Case {
    std::vector<Rectangle> rects;
    std::vector<std::string> order;
  } cases[] = {
      {{{0, 1080, 1920, 1080}, {0, 0, 1920, 1080}}, {"2", "1"}},  // stacked: the upper first
      {{{0, 0, 100, 100}, {0, 0, 100, 100}, {-500, 0, 100, 100}}, {"3", "1", "2"}},  // equal centres keep order
  };
  for (auto& c : cases) {
    std::vector<std::string> order;
    for (auto& sc : screensByCentre(heads(c.rects))) order.push_back(sc.workspace.tag);
    EXPECT_EQ(order, c.order);
  }
}

TEST(Navigation2DScreens, ExtentAtTheLimitsHasNoOverflow) {
  // The right edge of the first head, INT32_MAX + UINT32_MAX, does not fit in 32 bits, which is
  // why the extent is returned as a pair of 64-bit numbers.
  const auto s = heads({{INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX}, {INT32_MIN, INT32_MIN, 1, 1}});
  const auto [w, h] = desktopExtent(s);
  const std::vector<Candidate<int>> one{{1, {INT32_MAX, INT32_MIN, 1, 1}}};
  // Shifting by such an extent leaves the coordinate range, yet the number of copies stays five.
  // Only the count and the signs are checked, not the exact positions.
  EXPECT_EQ(addWrapping(s, true, one).size(), 5u);
  EXPECT_GE(w, 0);
  EXPECT_GE(h, 0);
  (void)visibleWorkspaces(s, true);
}

// Screens "1" (current) and "2", hidden "3"; windows by workspace.
WindowStackSet windowsOn(std::optional<Stack<Window>> one, std::optional<Stack<Window>> two,
                         std::optional<Stack<Window>> three = std::nullopt) {
  // The two heads stand side by side, and a nullopt stack means an empty workspace. The hidden
  // workspace is added by hand because heads only creates those with a screen.
  auto s = heads({{0, 0, 100, 100}, {100, 0, 100, 100}});
  s.current.workspace.stack = std::move(one);
  s.visible[0].workspace.stack = std::move(two);
  s.hidden.push_back({"3", full(), std::move(three)});
  return s;
}

// Swap exchanges the focused window with the target and leaves the focus on the window that had
// it. The set comes back unchanged when there is no focused window, when the target is not on a
// screen, or when it is the focused window itself.
TEST(Navigation2DSwap, Table) {
  struct Case {
    const char* name;
    WindowStackSet before;
    Window target;
    // A stack lists focus, up and down, with up holding the nearest neighbour first. In "same
    // workspace", {1, {}, {2, 3}} reads 1, 2, 3 and {1, {2, 3}, {}} reads 3, 2, 1: windows 1 and 3
    // changed places and 1 kept the focus.
    WindowStackSet after;
  } cases[] = {
      {"same workspace", windowsOn(Stack<Window>{1, {}, {2, 3}}, std::nullopt), 3,
       windowsOn(Stack<Window>{1, {2, 3}, {}}, std::nullopt)},
      {"across screens: the other screen becomes current",
       [] {
         auto s = windowsOn(Stack<Window>{2, {1}, {}}, Stack<Window>{4, {3}, {5}});
         return s;
       }(),
       5,
       [] {
         // Window 2 takes 5's place on "2", 5 takes 2's on "1" (focused there).
         auto s = windowsOn(Stack<Window>{5, {1}, {}}, Stack<Window>{4, {3}, {2}});
         // Focusing window 2 also makes its workspace "2" the current one, so this single step
         // produces both the new focus and the change of screen. Building the expected value from
         // the exchanged stacks alone would leave "1" current.
         s = Kestil::StackSet::focusWindow(Window{2}, s);
         return s;
       }()},
      {"empty current workspace", windowsOn(std::nullopt, Stack<Window>{4, {}, {}}), 4,
       windowsOn(std::nullopt, Stack<Window>{4, {}, {}})},
      {"target on a hidden workspace", windowsOn(Stack<Window>{1, {}, {}}, std::nullopt, Stack<Window>{9, {}, {}}),
       9, windowsOn(Stack<Window>{1, {}, {}}, std::nullopt, Stack<Window>{9, {}, {}})},
      {"target nowhere", windowsOn(Stack<Window>{1, {}, {}}, std::nullopt), 42,
       windowsOn(Stack<Window>{1, {}, {}}, std::nullopt)},
      {"target is the focus", windowsOn(Stack<Window>{1, {}, {2}}, std::nullopt), 1,
       windowsOn(Stack<Window>{1, {}, {2}}, std::nullopt)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto after = swap(c.target, c.before);
    EXPECT_EQ(after, c.after);
    // A swap must neither drop a window nor add one, whichever row is run.
    EXPECT_EQ(Kestil::StackSet::allWindows(after).size(), Kestil::StackSet::allWindows(c.before).size());
  }
  // Across screens, in detail: the moved window is focused on "2", now
  // current; "1" has 5 focused in 2's place.
  const auto s = swap(5, windowsOn(Stack<Window>{2, {1}, {}}, Stack<Window>{4, {3}, {5}}));
  EXPECT_EQ(s.current.workspace.tag, "2");
  // Flattened from top to bottom, "2" goes from 3, 4, 5 to 3, 4, 2: the incoming window takes
  // exactly the slot that 5 left, not the top or the bottom.
  EXPECT_EQ(Kestil::StackSet::integrate(*s.current.workspace.stack), (std::vector<Window>{3, 4, 2}));
  EXPECT_EQ(s.current.workspace.stack->focus, 2u);
  EXPECT_EQ(s.visible[0].workspace.tag, "1");
  EXPECT_EQ(s.visible[0].workspace.stack->focus, 5u);
  EXPECT_EQ(Kestil::StackSet::integrate(*s.visible[0].workspace.stack), (std::vector<Window>{1, 5}));
}

// A layout whose description names it, for per-layout strategies.
class Named : public Kestil::Test::Full {
 public:
  explicit Named(std::string n) : name_(std::move(n)) {}
  std::string description() const override { return name_; }
  // Text is never read back as a Named, since the list of readings is empty. These tests only need
  // the description.
  static Kestil::TextForm::Readings<Named> readsPrec(int, Kestil::TextForm::Input) { return {}; }

 private:
  std::string name_;
};

// Window 3 spans y from -60 to 40 and so misses the line at y = 50. Its centre is 150 + 60 = 210
// away in summed offsets against 300 for window 2, which is why centre navigation prefers it. Each
// strategy thus leaves its own result, and the focus afterwards tells which one ran.
TEST(Navigation2DTiled, TheShownLayoutsPickTheStrategy) {
  // From window 1 going right: line navigation finds 2 (in line), center
  // navigation finds 3 (nearer centre), a never-finding strategy nothing.
  const std::vector<Candidate<Window>> cs{
      {1, {0, 0, 100, 100}}, {2, {300, 0, 100, 100}}, {3, {150, -60, 100, 100}}};
  // A strategy is built from a generality and a function that returns the index of the chosen
  // entry. Returning no index makes this one visible as an unchanged window set.
  const auto never = N(1, [](D, const Rectangle&, const std::vector<Entry>&) { return std::optional<std::size_t>(); });
  auto conf = def();
  // The names are matched against layout descriptions. "Full" has no entry and falls back to the
  // default tiled strategy of generality 1, so centre navigation with 2 wins from either screen,
  // while "blind" and "blind2" tie and the later screen decides.
  conf.layoutStrategies = {{"centred", centerNavigation()}, {"blind", never}, {"blind2", lineNavigation()}};
  struct Case {
    const char* name;
    std::string first, second;
    std::optional<Window> focus;
  } cases[] = {
      {"no entries: the default", "Full", "Full", 2},
      {"higher generality wins", "Full", "centred", 3},
      {"equal generality: the later screen", "blind2", "blind", std::nullopt},
      {"equal generality, other order", "blind", "blind2", 2},
      {"a higher generality on the current screen", "centred", "Full", 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second screen holds no windows, yet its layout takes part in the choice.
    auto s = windowsOn(Stack<Window>{1, {}, {2, 3}}, std::nullopt);
    s.current.workspace.layout = Layout::box(Named(c.first));
    s.visible[0].workspace.layout = Layout::box(Named(c.second));
    // The function passed in is applied to the window that was found. When nothing is found it has
    // no window to act on, and the set must come back equal to s.
    const auto after = doTiledNavigation(conf, D::R, [](Window w, WindowStackSet s) {
      return Kestil::StackSet::focusWindow(w, std::move(s));
    }, cs.front(), cs, s);
    if (c.focus) EXPECT_EQ(after.current.workspace.stack->focus, *c.focus);
    else EXPECT_EQ(after, s);
  }
}

// The four keys stand for up, left, down and right in that order, and each pair of modifier and
// action is expanded over all four before the next pair starts. Two pairs give eight bindings, and
// no pairs give none.
TEST(Navigation2DKeys, BindingsPairByPairThenDirection) {
  std::vector<std::string> ran;
  // Makes an action that logs its name, the direction and a "w" when wrapping is on, so running
  // the bindings shows which arguments each one was bound to.
  const auto record = [&](const char* name) {
    return [&ran, name](Kestil::Core::X&, D d, bool wrap) {
      ran.push_back(std::string(name) + Kestil::Util::Types::show(d) + (wrap ? "w" : ""));
    };
  };
  const auto bs = nav2DKeyBindings({'k', 'h', 'j', 'l'}, {{0x40, record("go")}, {0x41, record("swap")}}, true);
  ASSERT_EQ(bs.size(), 8u);
  Kestil::Core::XConf conf;
  Kestil::Core::XState state{Kestil::Test::screens({{0, 0, 1, 1}}), {}, {}, {}, {}, 0};
  Kestil::Core::X x{conf, state};
  std::vector<std::pair<Kestil::Core::KeyMask, Kestil::Core::KeySym>> keys;
  for (auto& [k, a] : bs) {
    keys.push_back(k);
    a(x);
  }
  EXPECT_EQ(keys, (std::vector<std::pair<Kestil::Core::KeyMask, Kestil::Core::KeySym>>{
                      {0x40, 'k'}, {0x40, 'h'}, {0x40, 'j'}, {0x40, 'l'},
                      {0x41, 'k'}, {0x41, 'h'}, {0x41, 'j'}, {0x41, 'l'}}));
  EXPECT_EQ(ran, (std::vector<std::string>{"goUw", "goLw", "goDw", "goRw", "swapUw", "swapLw", "swapDw", "swapRw"}));
  EXPECT_TRUE(nav2DKeyBindings({'k', 'h', 'j', 'l'}, {}, false).empty());
}

// The layout is a null box because the tests using this record never run a layout.
Kestil::Core::XConfig<Layout> emptyConfig() {
  auto c = Kestil::Test::configWith(Layout(nullptr, {}), {});
  c.modifierMask = 0x40;
  c.borderThickness = 1;
  return c;
}

// The record brings two bindings and four are added. Both sides bind 0x40 with 'k', so the merged
// map has 2 + 4 - 1 = 5 entries: that key runs the added action, and 'z' keeps its own.
TEST(Navigation2DKeys, AddedBindingsWinOverTheRecordsOwn) {
  std::vector<std::string> ran;
  auto c = emptyConfig();
  c.keyBindings = [&ran](const Kestil::Core::XConfig<Layout>&) {
    return Kestil::Core::KeyActionMap{{{0x40, 'k'}, [&ran](Kestil::Core::X&) { ran.push_back("old k"); }},
                                      {{0x40, 'z'}, [&ran](Kestil::Core::X&) { ran.push_back("z"); }}};
  };
  const auto wrapped = additionalNav2DKeys<Layout>(
      {'k', 'h', 'j', 'l'},
      {{0x40, [&ran](Kestil::Core::X&, D d, bool) { ran.push_back("go" + Kestil::Util::Types::show(d)); }}},
      false)(c);
  // The key map is a function of the configuration record, so it is asked for with the wrapped
  // record itself.
  const auto keys = wrapped.keyBindings(wrapped);
  EXPECT_EQ(keys.size(), 5u);
  Kestil::Core::XConf conf;
  Kestil::Core::XState state{Kestil::Test::screens({{0, 0, 1, 1}}), {}, {}, {}, {}, 0};
  Kestil::Core::X x{conf, state};
  keys.at({0x40, 'k'})(x);
  keys.at({0x40, 'z'})(x);
  EXPECT_EQ(ran, (std::vector<std::string>{"goU", "z"}));
}

// Generality serves as a label for whose settings are stored: 7 for the given ones, 99 for those
// stored by the record's own start-up action. Finding 7 at the end proves the given ones are
// stored last. In the opposite order the 99 would remain.
TEST(Navigation2DSettings, StoredAfterTheRecordsOwnStartup) {
  namespace ES = Kestil::Util::ExtensibleState;
  Kestil::Core::XConf conf;
  Kestil::Core::XState state{Kestil::Test::screens({{0, 0, 1, 1}}), {}, {}, {}, {}, 0};
  Kestil::Core::X x{conf, state};
  EXPECT_EQ(ES::get<Navigation2DConfig>(x).floatStrategy.generality, 2) << "the default before any store";

  auto given = def();
  given.tiledStrategy = N(7, lineIndex);
  auto c = emptyConfig();
  c.startupAction = [](Kestil::Core::X& x) {
    auto other = def();
    other.tiledStrategy = N(99, lineIndex);
    ES::put(x, other);
  };
  // Without a start-up action of its own, and with one that stores others.
  for (auto& startup : {c.startupAction, Kestil::Core::Action<void>{}}) {
    auto record = c;
    record.startupAction = startup;
    const auto wrapped = withNavigation2DConfig(given, record);
    EXPECT_EQ(wrapped.modifierMask, c.modifierMask);
    // Puts the defaults back first, so that a 7 left over from the previous round cannot pass for
    // a fresh store.
    ES::put(x, def());
    wrapped.startupAction(x);
    EXPECT_EQ(ES::get<Navigation2DConfig>(x).tiledStrategy.generality, 7);
  }
}

}  // namespace

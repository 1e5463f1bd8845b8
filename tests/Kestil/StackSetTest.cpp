/*
 * Exercises the workspace/screen/window structure of StackSet: its construction and queries, its
 * focus and shift operations, and the text form in which it is printed and read back. Small
 * builders make sets from short literals, and layoutOf turns the position of screens and
 * workspaces into one string, so that a table row can state an expected arrangement; stacks are
 * compared separately. The text tests go through one form object in both directions, with shown
 * for printing and readSet, readsAs and refused for reading. Hand-written cases come first, and a
 * seeded generator then builds sets for a round trip through text and for long sequences of
 * operations. Those sequences compare sorted screens, tags and windows before and after each step.
 */
#include "Kestil/StackSet.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "Kestil/Core.hpp"

namespace {

using namespace Kestil::StackSet;
using Kestil::Core::Rectangle;
using Kestil::Core::ScreenDetail;
using Kestil::Core::ScreenId;
namespace TF = Kestil::TextForm;

// The instantiation the state file prints: texts for tags and layouts.
using W = std::uint64_t;
using Set = StackSet<std::string, std::string, W, ScreenId, ScreenDetail>;
using Ws = Workspace<std::string, std::string, W>;
using Sc = Screen<std::string, std::string, W, ScreenId, ScreenDetail>;
using St = Stack<W>;

// The up list runs from the focus outwards, nearest window first. stk(3, {2, 1}, {4, 5}) therefore
// stands for the order 1 2 3 4 5 with 3 focused.
St stk(W f, std::vector<W> up = {}, std::vector<W> down = {}) { return {f, std::move(up), std::move(down)}; }
// The layout is fixed to "L", so a workspace added or changed with another layout text stands out
// in a comparison.
Ws ws(std::string tag, std::optional<St> st = std::nullopt) { return {std::move(tag), "L", std::move(st)}; }
// The x offset depends on k, so details of different screens compare unequal and a test can tell
// whether a detail stayed with its screen.
ScreenDetail detail(int k) { return {Rectangle{k * 100, 0, 100, 50}}; }
Sc scr(Ws w, std::int64_t id) { return {std::move(w), ScreenId{id}, detail(static_cast<int>(id))}; }

// Current screen 0 showing "1", visible [screen 2 "3", screen 1 "2"],
// hidden ["4", "5"].
Set fixture(std::optional<St> one = std::nullopt, std::optional<St> two = std::nullopt,
            std::optional<St> four = std::nullopt, std::optional<St> five = std::nullopt) {
  // The visible screens are listed out of numeric order on purpose of the expected strings: 2
  // comes before 1, so a result that sorted the screens would differ. Workspace "3" has no
  // parameter and stays without windows.
  return Set{scr(ws("1", one), 0), {scr(ws("3"), 2), scr(ws("2", two), 1)}, {ws("4", four), ws("5", five)}, {}};
}

// "tag@screen" for every screen, current first, then "|" and hidden tags.
std::string layoutOf(const Set& s) {
  // Stacks, layouts and screen details are left out of the text. Two sets with the same string can
  // still differ, so tests that care about windows compare the stacks as well.
  auto one = [](const Sc& x) { return x.workspace.tag + "@" + std::to_string(x.screen.value); };
  std::string r = one(s.current);
  for (auto& v : s.visible) r += " " + one(v);
  r += " |";
  for (auto& h : s.hidden) r += " " + h.tag;
  return r;
}

// Returns a reference into s, so the set must outlive the use of the result. An unknown tag
// throws, which gtest reports as a failed test, instead of passing for an empty stack.
const std::optional<St>& stackOf(const Set& s, const std::string& tag) {
  if (s.current.workspace.tag == tag) return s.current.workspace.stack;
  for (auto& v : s.visible) if (v.workspace.tag == tag) return v.workspace.stack;
  for (auto& h : s.hidden) if (h.tag == tag) return h.stack;
  throw std::runtime_error("no workspace " + tag);
}

// ---- construction and queries ---------------------------------------------------

TEST(StackSetNew, NumbersScreensAndHidesTheRest) {
  // Screens are numbered from 0 and take the tags in order; the tags left over become hidden. With
  // tags 1 2 3 and two screens, "1" lands on screen 0, "2" on screen 1 and "3" is hidden.
  struct Case { std::vector<std::string> tags; int screens; std::string layout; };
  for (auto& c : std::vector<Case>{{{"1", "2", "3"}, 1, "1@0 | 2 3"},
                                   {{"1", "2", "3"}, 2, "1@0 2@1 | 3"},
                                   {{"1", "2"}, 2, "1@0 2@1 |"}}) {
    std::vector<ScreenDetail> ds;
    for (int k = 0; k < c.screens; ++k) ds.push_back(detail(k));
    auto s = new_<Set>("L", c.tags, ds);
    EXPECT_EQ(layoutOf(s), c.layout);
    EXPECT_EQ(s.current.screenDetail, detail(0));
    // visible has an element here only in the two-screen cases, so the index must stay behind this
    // check.
    if (c.screens == 2) {
      EXPECT_EQ(s.visible[0].screenDetail, detail(1));
    }
    EXPECT_TRUE(s.floating.empty());
    for (auto& w : workspaces(s)) {
      EXPECT_EQ(w.layout, "L");
      EXPECT_FALSE(w.stack);
    }
  }
}

TEST(StackSetNew, RefusesEmptyOrTooFewTags) {
  struct Case { std::vector<std::string> tags; int screens; };
  // The rows are no tags at all, no screens at all, and more screens than tags. All three are
  // expected to end in the same error text.
  for (auto& c : std::vector<Case>{{{}, 1}, {{"1"}, 0}, {{"1"}, 2}}) {
    std::vector<ScreenDetail> ds(c.screens);
    try {
      new_<Set>("L", c.tags, ds);
      // Reached only when new_ returns. An exception of a type other than Error is not caught
      // below and fails the test too.
      ADD_FAILURE() << "no failure for " << c.tags.size() << " tags, " << c.screens << " screens";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "kestil: StackSet: non-positive argument to StackSet.new");
    }
  }
}

TEST(StackSetQueries, WorkspacesAllWindowsFindTag) {
  auto s = fixture(stk(2, {1}, {3}), stk(7), std::nullopt, stk(4));
  std::vector<std::string> tags;
  for (auto& w : workspaces(s)) tags.push_back(w.tag);
  // The order is current, then visible, then hidden, each list as stored. allWindows follows the
  // same walk, which is why 7 of visible "2" comes before 4 of hidden "5".
  EXPECT_EQ(tags, (std::vector<std::string>{"1", "3", "2", "4", "5"}));
  EXPECT_EQ(allWindows(s), (std::vector<W>{1, 2, 3, 7, 4}));

  struct Case { W w; std::optional<std::string> tag; };
  for (auto& c : std::vector<Case>{{2, "1"}, {1, "1"}, {3, "1"}, {7, "2"}, {4, "5"}, {99, std::nullopt}})
    EXPECT_EQ(findTag(c.w, s), c.tag) << c.w;

  // A window held twice (a broken set) is listed once, at its first place.
  s.hidden[0].stack = stk(1, {}, {8});
  // hidden[0] is "4", which comes before "5", so its 8 is listed ahead of 4. Its 1 was already met
  // in the current workspace and is dropped.
  EXPECT_EQ(allWindows(s), (std::vector<W>{1, 2, 3, 7, 8, 4}));
}

TEST(StackSetQueries, IntegrateDifferentiate) {
  // integrate has to reverse the up part: up {2, 1} comes out as 1, 2 in front of the focus 3.
  EXPECT_EQ(integrate(stk(3, {2, 1}, {4, 5})), (std::vector<W>{1, 2, 3, 4, 5}));
  // An empty list has no window to focus, so the result is no stack at all. Otherwise the first
  // window takes the focus and the rest go down in order.
  EXPECT_EQ(differentiate(std::vector<W>{}), std::nullopt);
  EXPECT_EQ(differentiate(std::vector<W>{7, 8, 9}), stk(7, {}, {8, 9}));
}

TEST(StackSetTags, RenameTag) {
  auto s = fixture(stk(1));
  // Renaming a tag that no workspace bears leaves the set equal to what it was. The calls below
  // cover the current and a hidden workspace.
  EXPECT_EQ(renameTag("9", "8", s), s);
  auto r = renameTag("1", "one", s);
  EXPECT_EQ(layoutOf(r), "one@0 3@2 2@1 | 4 5");
  EXPECT_EQ(r.current.workspace.stack, stk(1));
  EXPECT_EQ(layoutOf(renameTag("5", "x", s)), "1@0 3@2 2@1 | 4 x");
}

TEST(StackSetTags, EnsureTags) {
  Set three{scr(ws("1", stk(1)), 0), {}, {ws("2"), ws("3")}, {}};
  struct Case { std::vector<std::string> wanted; std::string layout; };
  // Missing tags first reuse workspaces whose tags are not wanted: for {"4", "2"} the unwanted
  // ones are "1" and "3", so "1" becomes "4" and "3" stays. With nothing to reuse, new workspaces
  // go to the front of hidden one by one, which gives 5 4 2 3. Surplus workspaces are kept, and
  // the order of the wanted tags does not move those already there.
  for (auto& c : std::vector<Case>{{{"1", "2", "3"}, "1@0 | 2 3"},
                                   {{}, "1@0 | 2 3"},
                                   {{"1", "2", "3", "4", "5"}, "1@0 | 5 4 2 3"},
                                   {{"4", "2"}, "4@0 | 2 3"},
                                   {{"3", "2", "1"}, "1@0 | 2 3"}}) {
    auto r = ensureTags("N", c.wanted, three);
    EXPECT_EQ(layoutOf(r), c.layout) << ::testing::PrintToString(c.wanted);
  }
  // The renamed workspace keeps its windows and layout; added ones are new.
  auto r = ensureTags("N", {"4", "2"}, three);
  EXPECT_EQ(r.current.workspace, (Ws{"4", "L", stk(1)}));
  auto added = ensureTags("N", {"1", "2", "3", "4"}, three);
  EXPECT_EQ(added.hidden.front(), (Ws{"4", "N", std::nullopt}));
}

// ---- operations ------------------------------------------------------------------

TEST(StackSetOperations, ViewAndGreedyView) {
  auto s = fixture();
  struct Case { std::string tag; std::string view, greedy; };
  // For a visible tag the two differ. view("2") moves the focus to screen 1 and puts the old
  // current screen first in visible, giving 2@1 1@0 3@2; greedyView("2") keeps screen 0 current
  // and swaps the two workspaces, giving 2@0 1@1 3@2. For the hidden "5" both show it on screen 0
  // and put "1" at the front of hidden. The current tag and an unknown one change nothing.
  for (auto& c : std::vector<Case>{{"1", "1@0 3@2 2@1 | 4 5", "1@0 3@2 2@1 | 4 5"},
                                   {"7", "1@0 3@2 2@1 | 4 5", "1@0 3@2 2@1 | 4 5"},
                                   {"2", "2@1 1@0 3@2 | 4 5", "2@0 1@1 3@2 | 4 5"},
                                   {"3", "3@2 1@0 2@1 | 4 5", "3@0 1@2 2@1 | 4 5"},
                                   {"5", "5@0 3@2 2@1 | 1 4", "5@0 3@2 2@1 | 1 4"}}) {
    EXPECT_EQ(layoutOf(view(c.tag, s)), c.view) << c.tag;
    EXPECT_EQ(layoutOf(greedyView(c.tag, s)), c.greedy) << c.tag;
  }
  // Screen details travel with their screens, not with the workspaces.
  auto g = greedyView("2", s);
  EXPECT_EQ(g.current.screenDetail, detail(0));
  EXPECT_EQ(g.visible[0].screenDetail, detail(1));
}

TEST(StackSetOperations, FocusWindow) {
  // Windows 1 to 3 are on the current workspace, 6 and 7 on visible "2" and 8 on hidden "4", so
  // each place a window can be in is tried below.
  auto s = fixture(stk(2, {1}, {3}), stk(7, {6}), stk(8));
  EXPECT_EQ(focusWindow(2, s), s);
  EXPECT_EQ(focusWindow(99, s), s);
  EXPECT_EQ(focusWindow(99, fixture()), fixture());
  struct Case { W w; St stack; };
  // Moving the focus keeps the order 1 2 3 and only shifts the split point: focusing 3 leaves 2
  // and 1 above, nearest first, while focusing 1 leaves 2 and 3 below.
  for (auto& c : std::vector<Case>{{3, stk(3, {2, 1})}, {1, stk(1, {}, {2, 3})}}) {
    auto r = focusWindow(c.w, s);
    EXPECT_EQ(r.current.workspace.stack, c.stack) << c.w;
    EXPECT_EQ(layoutOf(r), layoutOf(s));
  }
  auto hidden = focusWindow(8, s);
  // A window on a hidden workspace brings that workspace to the current screen, whereas one on a
  // visible workspace makes that workspace's own screen current, as the 2@1 below shows.
  EXPECT_EQ(layoutOf(hidden), "4@0 3@2 2@1 | 1 5");
  EXPECT_EQ(hidden.current.workspace.stack, stk(8));
  auto visible = focusWindow(6, s);
  EXPECT_EQ(layoutOf(visible), "2@1 1@0 3@2 | 4 5");
  EXPECT_EQ(visible.current.workspace.stack, stk(6, {}, {7}));
}

TEST(StackSetOperations, FocusWindowMatchesRepeatedFocusUp) {
  // Every window of a longer stack, from every focus: the same as stepping.
  std::vector<W> order{1, 2, 3, 4, 5, 6};
  // For f = 2 the stack has focus 3, up {2, 1} and down {4, 5, 6}. The first inner loop walks
  // backwards because up starts with the nearest window.
  for (std::size_t f = 0; f < order.size(); ++f) {
    St st{order[f], {}, {}};
    for (std::size_t i = f; i-- > 0;) st.up.push_back(order[i]);
    for (std::size_t i = f + 1; i < order.size(); ++i) st.down.push_back(order[i]);
    auto s = fixture(st);
    for (W w : order) {
      // The stepping ends because focusUp_ wraps from the top window to the bottom one, so it
      // comes past each window of the stack, and w is taken from that same list.
      St stepped = st;
      while (stepped.focus != w) stepped = focusUp_(stepped);
      EXPECT_EQ(focusWindow(w, s).current.workspace.stack, stepped) << f << " " << w;
    }
  }
}

TEST(StackSetOperations, FocusWindowEndsOnABrokenSet) {
  // Two workspaces named "2": findTag finds the hidden one holding 9, view
  // shows the visible one, which does not hold it.
  auto s = fixture(stk(1), stk(5));
  // hidden[0] was "4" and now shares the tag "2" with the visible workspace holding 5. visible[0]
  // was "3" and is renamed too.
  s.hidden[0].tag = "2";
  s.hidden[0].stack = stk(9);
  s.visible[0].workspace.tag = "x";
  EXPECT_EQ(findTag(W{9}, s), "2");
  // Stepping through the stack {5} would not meet 9 however long it went on, so the search must
  // have an end of its own. The expected result is the set as passed in, not the one with "2"
  // brought into view.
  EXPECT_EQ(focusWindow(9, s), s);
}

TEST(StackSetOperations, ShiftWin) {
  auto s = fixture(std::nullopt, stk(20, {}, {21}), std::nullopt, stk(50));
  auto r = shiftWin("5", 20, s);
  // Taking out the focused 20 hands the focus to 21 below it. In the target, 20 becomes the focus
  // and the former focus 50 moves down.
  EXPECT_EQ(stackOf(r, "2"), stk(21));
  EXPECT_EQ(stackOf(r, "5"), stk(20, {}, {50}));
  // The current workspace is the same, but the order of the others is not: "2" now leads the
  // visible ones and "5" the hidden ones. That is the order left by viewing "2", returning to "1",
  // viewing "5" and returning again.
  EXPECT_EQ(layoutOf(r), "1@0 2@1 3@2 | 5 4");
  // Three ways to ask for nothing: the window is already on that workspace, the tag does not
  // exist, or no workspace holds the window.
  for (auto& unchanged : {shiftWin("2", 20, s), shiftWin("9", 20, s), shiftWin("5", 99, s)})
    EXPECT_EQ(unchanged, s);
  // A floating window keeps its entry; the current screen keeps its focus.
  s.floating[20] = RationalRect{0, 0, 1, 1};
  auto f = shiftWin("1", 20, s);
  EXPECT_EQ(f.floating, s.floating);
  EXPECT_EQ(f.current.workspace.stack, stk(20));
  EXPECT_EQ(f.current.screen, ScreenId{0});
}

TEST(StackSetOperations, InsertUpAndDelete) {
  EXPECT_EQ(insertUp(5, fixture()).current.workspace.stack, stk(5));
  // The new window takes the place of the focus: 2 is pushed to the front of down, while up stays
  // as it was.
  EXPECT_EQ(insertUp(5, fixture(stk(2, {1}, {3}))).current.workspace.stack, stk(5, {1}, {2, 3}));
  auto held = fixture(stk(2), std::nullopt, stk(4));
  // A window held anywhere in the set is not inserted again, even when it is on the hidden "4" and
  // not on the current workspace. This keeps a window from appearing twice; to move one, delete it
  // first.
  EXPECT_EQ(insertUp(4, held), held);
  EXPECT_EQ(insertUp(2, held), held);

  struct Case { W w; std::optional<St> result; };
  // When the focus 2 goes, the next window below, 3, takes over and 1 stays above. Removing a
  // window that is not focused keeps the focus, and the unknown 9 changes nothing.
  for (auto& c : std::vector<Case>{{2, stk(3, {1})}, {1, stk(2, {}, {3})}, {3, stk(2, {1})}, {9, stk(2, {1}, {3})}}) {
    auto s = fixture(stk(2, {1}, {3}));
    s.floating[c.w] = RationalRect{0, 0, 1, 1};
    auto r = delete_(c.w, s);
    EXPECT_EQ(r.current.workspace.stack, c.result) << c.w;
    // delete_ leaves the floating entry in place, so a window taken out and inserted again still
    // has its rectangle.
    EXPECT_EQ(r.floating, s.floating);
  }
  // Removing the last window leaves no stack, since a Stack cannot exist without a focus.
  EXPECT_EQ(delete_(4, held).hidden[0].stack, std::nullopt);
}

TEST(StackSetOperations, Filter) {
  auto st = stk(3, {2, 1}, {4, 5});
  // The inner lambda copies the list because it is returned and used after the parameter of the
  // outer one is gone.
  auto keep = [](std::vector<W> ws) { return [ws](W w) { return std::count(ws.begin(), ws.end(), w) > 0; }; };
  struct Case { std::vector<W> kept; std::optional<St> result; };
  // When the focus 3 is filtered out, the nearest kept window below takes it: {1, 5} gives focus 5
  // with 1 above, and {2, 4} gives 4 with 2 above. With none left below, the nearest above is
  // taken, so {1, 2} gives focus 2. If nothing is kept there is no stack.
  for (auto& c : std::vector<Case>{{{1, 5}, stk(5, {1})},
                                   {{1, 2}, stk(2, {1})},
                                   {{}, std::nullopt},
                                   {{1, 2, 3, 4, 5}, st},
                                   {{2, 4}, stk(4, {2})},
                                   {{3}, stk(3)}})
    EXPECT_EQ(filter(keep(c.kept), st), c.result) << ::testing::PrintToString(c.kept);
}

TEST(StackSetOperations, ShiftMasterAndFocusUp) {
  // The focused window moves to the top and stays focused; the others keep their relative order,
  // so 1 2 3 4 becomes 3 1 2 4. A focus already at the top and an empty workspace are left as they
  // are.
  EXPECT_EQ(shiftMaster(fixture(stk(3, {2, 1}, {4}))).current.workspace.stack, stk(3, {}, {1, 2, 4}));
  EXPECT_EQ(shiftMaster(fixture(stk(1, {}, {2}))), fixture(stk(1, {}, {2})));
  EXPECT_EQ(shiftMaster(fixture()), fixture());

  struct Case { St in, out; };
  // From the top window the focus wraps to the bottom: 1 over 2, 3 becomes focus 3 with up {2, 1}.
  // A single window stays focused.
  for (auto& c : std::vector<Case>{{stk(2, {1}, {3}), stk(1, {}, {2, 3})},
                                   {stk(1, {}, {2, 3}), stk(3, {2, 1})},
                                   {stk(9), stk(9)}})
    EXPECT_EQ(focusUp_(c.in), c.out);
}

// ---- text form -------------------------------------------------------------------

// The elements as the state file gives them.
constexpr Elements elements{TF::stringForm, TF::stringForm, TF::integerForm<W>, Kestil::Core::screenIdForm,
                            Kestil::Core::screenDetailForm};
// The element forms are passed in because StackSet is generic. The same form object prints and
// reads, so both directions agree on how tags, windows and screens look.
const auto setForm = stackSetForm(elements);
const auto wsForm = workspaceForm(elements);
const auto windowStackForm = stackForm(TF::integerForm<W>);
const auto rectReader = TF::readsOf(rationalRectForm);

// prec is the precedence of the surrounding text. At 0 a value stands bare, while the compound
// forms tested here are put in parentheses at 11.
template <class F>
std::string shown(const F& form, const typename F::Value& v, int prec = 0) {
  std::string out;
  form.show(out, prec, v);
  return out;
}

// Returns each reading with the text left after it. The rest is copied into a string of its own,
// so the result can outlive a temporary argument such as expected + "\n".
std::vector<std::pair<Set, std::string>> readSet(std::string_view text, int prec = 0) {
  std::vector<std::pair<Set, std::string>> r;
  for (auto& [v, rest] : setForm.read(prec, text)) r.push_back({v, std::string(rest)});
  return r;
}

// GMP compares rationals on the assumption that they are in lowest terms with a positive
// denominator. Without canonicalize, 2/4 and 1/2 would not be equal.
mpq_class q(long n, long d) {
  mpq_class r(n, d);
  r.canonicalize();
  return r;
}

// The pieces are joined without a separator, so the blanks at their ends belong to the text.
// Fields are separated by a comma and a blank, list elements and the parts of a pair by a comma
// alone, and a negative numerator is enclosed, as in (-1) % 10.
const std::vector<std::string> examplePieces = {
    R"(StackSet {current = Screen {workspace = Workspace {tag = "1", layout = "L", )",
    R"(stack = Just (Stack {focus = 20971523, up = [18874375], down = [23068673]})}, )",
    R"(screen = S 0, screenDetail = SD {screenRect = Rectangle {rect_x = 0, rect_y = 0, )",
    R"(rect_width = 1920, rect_height = 1080}}}, )",
    R"(visible = [Screen {workspace = Workspace {tag = "2", layout = "L", )",
    R"(stack = Just (Stack {focus = 27262978, up = [], down = []})}, )",
    R"(screen = S 1, screenDetail = SD {screenRect = Rectangle {rect_x = 1920, rect_y = 0, )",
    R"(rect_width = 1280, rect_height = 1024}}}], )",
    R"(hidden = [Workspace {tag = "3", layout = "L", stack = Nothing},)",
    R"(Workspace {tag = "4", layout = "L", stack = Just (Stack {focus = 29360133, up = [], down = []})}], )",
    R"(floating = fromList [(27262978,RationalRect (1 % 4) (1 % 4) (1 % 2) (1 % 2)),)",
    R"((29360133,RationalRect ((-1) % 10) (0 % 1) (1 % 2) (3 % 5))]})"};

// The same value as examplePieces spells out; a change to one needs the matching change to the
// other.
Set exampleSet() {
  Set s{{ws("1", stk(20971523, {18874375}, {23068673})), ScreenId{0}, {Rectangle{0, 0, 1920, 1080}}},
        {{ws("2", stk(27262978)), ScreenId{1}, {Rectangle{1920, 0, 1280, 1024}}}},
        {ws("3"), ws("4", stk(29360133))},
        {}};
  s.floating[27262978] = RationalRect{q(1, 4), q(1, 4), q(1, 2), q(1, 2)};
  s.floating[29360133] = RationalRect{q(-1, 10), q(0, 1), q(1, 2), q(3, 5)};
  return s;
}

TEST(StackSetText, WorkedExamplePrintsAndReadsBack) {
  std::string expected;
  for (auto& p : examplePieces) expected += p;
  auto s = exampleSet();
  EXPECT_EQ(shown(setForm, s), expected);
  auto r = readSet(expected);
  // Reading yields a list, so a size of one also shows that the grammar is not ambiguous here.
  // ASSERT is needed because r[0] is used next.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].first, s);
  EXPECT_EQ(r[0].second, "");
  // A trailing line break is left over, so a whole-text reader refuses it.
  auto nl = readSet(expected + "\n");
  ASSERT_EQ(nl.size(), 1u);
  EXPECT_EQ(nl[0].second, "\n");
  EXPECT_FALSE(TF::readWhole(setForm.read(0, expected + "\n")));
  // Enclosed at 11, readable there only in parentheses.
  const std::string at11 = shown(setForm, s, 11);
  EXPECT_EQ(at11, "(" + expected + ")");
  // Printing and reading have different limits for a record: it is printed in parentheses from 11
  // on, yet its bare text is still read at 11 and refused at 12. Forms without field names, such
  // as RationalRect and S, are already refused bare at 11.
  EXPECT_EQ(readSet(expected, 11).size(), 1u);
  EXPECT_TRUE(readSet(expected, 12).empty());
  EXPECT_EQ(readSet(at11, 12).size(), 1u);
}

TEST(StackSetText, SmallForms) {
  // One tag and one screen leave visible, floating and the stack empty, so the empty spelling of
  // each can be checked.
  auto s = new_<Set>("L", {"a"}, {ScreenDetail{}});
  auto text = shown(setForm, s);
  EXPECT_NE(text.find("visible = []"), std::string::npos);
  EXPECT_NE(text.find("floating = fromList []"), std::string::npos);
  EXPECT_NE(text.find("stack = Nothing"), std::string::npos);

  RationalRect whole{0, 0, 1, 1};
  // Whole numbers are still written as ratios, with 1 as the denominator.
  EXPECT_EQ(shown(rationalRectForm, whole), "RationalRect (0 % 1) (0 % 1) (1 % 1) (1 % 1)");
  EXPECT_EQ(shown(rationalRectForm, whole, 11), "(RationalRect (0 % 1) (0 % 1) (1 % 1) (1 % 1))");

  const std::string st10 = shown(windowStackForm, stk(5), 10), st11 = shown(windowStackForm, stk(5), 11);
  EXPECT_EQ(st10, "Stack {focus = 5, up = [], down = []}");
  EXPECT_EQ(st11, "(" + st10 + ")");
}

// Reads text as a value of the reader and tells whether exactly one whole
// reading came out equal to want.
template <class R, class T>
testing::AssertionResult readsAs(const R& reader, std::string_view text, const T& want, int prec = 0) {
  // The list is kept so that the failure message can give its size: 0 means that nothing was read,
  // while a larger number means leftover text or several readings.
  auto rs = reader(prec, text);
  auto whole = TF::readWhole(rs);
  if (!whole) return testing::AssertionFailure() << "no single whole reading of " << text << " (" << rs.size() << " readings)";
  if (!(*whole == want)) return testing::AssertionFailure() << "another value read from " << text;
  return testing::AssertionSuccess();
}

template <class R>
bool refused(const R& reader, std::string_view text, int prec = 0) {
  // True as well when a value was read but text remains. A complete Stack followed by a stray
  // closing parenthesis counts as refused for that reason.
  return !TF::readWhole(reader(prec, text));
}

TEST(StackSetText, ParserAcceptsWhatThePrinterDoesNotWrite) {
  const auto stack = TF::readsOf(windowStackForm);
  auto maybe = [&](int p, TF::Input in) { return TF::readMaybe(p, in, stack); };
  std::optional<St> five = stk(5);
  // Works without parentheses because a record may stand bare as a constructor argument. The
  // printer does write them, as in the next line.
  EXPECT_TRUE(readsAs(maybe, "Just Stack {focus = 5, up = [], down = []}", five));
  EXPECT_TRUE(readsAs(maybe, "Just (Stack {focus = 5, up = [], down = []})", five));
  EXPECT_TRUE(readsAs(maybe, "((Just (((Stack {focus = 5, up = [], down = []})))))", five));
  EXPECT_TRUE(readsAs(stack, "Stack{focus=5,up=[],down=[]}", stk(5)));
  EXPECT_TRUE(readsAs(stack, " \n Stack\t{ focus =\n5 ,up= [ ] , down =[]\r}", stk(5)));
  // Hexadecimal and octal numbers are read, 0x1f as 31 and 0o17 as 15. Negative numbers wrap
  // modulo 2^64, so -1 becomes 18446744073709551615 and the -5 below becomes 18446744073709551611.
  EXPECT_TRUE(readsAs(stack, "Stack {focus = 0x1f, up = [0o17, -1], down = []}",
                      stk(31, {15, 18446744073709551615u})));
  EXPECT_TRUE(readsAs(stack, "Stack {focus = -5, up = [], down = []}", stk(18446744073709551611u)));
  EXPECT_TRUE(readsAs(stack, "Stack {focus = (5), up = [(1),((2))], down = []}", stk(5, {1, 2})));

  RationalRect half{q(1, 2), q(1, 2), q(1, 2), q(1, 2)};
  EXPECT_TRUE(readsAs(rectReader, "RationalRect (1 % 2) (1 % 2) (1 % 2) (1 % 2)", half, 10));
  EXPECT_TRUE(readsAs(rectReader, "(RationalRect (1 % 2) (1 % 2) (1 % 2) (1 % 2))", half, 11));
  // Ratios are reduced on reading: 2 % 4 and -1 % -2 both equal 1/2. In the next check the sign
  // may stand on either part, and 1 % -2 reads as -1/2.
  EXPECT_TRUE(readsAs(rectReader, "RationalRect (2 % 4) ((1) % (2)) (-1 % -2) (1 % 2)", half));
  EXPECT_TRUE(readsAs(rectReader, "RationalRect (1 % -2) (-1 % 2) ((-1) % 2) (0x1 % 0o2)",
                      RationalRect{q(-1, 2), q(-1, 2), q(-1, 2), q(1, 2)}));

  auto floating = [&](int p, TF::Input in) { return TF::readMap(p, in, TF::readWord64, rectReader); };
  std::map<W, RationalRect> one{{5, half}};
  // The key 5 appears twice, and the later rectangle replaces the earlier one.
  EXPECT_TRUE(readsAs(floating,
                      "fromList [(5,RationalRect (0 % 1) (0 % 1) (1 % 1) (1 % 1)),"
                      "(5,RationalRect (1 % 2) (1 % 2) (1 % 2) (1 % 2))]",
                      one));

  const auto ws1 = TF::readsOf(wsForm);
  // A text may also be written as a list of characters, so ['1'] reads as "1".
  EXPECT_TRUE(readsAs(ws1, "Workspace {tag = ['1'], layout = \"L\", stack = Nothing}", ws("1")));
  Ws quoted{"1", "a \"b\" \\c\\", std::nullopt};
  const std::string qtext = shown(wsForm, quoted);
  EXPECT_EQ(qtext, R"(Workspace {tag = "1", layout = "a \"b\" \\c\\", stack = Nothing})");
  EXPECT_TRUE(readsAs(ws1, qtext, quoted));
}

TEST(StackSetText, ParserRefuses) {
  const auto stack = TF::readsOf(windowStackForm);
  auto maybe = [&](int p, TF::Input in) { return TF::readMaybe(p, in, stack); };
  // The field order is fixed, and each field must be there exactly once, with its comma and its
  // equals sign. "focus =-5" is refused although "focus = -5" and "focus=5" are read, so the blank
  // before a minus sign matters. Names are case-sensitive, and 5.0 and 5e2 are not accepted as
  // window numbers.
  for (auto text : {"Stack {focus =-5, up = [], down = []}",
                    "Stack {up = [], focus = 5, down = []}",
                    "Stack {focus = 5, up = [1,2,], down = []}",
                    "Stack {focus = 5, up = [], down = [], down = []}",
                    "Stack {focus = 5, up = []}",
                    "Stack {focus = 5 up = [], down = []}",
                    "Stack {focus = 5, up = [], down = []",
                    "Stack focus = 5, up = [], down = []}",
                    "stack {focus = 5, up = [], down = []}",
                    "Stack {Focus = 5, up = [], down = []}",
                    "Stack {focus 5, up = [], down = []}",
                    "Stack {focus = 5.0, up = [], down = []}",
                    "Stack {focus = 5e2, up = [], down = []}",
                    "((Stack {focus = 5, up = [], down = []})",
                    "Stack {focus = 5, up = [], down = []})"})
    EXPECT_TRUE(refused(stack, text)) << text;
  EXPECT_TRUE(refused(maybe, "Just"));
  EXPECT_TRUE(refused(maybe, "Just Nothing"));
  EXPECT_TRUE(refused(maybe, "Just 5"));
  EXPECT_TRUE(refused(stack, "Stack {focus = 5, up = [], down = []}", 12));
  // Each ratio needs its own parentheses, a plain integer does not stand for one, a zero
  // denominator is refused and all four ratios must be present.
  for (auto text : {"RationalRect 1 % 2 (1 % 2) (1 % 2) (1 % 2)", "RationalRect 0 0 1 1",
                    "RationalRect (1 % 0) (0 % 1) (1 % 1) (1 % 1)", "RationalRect (0 % 1) (0 % 1) (1 % 1)",
                    "RationalRect (0.5 % 1) (0 % 1) (1 % 1) (1 % 1)"})
    EXPECT_TRUE(refused(rectReader, text)) << text;
  EXPECT_TRUE(refused(rectReader, "RationalRect (1 % 2) (1 % 2) (1 % 2) (1 % 2)", 11));
}

TEST(StackSetText, CoreValues) {
  struct Case { Rectangle r; std::string text; };
  // The second row takes the ends of the ranges: the smallest signed 32-bit y and the largest
  // unsigned height. The y value is written as a subtraction because 2147483648 does not fit an
  // int. Negative fields of a record are printed without parentheses.
  for (auto& c : std::vector<Case>{
           {{0, 0, 800, 600}, "Rectangle {rect_x = 0, rect_y = 0, rect_width = 800, rect_height = 600}"},
           {{-5, -2147483647 - 1, 2147483648u, 4294967295u},
            "Rectangle {rect_x = -5, rect_y = -2147483648, rect_width = 2147483648, rect_height = 4294967295}"}}) {
    std::string out;
    Kestil::Core::showsPrec(out, 0, c.r);
    EXPECT_EQ(out, c.text);
    EXPECT_TRUE(readsAs(Kestil::Core::readRectangle, c.text, c.r));
  }
  std::string sd, sd11;
  Kestil::Core::showsPrec(sd, 0, ScreenDetail{{0, 0, 800, 600}});
  Kestil::Core::showsPrec(sd11, 11, ScreenDetail{{0, 0, 800, 600}});
  EXPECT_EQ(sd, "SD {screenRect = Rectangle {rect_x = 0, rect_y = 0, rect_width = 800, rect_height = 600}}");
  EXPECT_EQ(sd11, "(" + sd + ")");
  EXPECT_TRUE(readsAs(Kestil::Core::readScreenDetail, sd, ScreenDetail{{0, 0, 800, 600}}));
  EXPECT_TRUE(readsAs(Kestil::Core::readScreenDetail, sd11, ScreenDetail{{0, 0, 800, 600}}, 11));
  EXPECT_TRUE(refused(Kestil::Core::readScreenDetail, sd, 12));

  struct Id { std::int64_t n; std::string text; };
  // Unlike a record field, a negative constructor argument is printed in parentheses, as in S
  // (-1). The reader also takes the bare "S -1", which is checked after the loop.
  for (auto& c : std::vector<Id>{{0, "S 0"}, {3, "S 3"}, {-1, "S (-1)"}}) {
    std::string out;
    Kestil::Core::showsPrec(out, 0, ScreenId{c.n});
    EXPECT_EQ(out, c.text);
    EXPECT_TRUE(readsAs(Kestil::Core::readScreenId, c.text, ScreenId{c.n}));
    std::string at11;
    Kestil::Core::showsPrec(at11, 11, ScreenId{c.n});
    EXPECT_EQ(at11, "(" + c.text + ")");
  }
  EXPECT_TRUE(readsAs(Kestil::Core::readScreenId, "S -1", ScreenId{-1}));
  EXPECT_TRUE(readsAs(Kestil::Core::readScreenId, "(S 2)", ScreenId{2}, 11));
  EXPECT_TRUE(refused(Kestil::Core::readScreenId, "S 2", 11));
  // Without a blank, S2 is one word and not the constructor followed by a number.
  EXPECT_TRUE(refused(Kestil::Core::readScreenId, "S2"));
  // Each text is tried twice, as a rectangle itself and as the field of an SD record, so an error
  // inside the nested value must make the outer reading fail too.
  for (auto text : {"Rectangle {rect_y = 0, rect_x = 0, rect_width = 1, rect_height = 1}",
                    "Rectangle {rect_x = 0, rect_y = 0, rect_width = 1}", "SD {screenRect = 5}"})
    EXPECT_TRUE(refused(Kestil::Core::readScreenDetail, std::string("SD {screenRect = ") + text + "}") &&
                refused(Kestil::Core::readRectangle, text))
        << text;
}

// ---- round trip of random sets ------------------------------------------------------

class RandomSets {
 public:
  // The same seed gives the same sets on each run with the same standard library. The engine is
  // fixed by the standard, but the distributions are not, so another library may draw other sets.
  explicit RandomSets(unsigned seed) : rng_(seed) {}

  // Builds a set through the public operations: each tag is viewed in turn and given up to four
  // windows, and a random tag is viewed at the end. The order of the draws matters, since an added
  // or removed draw changes the sets that follow.
  Set next() {
    int screens = pick(1, 4);
    // There are at least as many tags as screens, because new_ refuses fewer.
    int tags = screens + pick(0, 5);
    std::vector<std::string> names;
    // The number after the last # differs for each k, so names stay distinct even when text()
    // returns the same or an empty string.
    for (int k = 0; k < tags; ++k) names.push_back(text() + "#" + std::to_string(k));  // distinct
    std::vector<ScreenDetail> ds;
    // The rectangles stay near the ends of the 32-bit ranges, with y at the minimum or one above
    // it and the height at the maximum. The width is a multiple of 4 and can pass the int range; a
    // draw of 1 << 30 wraps to 0.
    for (int k = 0; k < screens; ++k)
      ds.push_back({Rectangle{pick(-3000, 3000), std::numeric_limits<std::int32_t>::min() + pick(0, 1),
                              static_cast<std::uint32_t>(pick(0, 1 << 30)) * 4u, 4294967295u}});
    auto s = new_<Set>(text(), names, ds);
    W w = 1;
    for (int k = 0; k < tags; ++k) {
      s = view(names[k], std::move(s));
      // view made this workspace current, so insertUp adds here. The counter makes the numbers
      // distinct, and the high bits, added about half the time, give values that need the full 64
      // bits.
      for (int n = pick(0, 4); n > 0; --n) s = insertUp(w++ * 7919 + (pick(0, 1) ? 0xFFFFFFFF00000000u : 0), std::move(s));
      if (pick(0, 3) == 0) s = focusWindow(w - 1, std::move(s));
      forEachWorkspace(s, [&](Ws& x) { x.layout = text(); return false; });
    }
    s = view(names[pick(0, tags - 1)], std::move(s));
    // About half of the windows get a floating entry, with fractions that need not describe a
    // sensible area; for the round trip only their exact value counts.
    for (W x : allWindows(s))
      if (pick(0, 1)) s.floating[x] = RationalRect{fraction(), fraction(), fraction(), fraction()};
    return s;
  }

 private:
  // Both ends are included, so an index into a container needs size - 1 as hi.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // The denominator starts at 1 and is not zero. The large factors push some parts beyond 64 bits,
  // which checks that reading and printing keep arbitrary precision, and canonicalize makes the
  // value comparable with the one read back.
  mpq_class fraction() {
    mpz_class num = pick(-1000, 1000), den = pick(1, 1000);
    if (pick(0, 3) == 0) num *= mpz_class("123456789012345678901234567890");
    if (pick(0, 3) == 0) den *= mpz_class("98765432109876543210987");
    mpq_class r(num, den);
    r.canonicalize();
    return r;
  }

  // Every kind of character: controls, quotes, backslashes, DEL, digits and
  // H after escapes, Latin-1, other planes.
  std::string text() {
    // Some neighbours are risky in escaped text: a digit after a numeric escape could be taken as
    // part of it, and H after character 14, whose ASCII name is SO, could be taken as SOH, the
    // name of character 1. The value 0 also checks that a text does not end at a zero byte.
    static const std::vector<char32_t> alphabet = {0, 1, 7, 9, 10, 13, 14, 'H', 27, 31, ' ', '"', '\\', '\'',
                                                   '0', '9', 'a', '~', 127, 128, 160, 233, 0x3000, 0x20AC,
                                                   0xFFFF, 0x1F600, 0x10FFFF};
    std::string r;
    for (int n = pick(0, 8); n > 0; --n) {
      char32_t c = alphabet[pick(0, static_cast<int>(alphabet.size()) - 1)];
      // Encodes the code point as UTF-8 by hand, in one to four bytes. 233 (0xE9) becomes C3 A9,
      // and 0x20AC becomes E2 82 AC: the lead byte holds the top bits and each further byte six
      // more.
      if (c < 0x80) r += static_cast<char>(c);
      else if (c < 0x800) r += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      else if (c < 0x10000)
        r += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
      else
        r += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return r;
  }

  // Shared by all draws, so each call to next continues the sequence and gives another set.
  std::mt19937 rng_;
};

TEST(StackSetText, RandomSetsRoundTrip) {
  RandomSets gen(20261221);
  for (int i = 0; i < 300; ++i) {
    auto s = gen.next();
    auto text = shown(setForm, s);
    // Control characters and anything beyond ASCII must be escaped, so the printed form is plain
    // ASCII on one line. The unsigned type keeps bytes from 128 up from becoming negative where
    // char is signed.
    for (unsigned char c : text) ASSERT_TRUE(c >= 32 && c < 127) << text;
    auto r = readSet(text);
    ASSERT_EQ(r.size(), 1u) << text;
    EXPECT_EQ(r[0].second, "");
    ASSERT_EQ(r[0].first, s) << text;
  }
}

// Random operations keep the invariants: distinct tags, every window once,
// the same screens, floating untouched; and each moves exactly what it says.
TEST(StackSetOperations, RandomSequencesKeepInvariants) {
  RandomSets gen(7);
  std::mt19937 rng(11);
  // Draws from 0 to n - 1. n must not be 0, because n - 1 would wrap around to the largest size_t.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // Sorted, because the operations may reorder the screens but must not lose or add one. tagsOf
  // does the same for tags.
  auto screenIds = [](const Set& s) {
    std::vector<std::int64_t> ids{s.current.screen.value};
    for (auto& v : s.visible) ids.push_back(v.screen.value);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto tagsOf = [](const Set& s) {
    std::vector<std::string> t;
    for (auto& w : workspaces(s)) t.push_back(w.tag);
    std::sort(t.begin(), t.end());
    return t;
  };
  // Collects the windows straight from the stacks instead of through allWindows, which drops
  // repeats and would hide a window held twice.
  auto windowsOf = [](const Set& s) {
    std::vector<W> all;
    for (auto& w : workspaces(s))
      if (w.stack) {
        for (W x : integrate(*w.stack)) all.push_back(x);
      }
    std::sort(all.begin(), all.end());
    return all;
  };
  for (int round = 0; round < 50; ++round) {
    auto s = gen.next();
    auto ids = screenIds(s);
    auto tags = tagsOf(s);
    for (int step = 0; step < 40; ++step) {
      // A full copy, since s is moved into the operation below and the checks still need the
      // earlier state.
      auto before = s;
      auto all = windowsOf(s);
      auto tag = tags[pick(tags.size())];
      // About one time in five the window is 424242, a number the generator does not produce, so
      // unknown windows are tried as well. Once inserted, it can be among the held ones in later
      // steps. The test for empty comes first so that pick is not called with 0.
      W w = all.empty() || pick(5) == 0 ? W{424242} : all[pick(all.size())];
      switch (pick(7)) {
        case 0: s = view(tag, std::move(s)); break;
        case 1: s = greedyView(tag, std::move(s)); break;
        case 2:
          s = focusWindow(w, std::move(s));
          // An unknown window has no expected focus here; the general checks after the switch
          // still apply to it.
          if (findTag(w, before)) {
            ASSERT_TRUE(s.current.workspace.stack);
            EXPECT_EQ(s.current.workspace.stack->focus, w);
            EXPECT_EQ(s.current.workspace.tag, findTag(w, before));
          }
          break;
        case 3:
          s = shiftWin(tag, w, std::move(s));
          if (findTag(w, before)) {
            EXPECT_EQ(findTag(w, s), tag);
          }
          // Shifting a window may reorder the other workspaces, but the one in view must remain
          // the same.
          EXPECT_EQ(s.current.workspace.tag, before.current.workspace.tag);
          break;
        // The deletion has to come first: insertUp leaves a window that is already held where it
        // is. Together they move w to the current workspace.
        case 4: s = insertUp(w, delete_(w, std::move(s))); break;
        case 5: s = shiftMaster(std::move(s)); break;
        case 6: {
          // Done in two steps, unlike case 4, so that the set without w can be checked in between.
          s = delete_(w, std::move(s));
          EXPECT_FALSE(findTag(w, s));
          s = insertUp(w, std::move(s));
          EXPECT_EQ(s.current.workspace.stack->focus, w);
          break;
        }
      }
      EXPECT_EQ(screenIds(s), ids);
      EXPECT_EQ(tagsOf(s), tags);
      auto after = windowsOf(s);
      // windowsOf returns a sorted list, so a window held twice would show as two equal
      // neighbours.
      EXPECT_TRUE(std::adjacent_find(after.begin(), after.end()) == after.end());
      // Only a window new to the set may join it (insertUp adds it).
      auto expected = all;
      auto has = [](const std::vector<W>& ws, W x) { return std::find(ws.begin(), ws.end(), x) != ws.end(); };
      // Only cases 4 and 6 insert, so w joins the expected list when it was unknown before and is
      // held now. A window lost by an operation still fails the comparison, because the earlier
      // windows stay in expected.
      if (!has(all, w) && has(after, w)) expected.push_back(w);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(after, expected);
      // Holds after deletions too, since delete_ does not touch the floating entries.
      EXPECT_EQ(s.floating, before.floating);
    }
  }
}

}  // namespace

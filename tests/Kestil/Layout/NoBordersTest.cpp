/*
 * Checks which windows lose their border, and what is sent to bring that about. The policy tests
 * call hiddens and its list helpers on hand-made window sets. The message tests show how the two
 * override lists change, and the pass tests feed these lists and the policy through redoLayout,
 * where currentHidden links one pass to the next: a window that drops out of it gets its width
 * back. Requests are caught by a replaced hook, so no X server is needed. The last test covers the
 * text form in which this record is saved and read back.
 */
#include "Kestil/Layout/NoBorders.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "support/FullLayout.hpp"
#include "support/Sets.hpp"
#include "support/Records.hpp"

using namespace Kestil::Core;
using namespace Kestil::Layout::NoBorders;
using Kestil::Layout::LayoutModifier::ModifiedLayout;
using Kestil::Test::q;
namespace TF = Kestil::TextForm;
namespace SS = Kestil::StackSet;

namespace {

using Windows = std::vector<Window>;

Ambiguity policy(Ambiguity::Kind k) {
  Ambiguity a;
  a.kind = k;
  return a;
}

// The first window gets the focus, the rest follow below it and nothing is above. ws must not be
// empty, which is why windowSet skips empty lists.
SS::Stack<Window> stackOf(const Windows& ws) { return {ws.front(), {}, {ws.begin() + 1, ws.end()}}; }

// Screens with these rectangles showing these windows (first focused),
// and floating windows by (window, fractions).
WindowStackSet windowSet(const std::vector<Rectangle>& screens, const std::vector<Windows>& shown,
                         const std::vector<std::pair<Window, SS::RationalRect>>& floating = {}) {
  WindowStackSet s = Kestil::Test::screens(screens);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].empty()) continue;
    // Entry 0 goes to the current screen and entry i to visible[i - 1], so shown must not have
    // more entries than screens.
    auto& w = i == 0 ? s.current.workspace : s.visible[i - 1].workspace;
    w.stack = stackOf(shown[i]);
  }
  for (const auto& [w, r] : floating) s.floating[w] = r;
  return s;
}

const Rectangle screenA{0, 0, 1024, 768};
const Rectangle screenB{1024, 0, 1024, 768};
const SS::RationalRect whole{q(0, 1), q(0, 1), q(1, 1), q(1, 1)};

// Each case calls hiddens once and compares the list exactly, with its order and duplicates. The
// screen rectangle comes from the window set, while layoutRect is the part given to the layout;
// the two differ in the cases that use half.
TEST(NoBordersPolicy, Hiddens) {
  struct Case {
    const char* name;
    Ambiguity p;
    WindowStackSet ws;
    Rectangle layoutRect;
    std::optional<SS::Stack<Window>> stack;
    WindowRects rects;
    Windows out;
  };
  const Rectangle half{0, 0, 512, 768};
  // On a screen 1024 wide, 1023/1024 gives 1023 pixels, one too few to cover it.
  const SS::RationalRect short1{q(0, 1), q(0, 1), q(1023, 1024), q(1, 1)};
  // Starts a tenth before the screen and is 12/10 long, so it ends at 11/10 and sticks out on each
  // side. Covering the screen is enough; an exact match is not needed.
  const SS::RationalRect beyond{q(-1, 10), q(-1, 10), q(12, 10), q(12, 10)};
  const auto Screen = policy(Ambiguity::Screen);
  const auto OnlyScreenFloat = policy(Ambiguity::OnlyScreenFloat);
  // Screen counts laid out entries that belong to the stack: window 9 outside it does no harm, but
  // window 1 listed twice makes two entries and hides nothing. Floats come out last first, 5 and 6
  // as {6, 5}. For the cases marked "below", a later stack window is lower: with {6, 7} the
  // whole-screen float 7 shows beside 6, so nothing is hidden, while with {7, 6} the lowest float
  // 6 is taken. A tiled window from 500 to 600 also shows beyond half, which ends at 512.
  const std::vector<Case> cases{
      {"floating window over the screen, nothing tiled", OnlyScreenFloat, windowSet({screenA}, {{5}}, {{5, whole}}),
       screenA, std::nullopt, {}, {5}},
      {"no stack, no candidate", Screen, windowSet({screenA}, {{1}}), screenA, std::nullopt, {{1, screenA}}, {}},
      {"one stack window and another", Screen, windowSet({screenA}, {{1}}), screenA, stackOf({1}),
       {{1, screenA}, {9, screenA}}, {1}},
      {"the stack window listed twice", Screen, windowSet({screenA}, {{1}}), screenA, stackOf({1}),
       {{1, screenA}, {1, screenA}}, {}},
      {"Never, two screens", policy(Ambiguity::Never), windowSet({screenA, screenB}, {{1}, {}}), screenA,
       stackOf({1}), {{1, screenA}}, {}},
      {"Never, the other screen has no width", policy(Ambiguity::Never),
       windowSet({screenA, {1024, 0, 0, 768}}, {{1}, {}}), screenA, stackOf({1}), {{1, screenA}}, {1}},
      {"EmptyScreen, the other screen empty", policy(Ambiguity::EmptyScreen),
       windowSet({screenA, screenB}, {{1}, {}}), screenA, stackOf({1}), {{1, screenA}}, {1}},
      {"EmptyScreen, both screens used", policy(Ambiguity::EmptyScreen), windowSet({screenA, screenB}, {{1}, {2}}),
       screenA, stackOf({1}), {{1, screenA}}, {}},
      {"OtherIndicated, one of two laid out", policy(Ambiguity::OtherIndicated), windowSet({screenA}, {{1, 2}}),
       screenA, stackOf({1}), {{1, screenA}}, {1}},
      {"OtherIndicated, one window only", policy(Ambiguity::OtherIndicated), windowSet({screenA}, {{1}}), screenA,
       stackOf({1}), {{1, screenA}}, {1}},
      {"OtherIndicated, two screens of one window", policy(Ambiguity::OtherIndicated),
       windowSet({screenA, screenB}, {{1}, {2}}), screenA, stackOf({1}), {{1, screenA}}, {}},
      {"OnlyScreenFloat takes no tiled window", OnlyScreenFloat, windowSet({screenA}, {{1}}), screenA, stackOf({1}),
       {{1, screenA}}, {}},
      {"a float beyond the screen", OnlyScreenFloat, windowSet({screenA}, {{1, 5}}, {{5, beyond}}), screenA,
       stackOf({1}), {{1, screenA}}, {5}},
      {"a float one pixel short", OnlyScreenFloat, windowSet({screenA}, {{1, 5}}, {{5, short1}}), screenA,
       stackOf({1}), {{1, screenA}}, {}},
      {"floats of the last window first", policy(Ambiguity::OnlyFloat),
       windowSet({screenA}, {{1, 5, 6}}, {{5, short1}, {6, whole}}), screenA, stackOf({1}), {{1, screenA}}, {6, 5}},
      {"no screen holds the layout rectangle", policy(Ambiguity::OnlyFloat),
       windowSet({screenA}, {{5}}, {{5, whole}}), {-1, 0, 10, 10}, std::nullopt, {}, {}},
      {"only the float on the layout rectangle", policy(Ambiguity::OnlyLayoutFloat),
       windowSet({screenA}, {{5, 6}}, {{5, whole}, {6, {q(0, 1), q(0, 1), q(1, 2), q(1, 1)}}}), half, std::nullopt,
       {}, {6}},
      {"below: layout is the screen", policy(Ambiguity::OnlyLayoutFloatBelow),
       windowSet({screenA}, {{1, 5}}, {{5, whole}}), screenA, stackOf({1}), {{1, screenA}}, {5}},
      {"below: a tiled window shows in the strip", policy(Ambiguity::OnlyLayoutFloatBelow),
       windowSet({screenA}, {{1, 6}}, {{6, {q(0, 1), q(0, 1), q(1, 2), q(1, 1)}}}), half, stackOf({1}),
       {{1, {500, 0, 100, 100}}}, {}},
      {"below: a lower float shows in the strip", policy(Ambiguity::OnlyLayoutFloatBelow),
       windowSet({screenA}, {{6, 7}}, {{6, {q(0, 1), q(0, 1), q(1, 2), q(1, 1)}}, {7, whole}}), half, std::nullopt,
       {}, {}},
      {"below: the lowest float is taken", policy(Ambiguity::OnlyLayoutFloatBelow),
       windowSet({screenA}, {{7, 6}}, {{6, {q(0, 1), q(0, 1), q(1, 2), q(1, 1)}}, {7, whole}}), half, std::nullopt,
       {}, {6}},
      {"the candidate that is also a covering float is listed twice", Screen,
       windowSet({screenA}, {{1}}, {{1, whole}}), screenA, stackOf({1}), {{1, screenA}}, {1, 1}},
      {"Difference [w, w] minus [w]", Ambiguity::combine(With::Difference, Screen, OnlyScreenFloat),
       windowSet({screenA}, {{1}}, {{1, whole}}), screenA, stackOf({1}), {{1, screenA}}, {1}},
      {"Intersection with an empty first", Ambiguity::combine(With::Intersection, OnlyScreenFloat, Screen),
       windowSet({screenA}, {{1}}), screenA, stackOf({1}), {{1, screenA}}, {}},
      {"Union keeps the first whole", Ambiguity::combine(With::Union, Screen, policy(Ambiguity::OnlyFloat)),
       windowSet({screenA}, {{1, 5}}, {{1, whole}, {5, short1}}), screenA, stackOf({1}), {{1, screenA}}, {1, 1, 5}},
  };
  // The name is printed on a mismatch, and EXPECT lets the remaining cases run.
  for (const Case& c : cases) EXPECT_EQ(hiddens(c.p, c.ws, c.layoutRect, c.stack, c.rects), c.out) << c.name;
}

// The lists may hold a window twice, and the helpers treat that differently from sets. Minus takes
// out one occurrence for each entry on the right, so {1, 2, 1, 3} less {1, 3, 4} leaves {2, 1}.
// Plus keeps the left list as it is and adds each new window once. Common keeps every left entry
// found on the right, duplicates included.
TEST(NoBordersPolicy, ListRules) {
  EXPECT_EQ(listMinus({7, 7}, {7}), (Windows{7}));
  EXPECT_EQ(listMinus({1, 2, 1, 3}, {1, 3, 4}), (Windows{2, 1}));
  EXPECT_EQ(listPlus({}, {7, 7}), (Windows{7}));
  EXPECT_EQ(listPlus({2, 2}, {3, 2, 3, 1}), (Windows{2, 2, 3, 1}));
  EXPECT_EQ(listCommon({1, 2, 1}, {1}), (Windows{1, 1}));
  EXPECT_EQ(listCommon({}, {1}), Windows{});
}

// An answer means the lists changed; no answer means the message was of no concern or would have
// changed nothing. pureMess leaves b as it is, so each case starts from window 1 in the first list
// and window 2 in the second.
TEST(NoBordersMessages, Rules) {
  ConfigurableBorder b = configurableBorder(policy(Ambiguity::OnlyScreenFloat));
  b.alwaysHidden = {1};
  b.neverHidden = {2};
  auto clear = [](Window w) { return SomeMessage(BorderMessage{BorderMessage::ClearBorderOverride{w}}); };
  // The event is zeroed and just the type and the window are filled in; window 1 is used because
  // it is in a list, so its removal can be seen.
  XEvent destroy{};
  destroy.type = DestroyNotify;
  destroy.xdestroywindow.window = 1;
  struct Case {
    const char* name;
    SomeMessage m;
    std::optional<std::pair<Windows, Windows>> lists;  // always, never
  };
  // A new window goes to the front, as in {3, 1}. Asking for a border on window 1 adds it to the
  // second list without taking it out of the first, so a window can be in both at once.
  const std::vector<Case> cases{
      {"HasBorder false, new", hasBorder(false, 3), std::pair{Windows{3, 1}, Windows{2}}},
      {"HasBorder false, known", hasBorder(false, 1), std::nullopt},
      {"HasBorder true, new", hasBorder(true, 1), std::pair{Windows{1}, Windows{1, 2}}},
      {"HasBorder true, known", hasBorder(true, 2), std::nullopt},
      {"clear from always", clear(1), std::pair{Windows{}, Windows{2}}},
      {"clear from never", clear(2), std::pair{Windows{1}, Windows{}}},
      {"clear unknown", clear(9), std::nullopt},
      {"a destroyed window leaves the lists", eventMessage(destroy), std::pair{Windows{}, Windows{2}}},
      {"another message", SomeMessage(LayoutMessages{LayoutMessages::Hide}), std::nullopt},
  };
  for (const Case& c : cases) {
    auto n = b.pureMess(c.m);
    // Checked with ASSERT because the lists are read through c.lists below, which must hold a
    // value whenever n does.
    ASSERT_EQ(n.has_value(), c.lists.has_value()) << c.name;
    if (!n) continue;
    EXPECT_EQ(n->alwaysHidden, c.lists->first) << c.name;
    EXPECT_EQ(n->neverHidden, c.lists->second) << c.name;
  }
  // Both lists: clearing takes it out of both.
  b.neverHidden = {1, 2};
  EXPECT_EQ(b.pureMess(clear(1))->neverHidden, (Windows{2}));
}

// Runs single layout passes with the border request replaced by a recorder. The caller carries the
// returned modifier into the next pass, as currentHidden in it tells which widths have to be
// restored.
struct NoBordersPass : testing::Test {
  XConf conf;
  XState state{windowSet({screenA}, {{1, 2}}), {}, {}, {}, {}, 0};
  // Built from conf and state, so it has to be declared after them. Later changes to either are
  // seen through it, which the tests rely on when they alter state between passes.
  X x{conf, state};
  std::vector<std::pair<Window, Dimension>> sent;
  SetBorderWidth saved;

  void SetUp() override {
    auto c = Kestil::Test::configWith(Layout(nullptr, {}), {});
    // The width a window gets back when its border is no longer hidden; it is the 2 in the
    // expected requests.
    c.borderThickness = 2;
    conf.activeConfig = std::make_shared<XConfig<Layout>>(std::move(c));
    // The hook is shared by the whole process and the replacement captures this fixture. TearDown
    // must put the saved one back, or a later request would write into a destroyed object.
    saved = borderWidthRequest();
    borderWidthRequest() = [this](X&, Window w, Dimension d) { sent.emplace_back(w, d); };
  }
  void TearDown() override { borderWidthRequest() = saved; }

  ConfigurableBorder pass(const ConfigurableBorder& b, const WindowRects& rects) {
    // Cleared first, so that sent holds the requests of this pass alone.
    sent.clear();
    auto [out, next] = b.redoLayout(x, screenA, stackOf({1, 2}), rects);
    EXPECT_EQ(out, rects) << "rectangles pass unchanged";
    EXPECT_TRUE(next.has_value()) << "every pass answers";
    return *next;
  }
};

TEST_F(NoBordersPass, RequestsAndTheHiddenList) {
  using Sent = std::vector<std::pair<Window, Dimension>>;
  const WindowRects two{{1, {0, 0, 512, 768}}, {2, {512, 0, 512, 768}}};
  ConfigurableBorder b = configurableBorder(policy(Ambiguity::OnlyScreenFloat));
  b = pass(b, two);
  EXPECT_TRUE(sent.empty()) << "nothing to hide, nothing sent";
  EXPECT_TRUE(b.currentHidden.empty());

  // Adds window 2 to alwaysHidden. The policy itself picks nothing here, since neither window
  // floats, so the request below comes from the override list.
  b = *b.pureMess(hasBorder(false, 2));
  b = pass(b, two);
  EXPECT_EQ(sent, (Sent{{2, 0}}));
  EXPECT_EQ(b.currentHidden, (Windows{2}));
  b = pass(b, two);
  EXPECT_EQ(sent, (Sent{{2, 0}})) << "width 0 goes out on every pass";

  // Window 2 is now in both lists and neverHidden wins. As it was hidden by the pass before, it
  // gets width 2 once; the next pass finds it gone from currentHidden and sends nothing.
  b = *b.pureMess(hasBorder(true, 2));
  b = pass(b, two);
  EXPECT_EQ(sent, (Sent{{2, 2}})) << "in both lists: restored once";
  EXPECT_TRUE(b.currentHidden.empty());
  b = pass(b, two);
  EXPECT_TRUE(sent.empty());

  // A rule for a window of a hidden workspace does not reach it: hiding
  // that workspace gave its border back.
  b = *b.pureMess(hasBorder(false, 9));
  state.stackSet.mut().hidden.push_back({"2", Layout(nullptr, {}), stackOf({9})});
  // Set by hand, as if an earlier pass had hidden window 9 while its workspace was shown. The pass
  // then restores it, although alwaysHidden still names it.
  b.currentHidden = {9};
  b = pass(b, two);
  EXPECT_EQ(sent, (Sent{{9, 2}}));
  EXPECT_TRUE(b.currentHidden.empty());

  // A policy result holding a window twice: one request, one entry.
  ConfigurableBorder s = configurableBorder(policy(Ambiguity::Screen));
  // Window 1 is both the lone tiled candidate and a float over the screen, so the policy yields
  // {1, 1}. redoLayout is called directly because pass would use the stack {1, 2}.
  state.stackSet = windowSet({screenA}, {{1}}, {{1, whole}});
  sent.clear();
  auto [out, next] = s.redoLayout(x, screenA, stackOf({1}), {{1, screenA}});
  EXPECT_EQ(sent, (Sent{{1, 0}}));
  EXPECT_EQ(next->currentHidden, (Windows{1}));
}

// A null answer means the layout is kept as it was, so currentHidden still names windows whose
// borders were just restored. That is why the second message sends the same two requests again,
// and why the printed text still shows [1,2].
TEST_F(NoBordersPass, HideGivesBordersBackAndKeepsTheRecord) {
  ConfigurableBorder b = configurableBorder(policy(Ambiguity::OnlyScreenFloat));
  b.alwaysHidden = {1, 2};
  b = pass(b, {{1, screenA}, {2, screenA}});
  const ModifiedLayout<ConfigurableBorder, Kestil::Test::Full> l(b, Kestil::Test::Full());
  for (auto m : {LayoutMessages::Hide, LayoutMessages::ReleaseResources}) {
    sent.clear();
    EXPECT_EQ(l.handleMessage(x, SomeMessage(LayoutMessages{m})), nullptr);
    EXPECT_EQ(sent, (std::vector<std::pair<Window, Dimension>>{{1, 2}, {2, 2}}));
  }
  std::string text;
  l.showsPrec(text, 0);
  EXPECT_EQ(text,
            "ModifiedLayout (ConfigurableBorder {_generateHidden = OnlyScreenFloat, alwaysHidden = [1,2], "
            "neverHidden = [], currentHidden = [1,2]}) Full");
}

TEST(NoBordersText, Forms) {
  const ConfigurableBorder start = configurableBorder(policy(Ambiguity::OnlyScreenFloat));
  const std::string at0 =
      "ConfigurableBorder {_generateHidden = OnlyScreenFloat, alwaysHidden = [], neverHidden = [], currentHidden = []}";
  std::string s0, s11;
  start.showsPrec(s0, 0);
  start.showsPrec(s11, 11);
  EXPECT_EQ(s0, at0);
  EXPECT_EQ(s11, "(" + at0 + ")");
  // The record form reads without parentheses even at precedence 11, although printing at 11 adds
  // them. A Combine is stricter: the check further down finds no reading for it at 11 without
  // parentheses.
  for (int prec : {0, 11}) {
    auto rs = ConfigurableBorder::readsPrec(prec, at0);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].first, start);
  }

  const Ambiguity nested = Ambiguity::combine(
      With::Union, Ambiguity::combine(With::Intersection, policy(Ambiguity::Never), policy(Ambiguity::Screen)),
      policy(Ambiguity::OnlyFloat));
  std::string p0, p11;
  showsPrec(p0, 0, nested);
  showsPrec(p11, 11, nested);
  EXPECT_EQ(p0, "Combine Union (Combine Intersection Never Screen) OnlyFloat");
  EXPECT_EQ(p11, "(" + p0 + ")");
  ConfigurableBorder full = configurableBorder(nested);
  // 2^64 - 1 and 2^63 do not fit a signed 64-bit number, so a signed conversion in printing or
  // reading would show here.
  full.alwaysHidden = {18446744073709551615u, 9223372036854775808u};
  full.currentHidden = {4194311, 3};
  std::string printed;
  full.showsPrec(printed, 0);
  EXPECT_EQ(printed,
            "ConfigurableBorder {_generateHidden = Combine Union (Combine Intersection Never Screen) OnlyFloat, "
            "alwaysHidden = [18446744073709551615,9223372036854775808], neverHidden = [], currentHidden = [4194311,3]}");
  EXPECT_EQ(TF::readWholeText(printed, ConfigurableBorder::readsPrec), full);

  struct Case {
    const char* text;
    std::optional<Ambiguity> value;
  };
  // An inner Combine needs parentheses, as each operand is read as a single argument; surplus
  // parentheses around any part are accepted. Unknown words and a wrong case in the first letter
  // give no value.
  const std::vector<Case> cases{
      {"Combine Union Combine Intersection Never Screen OnlyFloat", std::nullopt},
      {"Combine (Union) ((Combine Intersection Never Screen)) OnlyFloat", nested},
      {"OnlyLayoutFloatBelow", policy(Ambiguity::OnlyLayoutFloatBelow)},
      {"Screen", policy(Ambiguity::Screen)},
      {"(((Never)))", policy(Ambiguity::Never)},
      {"Combine Both Never Screen", std::nullopt},
      {"onlyFloat", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TF::readWholeText(c.text, readAmbiguity), c.value) << c.text;
  EXPECT_TRUE(readAmbiguity(11, "Combine Union Never Screen").empty());

  // In turn: fields out of order, a field missing, a comma after the last field, and a field name
  // without its leading underscore. The reader takes the fields in the printed order and under
  // their exact names.
  for (const char* bad : {
           "ConfigurableBorder {alwaysHidden = [], _generateHidden = OnlyScreenFloat, neverHidden = [], currentHidden = []}",
           "ConfigurableBorder {_generateHidden = OnlyScreenFloat, alwaysHidden = [], neverHidden = []}",
           "ConfigurableBorder {_generateHidden = OnlyScreenFloat, alwaysHidden = [], neverHidden = [], currentHidden = [],}",
           "ConfigurableBorder {generateHidden = OnlyScreenFloat, alwaysHidden = [], neverHidden = [], currentHidden = []}",
       })
    EXPECT_FALSE(TF::readWholeText(bad, ConfigurableBorder::readsPrec).has_value()) << bad;
}

}  // namespace

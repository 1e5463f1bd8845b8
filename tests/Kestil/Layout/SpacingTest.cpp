#include "Kestil/Layout/Spacing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kestil/Layout/ToggleLayouts.hpp"
#include "Kestil/Layout/WindowArranger.hpp"
#include "support/Sets.hpp"

using namespace Kestil::Core;
using namespace Kestil::Layout::Spacing;
using Kestil::Layout::LayoutModifier::ModifiedLayout;
namespace TF = Kestil::TextForm;
namespace SS = Kestil::StackSet;

namespace {

// For values that no built-in integer type can hold, given as a string because a C++ literal of
// that size does not compile.
mpz_class big(const char* digits) { return mpz_class(digits); }

// The usual starting point: smart mode off, both gaps 10 on each side and both switched on. It is
// constant, so the tests change copies.
const Spacing configured = spacingRaw(false, uniformBorder(10), true, uniformBorder(10), true);

// Lays out the windows it is told to, at given rectangles; records the
// rectangle it was given.
class Given : public LayoutClass {
 public:
  explicit Given(WindowRects rs) : rects(std::move(rs)) {}
  void showsPrec(std::string& out, int) const override { out += "Given"; }
  TypeId typeId() const override { return {"Kestil.Test", "Given"}; }
  LayoutResult runLayout(X&, const std::string&, const std::optional<SS::Stack<Window>>&,
                         const Rectangle& r) const override {
    *seen = r;
    return {rects, nullptr};
  }
  LayoutPtr handleMessage(X&, const SomeMessage& m) const override {
    // Shared between copies in the same way, so it counts messages that reached the wrapped copy.
    ++*messages;
    (void)m;
    return nullptr;
  }
  std::string description() const override { return "BSP"; }
  // The text holds no rectangles, so a layout read back has none to hand out.
  static TF::Readings<Given> readsPrec(int, TF::Input in) {
    if (auto r = TF::ident(in, "Given")) return {{Given({}), *r}};
    return {};
  }
  WindowRects rects;
  std::shared_ptr<Rectangle> seen = std::make_shared<Rectangle>();
  std::shared_ptr<int> messages = std::make_shared<int>(0);
};

struct SpacingTest : testing::Test {
  XConf conf;
  XState state{Kestil::Test::screens({{0, 0, 1920, 1080}}), {}, {}, {}, {}, 0};
  X x{conf, state};

  // Runs s around Given(rects) with windows `stack` (the first focused).
  std::pair<WindowRects, Rectangle> run(const Spacing& s, const Rectangle& r, const WindowRects& rects,
                                        const std::vector<Window>& stack) {
    Given g(rects);
    ModifiedLayout<Spacing, Given> l(s, g);
    std::optional<SS::Stack<Window>> st;
    // An empty list becomes no stack at all, since a stack needs a focused window.
    if (!stack.empty()) st = SS::Stack<Window>{stack[0], {}, {stack.begin() + 1, stack.end()}};
    LayoutResult res = l.runLayout(x, "1", st, r);
    // Returns the rectangles after the modifier, together with the one the inner layout was given.
    return {res.rects, *g.seen};
  }
};

TEST(SpacingArithmetic, ScreenGapRectangle) {
  struct Case {
    Border b;
    Rectangle in, out;
  };
  const mpz_class tenTo30 = big("1000000000000000000000000000000");
  // Border sides are in the order top, bottom, right, left. The first case gives x = 40, y = 10,
  // width 1920 - 40 - 30 = 1850 and height 1080 - 10 - 20 = 1050. Negative sides act as 0. If too
  // little would remain, the sides share what is left over 2 pixels in proportion, rounded down:
  // 60 and 60 on width 100 share 98 as 49 each, while 3 and 7 on width 5 share 3 as 0 and 2,
  // leaving 3. Lengths of 2 or less stay untouched.
  const std::vector<Case> cases{
      {{10, 20, 30, 40}, {0, 0, 1920, 1080}, {40, 10, 1850, 1050}},
      {{-5, 0, 0, 0}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {{-tenTo30, 0, 0, 0}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {{0, 0, 0, tenTo30}, {0, 0, 100, 50}, {98, 0, 2, 50}},
      {{0, 0, 60, 60}, {0, 0, 100, 50}, {49, 0, 2, 50}},
      {{0, 0, 3000, 0}, {5, 0, 1920, 50}, {5, 0, 2, 50}},
      {{0, 0, 3, 7}, {0, 0, 5, 50}, {2, 0, 3, 50}},
      {{100, 100, 100, 100}, {7, 8, 2, 1}, {7, 8, 2, 1}},
      {{100, 100, 100, 100}, {7, 8, 0, 2}, {7, 8, 0, 2}},
      {{0, 0, 0, 0}, {-3, 4, 10, 10}, {-3, 4, 10, 10}},
      {{10, 0, 0, 0}, {0, 0, 1920, 1080}, {0, 10, 1920, 1070}},
  };
  for (const Case& c : cases) EXPECT_EQ(screenGapRectangle(c.b, c.in), c.out) << c.b.top << " " << c.b.left;
}

TEST(SpacingArithmetic, ClampAndStackWindows) {
  const mpz_class huge = big("100000000000000000000000");
  EXPECT_EQ(clampBorderSide(-1), 0);
  EXPECT_EQ(clampBorderSide(0), 0);
  EXPECT_EQ(clampBorderSide(7), 7);
  EXPECT_EQ(clampBorderSide(-huge), 0);
  // There is a lower limit but no upper one; a side that is too large is dealt with later, when
  // the size of the rectangle is known.
  EXPECT_EQ(clampBorderSide(huge), huge);
  EXPECT_EQ(nonNegativeBorder({-1, 2, -huge, huge}), (Border{0, 2, 0, huge}));
  EXPECT_TRUE(stackWindows(std::nullopt).empty());
  // up = [a, b] with a nearest, focus c, down [d].
  EXPECT_EQ(stackWindows(SS::Stack<Window>{3, {1, 2}, {4}}), (std::vector<Window>{2, 1, 3, 4}));
}

// In each case, given is what the inner layout must receive after the screen gap, and out is what
// must come back after the window gap or the smart adjustment. Windows outside the stack get no
// window gap.
TEST_F(SpacingTest, LayoutRuns) {
  struct Case {
    const char* name;
    Spacing s;
    Rectangle screen;
    WindowRects inner;
    std::vector<Window> stack;
    Rectangle given;
    WindowRects out;
  };
  Spacing smart = configured;
  smart.smartBorder = true;
  // Copied from smart, not from configured. With a single window, smart mode leaves out the window
  // gap, and with the screen gap off there is nothing to grow back, so the rectangle comes out
  // unchanged.
  Spacing noScreen = smart;
  noScreen.screenBorderEnabled = false;
  Spacing noWindow = smart;
  noWindow.windowBorderEnabled = false;
  Spacing negative = configured;
  // The screen's top side counts as 0, so the inner layout gets y = 0 and height 1080 - 10 = 1070.
  // The window's left side does too, so x stays 0 and the width loses just the 10 on the right:
  // 100 becomes 90.
  negative.screenBorder.top = -5;
  negative.windowBorder.left = -5;
  const Rectangle full{0, 0, 1920, 1080};
  // Smart mode applies when at most one listed rectangle belongs to a stack window, a duplicate
  // counting twice. The lone window then grows by the screen gap, and others move by it towards
  // the nearer edge: on 1000x800, {600, 100, 100, 50} has its centre at 650,125, so it goes 10
  // right and 10 up to {610, 90}. A centre at exactly 500 does not move sideways. In the tiny
  // window, 13 spare pixels are shared as 6 and 6, leaving 3.
  const std::vector<Case> cases{
      {"one window", configured, full, {{1, {10, 10, 1900, 1060}}}, {1}, {10, 10, 1900, 1060}, {{1, {20, 20, 1880, 1040}}}},
      {"two windows 20 apart", configured, full, {{1, {10, 10, 950, 1060}}, {2, {960, 10, 950, 1060}}}, {1, 2},
       {10, 10, 1900, 1060}, {{1, {20, 20, 930, 1040}}, {2, {970, 20, 930, 1040}}}},
      {"tiny window", configured, full, {{1, {0, 0, 15, 15}}, {2, {100, 0, 2, 1}}}, {1, 2}, {10, 10, 1900, 1060},
       {{1, {6, 6, 3, 3}}, {2, {100, 0, 2, 1}}}},
      {"not in the stack keeps its rectangle", configured, full, {{1, {10, 10, 100, 100}}, {9, {50, 50, 100, 100}}},
       {1, 2}, {10, 10, 1900, 1060}, {{1, {20, 20, 80, 80}}, {9, {50, 50, 100, 100}}}},
      {"negative sides act as 0", negative, full, {{1, {0, 0, 100, 100}}, {2, {0, 0, 100, 100}}}, {1, 2},
       {10, 0, 1900, 1070}, {{1, {0, 10, 90, 80}}, {2, {0, 10, 90, 80}}}},
      {"smart: the lone window grows back", smart, full, {{1, {10, 10, 1900, 1060}}}, {1}, {10, 10, 1900, 1060},
       {{1, {0, 0, 1920, 1080}}}},
      {"smart: others move to the nearer edges", smart, {0, 0, 1000, 800},
       {{1, {10, 10, 980, 780}}, {9, {600, 100, 100, 50}}}, {1}, {10, 10, 980, 780},
       {{1, {0, 0, 1000, 800}}, {9, {610, 90, 100, 50}}}},
      {"smart: no stack window, a centred one stays", smart, {0, 0, 1000, 800},
       {{8, {450, 100, 100, 50}}, {9, {100, 700, 50, 50}}}, {1}, {10, 10, 980, 780},
       {{8, {450, 90, 100, 50}}, {9, {90, 710, 50, 50}}}},
      {"smart with two stack windows is not smart", smart, full,
       {{1, {10, 10, 950, 1060}}, {2, {960, 10, 950, 1060}}, {9, {0, 0, 10, 10}}}, {1, 2}, {10, 10, 1900, 1060},
       {{1, {20, 20, 930, 1040}}, {2, {970, 20, 930, 1040}}, {9, {0, 0, 10, 10}}}},
      {"a window listed twice counts twice", smart, full, {{1, {10, 10, 950, 1060}}, {1, {960, 10, 950, 1060}}}, {1},
       {10, 10, 1900, 1060}, {{1, {20, 20, 930, 1040}}, {1, {970, 20, 930, 1040}}}},
      {"screen gap off: whole rectangle, result unchanged", noScreen, full, {{1, {0, 0, 1920, 1080}}}, {1}, full,
       {{1, {0, 0, 1920, 1080}}}},
      {"window gap off", noWindow, full, {{1, {10, 10, 950, 1060}}, {2, {960, 10, 950, 1060}}}, {1, 2},
       {10, 10, 1900, 1060}, {{1, {10, 10, 950, 1060}}, {2, {960, 10, 950, 1060}}}},
  };
  for (const Case& c : cases) {
    auto [out, given] = run(c.s, c.screen, c.inner, c.stack);
    EXPECT_EQ(given, c.given) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
}

TEST_F(SpacingTest, MessagesChangeOneFieldAndReachTheInnerLayout) {
  using SM = SpacingModifier;
  // Takes b by value and returns the changed copy, so the border the modifier holds is not
  // touched.
  const auto minus20 = [](Border b) {
    for (mpz_class* side : {&b.top, &b.bottom, &b.right, &b.left}) *side -= 20;
    return b;
  };
  Spacing s = *configured.pureMess(SomeMessage(SM{SM::AdjustWindowBorderEnabled{[](bool b) { return !b; }}}));
  EXPECT_FALSE(s.windowBorderEnabled);
  Spacing back = *s.pureMess(SomeMessage(SM{SM::AdjustWindowBorderEnabled{[](bool b) { return !b; }}}));
  EXPECT_EQ(back, configured);
  Spacing neg = *configured.pureMess(SomeMessage(SM{SM::AdjustScreenBorder{minus20}}));
  // 10 - 20 = -10 is stored as it is and not raised to 0, so adding 20 again would lead back to
  // 10. The negative value is treated as 0 when the rectangle is computed, as the check on 100x100
  // below shows.
  EXPECT_EQ(neg.screenBorder, uniformBorder(-10));
  EXPECT_EQ(neg.windowBorder, uniformBorder(10));
  EXPECT_EQ(screenGapRectangle(neg.screenBorder, {0, 0, 100, 100}), (Rectangle{0, 0, 100, 100}));
  auto same = configured.pureMess(SomeMessage(SM{SM::AdjustSmartBorder{[](bool b) { return b; }}}));
  // A message of its own kind is answered even if the value stays the same; the messages of other
  // modifiers below get no answer.
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, configured);
  EXPECT_EQ(configured.pureMess(Kestil::Layout::ToggleLayouts::toggle("Full")), std::nullopt);
  EXPECT_EQ(configured.pureMess(Kestil::Layout::WindowArranger::setGeometry({})), std::nullopt);

  Given g({});
  const ModifiedLayout<Spacing, Given> l(configured, g);
  for (const SomeMessage& m : {SomeMessage(LayoutMessages{LayoutMessages::Hide}),
                               SomeMessage(LayoutMessages{LayoutMessages::ReleaseResources}),
                               Kestil::Layout::ToggleLayouts::toggle("Full")})
    EXPECT_EQ(l.handleMessage(x, m), nullptr);
  // None of the three concerned the modifier, but each was still passed on to the inner layout,
  // whose counter g shares.
  EXPECT_EQ(*g.messages, 3);
  auto changed = l.handleMessage(x, SomeMessage(SM{SM::AdjustScreenBorder{minus20}}));
  // The modifier changed while the inner layout answered null, so a new wrapper must come back for
  // the change to be kept.
  ASSERT_NE(changed, nullptr);
  using Wrapped = ModifiedLayout<Spacing, Given>;
  EXPECT_EQ(std::dynamic_pointer_cast<const Wrapped>(changed)->modifier(), neg);
}

TEST(SpacingText, PrintedForms) {
  std::string at11, b0, b11;
  configured.showsPrec(at11, 11);
  EXPECT_EQ(at11,
            "(Spacing {smartBorder = False, screenBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
            "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
            "windowBorderEnabled = True})");
  // 2^70 is beyond 64 bits, so it shows that sides are printed and read at full size. The negative
  // side is printed without parentheses; reading accepts it both ways.
  const Border b{-3, mpz_class(1) << 70, 0, 1};
  showsPrec(b0, 0, b);
  showsPrec(b11, 11, b);
  EXPECT_EQ(b0, "Border {top = -3, bottom = 1180591620717411303424, right = 0, left = 1}");
  EXPECT_EQ(b11, "(" + b0 + ")");
  EXPECT_EQ(TF::readWholeText(b0, readBorder), b);
  EXPECT_EQ(TF::readWholeText("Border {top = (-3), bottom = 1180591620717411303424, right = 0, left = 1}", readBorder), b);
  const std::string desc = ModifiedLayout<Spacing, Given>(configured, Given({})).description();
  EXPECT_EQ(desc, "Spacing BSP");
}

TEST(SpacingText, Readings) {
  struct Case {
    std::string text;
    bool reads;
  };
  const std::string example =
      "(Spacing {smartBorder = False, screenBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
      "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
      "windowBorderEnabled = True})";
  // Blanks, line breaks, surplus parentheses and the hexadecimal and octal forms 0xa and 0o12,
  // both 10, are accepted. Fields out of order or missing, a wrong first letter, 1.5, 1e3 and a
  // comma after the last field are not. "=-10" also fails, as the two signs run together into one
  // symbol.
  const std::vector<Case> cases{
      {example, true},
      {example.substr(1, example.size() - 2), true},
      {"Spacing{smartBorder=False,screenBorder=Border{top=10,bottom=10,right=10,left=10},screenBorderEnabled=True,"
       "windowBorder=(Border{top=10,bottom=10,right=10,left=10}),windowBorderEnabled=(True)}",
       true},
      {"  Spacing {\n smartBorder = False ,\n screenBorder = Border { top = 10 , bottom = 10 , right = 10 , left = 10 } ,"
       " screenBorderEnabled = True , windowBorder = Border {top = 0xa, bottom = 0o12, right = 10, left = 10} ,"
       " windowBorderEnabled = True }",
       true},
      {"Spacing {screenBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, smartBorder = False, "
       "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "windowBorderEnabled = True}",
       false},
      {"Spacing {screenBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "windowBorderEnabled = True}",
       false},
      {"Spacing {SmartBorder = False, screenBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "windowBorderEnabled = True}",
       false},
      {"Spacing {smartBorder = False, screenBorder = Border {top = 1.5, bottom = 10, right = 10, left = 10}, "
       "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "windowBorderEnabled = True}",
       false},
      {"Spacing {smartBorder = False, screenBorder = Border {top = 1e3, bottom = 10, right = 10, left = 10}, "
       "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "windowBorderEnabled = True}",
       false},
      {"Spacing {smartBorder = False, screenBorder = Border {top =-10, bottom = 10, right = 10, left = 10}, "
       "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "windowBorderEnabled = True}",
       false},
      {"Spacing {smartBorder = False, screenBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
       "windowBorderEnabled = True,}",
       false},
  };
  for (const Case& c : cases) {
    auto v = TF::readWholeText(c.text, Spacing::readsPrec);
    // ASSERT stops at the first text whose outcome is wrong; where a reading is expected, its
    // value must also equal configured.
    ASSERT_EQ(v.has_value(), c.reads) << c.text;
    if (v) {
      EXPECT_EQ(*v, configured) << c.text;
    }
  }
  // A negative side with a blank after "=" reads and prints back unchanged.
  Spacing neg = configured;
  neg.screenBorder.top = -10;
  std::string printed;
  neg.showsPrec(printed, 0);
  EXPECT_NE(printed.find("top = -10"), std::string::npos);
  EXPECT_EQ(TF::readWholeText(printed, Spacing::readsPrec), neg);
}

}  // namespace

/*
 * Checks the thin border windows laid along the edges of tiled windows for resizing: where they
 * lie, what dragging one yields, which are opened or destroyed in a layout pass, and how the
 * record of them is printed and read. The geometry tests call free functions with plain numbers.
 * The BorderPass tests replace the open and destroy requests with recorders, then compare the log
 * with what a pass should have asked for. Each pass returns a new BorderResize whose brWrsLastTime
 * maps a host window to its rectangle and border windows; a test feeds that value to the next pass
 * to carry the record on, or an older value to show what happens when a result is dropped.
 */
#include "Kestil/Layout/BorderResize.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "support/FullLayout.hpp"
#include "support/Sets.hpp"

using namespace Kestil::Core;
using namespace Kestil::Layout::BorderResize;
using Kestil::Layout::LayoutModifier::ModifiedLayout;
namespace TF = Kestil::TextForm;
namespace SS = Kestil::StackSet;

namespace {

using BT = BorderType;

TEST(BorderResizeGeometry, Placements) {
  struct Case {
    Dimension s;
    Rectangle r;
    // Expected strips in the order right, left, top, bottom. For border 2 on {100, 50, 400, 300}
    // the right strip starts at 100 + 400 - 2 = 498 and the bottom one at 50 + 300 - 2 = 348. A
    // host smaller than the border is not clamped: at x 10 with width 1 the right strip starts at
    // 9, outside the host. Border 0 still gives four strips, each with no area.
    std::vector<Rectangle> out;
  };
  const std::vector<Case> cases{
      {2, {100, 50, 400, 300}, {{498, 50, 2, 300}, {100, 50, 2, 300}, {100, 50, 400, 2}, {100, 348, 400, 2}}},
      {2, {10, 10, 1, 1}, {{9, 10, 2, 1}, {10, 10, 2, 1}, {10, 10, 1, 2}, {10, 9, 1, 2}}},
      {2, {-20, -10, 10, 5}, {{-12, -10, 2, 5}, {-20, -10, 2, 5}, {-20, -10, 10, 2}, {-20, -7, 10, 2}}},
      {0, {5, 5, 10, 10}, {{15, 5, 0, 10}, {5, 5, 0, 10}, {5, 5, 10, 0}, {5, 15, 10, 0}}},
  };
  for (const Case& c : cases) {
    const auto ps = borderPlacements(c.s, c.r);
    // Fatal on purpose: the loop below indexes four placements.
    ASSERT_EQ(ps.size(), 4u);
    // Runs parallel to sides, and opens() in the fixture repeats these numbers in the same order,
    // so a change of order has to be made in all three places.
    const unsigned glyphs[] = {96, 70, 138, 16};
    const BT sides[] = {BT::RightSideBorder, BT::LeftSideBorder, BT::TopSideBorder, BT::BottomSideBorder};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(ps[i].rect, c.out[i]) << i;
      EXPECT_EQ(ps[i].glyph, glyphs[i]);
      EXPECT_EQ(ps[i].side, sides[i]);
    }
  }
}

TEST(BorderResizeGeometry, DragRectangles) {
  struct Case {
    BT side;
    // The pointer's coordinate on the axis the side moves along: x for the right and left sides, y
    // for the top and bottom.
    Position p;
    std::optional<Rectangle> out;
  };
  const Rectangle host{100, 50, 400, 300};
  // The edge opposite the dragged one stays put. The host spans x 100 to 500 and y 50 to 350, so
  // the left side dragged to 50 gives width 500 - 50 = 450, and the right side dragged to 600
  // gives 600 - 100 = 500. One pixel is the smallest size allowed; reaching or passing the fixed
  // edge gives no rectangle.
  const std::vector<Case> cases{
      {BT::RightSideBorder, 600, Rectangle{100, 50, 500, 300}}, {BT::RightSideBorder, 101, Rectangle{100, 50, 1, 300}},
      {BT::RightSideBorder, 100, std::nullopt},                 {BT::RightSideBorder, 90, std::nullopt},
      {BT::LeftSideBorder, 50, Rectangle{50, 50, 450, 300}},    {BT::LeftSideBorder, 0, Rectangle{0, 50, 500, 300}},
      {BT::LeftSideBorder, 499, Rectangle{499, 50, 1, 300}},    {BT::LeftSideBorder, 500, std::nullopt},
      {BT::TopSideBorder, 20, Rectangle{100, 20, 400, 330}},    {BT::TopSideBorder, 349, Rectangle{100, 349, 400, 1}},
      {BT::TopSideBorder, 350, std::nullopt},                   {BT::BottomSideBorder, 400, Rectangle{100, 50, 400, 350}},
      {BT::BottomSideBorder, 51, Rectangle{100, 50, 400, 1}},   {BT::BottomSideBorder, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    const bool horizontal = c.side == BT::RightSideBorder || c.side == BT::LeftSideBorder;
    // The other coordinate is ignored: a sideways move asks the same.
    for (Position other : {0, 123, 5000}) {
      // The function takes x before y, so the tested coordinate goes into the slot that matches
      // the side.
      auto r = horizontal ? dragRectangle(c.side, host, c.p, other) : dragRectangle(c.side, host, other, c.p);
      EXPECT_EQ(r, c.out) << static_cast<int>(c.side) << " " << c.p;
    }
  }
}

// Records the requests; window ids count up across the whole run, as the
// server's would.
struct BorderPass : testing::Test {
  // conf and state must stay declared before x, because members are initialised in declaration
  // order and x is built from both.
  XConf conf;
  XState state{Kestil::Test::screens({{0, 0, 1024, 768}}), {}, {}, {}, {}, 0};
  X x{conf, state};
  std::vector<std::string> sent;
  BorderWindowRequests saved;
  // Shared by all tests of the fixture, so an id is not handed out twice. The start value also
  // keeps border ids apart from the small host numbers the tests use.
  static inline Window nextId = 1000000;

  // The request table outlives a single test, so the previous one is kept for TearDown before the
  // recorders go in.
  void SetUp() override {
    saved = borderWindowRequests();
    borderWindowRequests() = {
        [this](X&, const Rectangle&, unsigned glyph) {
          sent.push_back("open " + std::to_string(glyph));
          return nextId++;
        },
        [this](X&, Window w) { sent.push_back("destroy " + std::to_string(w)); },
    };
  }
  // The recorders capture this; left in place, they would point to a destroyed fixture once the
  // test ends.
  void TearDown() override { borderWindowRequests() = saved; }

  // Runs one layout pass from b and returns the value for the next one. The log is cleared first,
  // so sent afterwards holds the requests of this pass alone. Should the pass give no new value,
  // the expectation fails and b is returned, which lets the test go on.
  BorderResize pass(const BorderResize& b, const WindowRects& rects, WindowRects* out = nullptr) {
    sent.clear();
    std::vector<Window> ws;
    for (const auto& [w, r] : rects) ws.push_back(w);
    std::optional<SS::Stack<Window>> st;
    // An empty list leaves the stack unset; ws[0] and begin() + 1 need at least one window.
    if (!ws.empty()) st = SS::Stack<Window>{ws[0], {}, {ws.begin() + 1, ws.end()}};
    auto [res, next] = b.redoLayout(x, {0, 0, 1024, 768}, st, rects);
    if (out) *out = res;
    EXPECT_TRUE(next.has_value());
    return next.value_or(b);
  }
  // The log expected when host loses its border windows, in recorded order. Pass the value from
  // before the destroying pass, since the later one no longer lists the host and at() would throw.
  std::vector<std::string> destroys(const BorderResize& b, Window host) {
    std::vector<std::string> out;
    for (const auto& i : b.brWrsLastTime.at(host).second) out.push_back("destroy " + std::to_string(i.bWin));
    return out;
  }
  static std::vector<std::string> opens() { return {"open 96", "open 70", "open 138", "open 16"}; }
};

// Joins expected logs in the order the requests must come, so a comparison checks the sequence as
// well as the contents.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(BorderPass, OpensKeepsMovesAndDestroys) {
  const Window a = 11, b = 12, c = 13;
  const Rectangle ra{0, 0, 512, 768}, rb{512, 0, 512, 768};
  WindowRects out;
  BorderResize br = pass(borderResize(2), {{a, ra}, {b, rb}}, &out);
  EXPECT_EQ(sent, opens() + opens());
  // Two hosts, each preceded by its four border windows: the hosts stand at 4 and 9, their borders
  // at 0 to 3 and 5 to 8.
  ASSERT_EQ(out.size(), 10u);
  const auto& ea = br.brWrsLastTime.at(a).second;
  const auto pa = borderPlacements(2, ra);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], (std::pair{ea[i].bWin, pa[i].rect}));
  EXPECT_EQ(out[4], (std::pair{a, ra}));
  EXPECT_EQ(out[9], (std::pair{b, rb}));

  const BorderResize again = pass(br, {{a, ra}, {b, rb}});
  EXPECT_TRUE(sent.empty()) << "unchanged windows cost nothing";
  EXPECT_EQ(again, br);

  const Rectangle rb2{600, 0, 424, 768};
  // Passes b first, although a has the smaller id, so that list order and the record's key order
  // differ.
  const BorderResize moved = pass(br, {{b, rb2}, {a, ra}}, &out);
  EXPECT_TRUE(sent.empty()) << "the engine moves border windows, not the pass";
  EXPECT_EQ(moved.brWrsLastTime.at(b).first, rb2);
  // Index 3 is the bottom strip, here {600, 766, 424, 2}: the recorded rectangles must follow the
  // host even though nothing is requested.
  EXPECT_EQ(moved.brWrsLastTime.at(b).second[3].bRect, borderPlacements(2, rb2)[3].rect);
  EXPECT_EQ(out[4], (std::pair{b, rb2})) << "the result's order, not the record's";
  EXPECT_EQ(out[9], (std::pair{a, ra}));

  // c takes the place b had at first, but border windows belong to a host, not to a position:
  // those of b are destroyed and new ones opened for c. a is unchanged and adds nothing to the
  // log.
  const BorderResize swapped = pass(moved, {{a, ra}, {c, rb}});
  EXPECT_EQ(sent, destroys(moved, b) + opens()) << "destroys first";
  EXPECT_FALSE(swapped.brWrsLastTime.count(b));

  // Listed twice: one entry with the last rectangle, listed twice.
  const BorderResize twice = pass(swapped, {{c, rb}, {c, rb2}}, &out);
  ASSERT_EQ(out.size(), 10u);
  // The first listing came in with rb, yet it leaves with rb2 like the second.
  EXPECT_EQ(out[4], (std::pair{c, rb2}));
  EXPECT_EQ(out[9], (std::pair{c, rb2}));
  EXPECT_EQ(twice.brWrsLastTime.size(), 1u);

  // Without a stack nothing is tiled: every border window goes.
  sent.clear();
  // Called directly rather than through pass, which is why sent is cleared by hand above.
  auto [res, empty] = twice.redoLayout(x, {}, std::nullopt, {});
  EXPECT_EQ(sent, destroys(twice, c));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->brWrsLastTime.empty());
}

TEST_F(BorderPass, ReleaseDestroysInWindowOrder) {
  // The hosts are given as 23, 21, 22 so that the ascending order expected below cannot come from
  // the list order.
  BorderResize br = pass(borderResize(3), {{23, {0, 0, 10, 10}}, {21, {10, 0, 10, 10}}, {22, {20, 0, 10, 10}}});
  const ModifiedLayout<BorderResize, Kestil::Test::Full> l(br, Kestil::Test::Full());
  sent.clear();
  LayoutPtr next = l.handleMessage(x, SomeMessage(LayoutMessages{LayoutMessages::Hide}));
  EXPECT_EQ(sent, destroys(br, 21) + destroys(br, 22) + destroys(br, 23));
  // Must be fatal, as next is dereferenced below; released then refers into that object, so next
  // has to stay alive until the test ends.
  ASSERT_NE(next, nullptr);
  const auto& released = dynamic_cast<const ModifiedLayout<BorderResize, Kestil::Test::Full>&>(*next).modifier();
  // Releasing empties the record but keeps the border size of 3.
  EXPECT_EQ(released, borderResize(3));
  sent.clear();
  using Wrapped = ModifiedLayout<BorderResize, Kestil::Test::Full>;
  // A second release, now with an empty record, still answers with a layout but has nothing to
  // destroy.
  EXPECT_NE(Wrapped(released, Kestil::Test::Full()).handleMessage(x, SomeMessage(LayoutMessages{LayoutMessages::ReleaseResources})),
            nullptr);
  EXPECT_TRUE(sent.empty());
}

TEST_F(BorderPass, NothingOfOursLeaksAndNothingForeignIsTouched) {
  const Window w = 31;
  const Rectangle r{0, 0, 100, 100};
  // Counts are compared with this starting value, since border windows from earlier tests may
  // still be counted.
  const std::size_t before = openBorderWindowCount(nullptr);
  // A run whose result the guard threw away: the next run starts from the
  // old value again and must not leave the first run's windows behind.
  pass(borderResize(2), {{w, r}});
  // Starts from a blank value again, so the record knows nothing of the first four windows; they
  // are found by their host, 31. The log has 4 destroys and 4 opens, and the count rises by 4, not
  // 8.
  const BorderResize kept = pass(borderResize(2), {{w, r}});
  EXPECT_EQ(sent.size(), 8u) << "four orphans destroyed, four opened";
  EXPECT_EQ(openBorderWindowCount(nullptr), before + 4);

  // A value replaced without release: its windows go when the host is
  // placed again.
  pass(borderResize(2), {{w, r}});
  EXPECT_EQ(openBorderWindowCount(nullptr), before + 4);

  // Ids from a saved text name nothing of ours: never destroyed, and their
  // windows get border windows of their own.
  std::string text;
  // Swapping every 1 for a 7 turns host 31 into 37 and changes each border id, as they all begin
  // with 1. Sizes change too, from 100 to 700, which does not matter here.
  kept.showsPrec(text, 0);
  for (char& ch : text)
    if (ch == '1') ch = '7';  // other ids, another host
  auto saved = TF::readWholeText(text, BorderResize::readsPrec);
  ASSERT_TRUE(saved.has_value()) << text;
  const Window host = saved->brWrsLastTime.begin()->first;
  pass(*saved, {{host, r}});
  // Exact equality also shows that the windows still open for host 31 are left alone.
  EXPECT_EQ(sent, opens());
  pass(*saved, {{99, r}});
  // rfind with position 0 matches only at the start of the string, so this tests for a prefix.
  for (const std::string& s : sent) EXPECT_EQ(s.rfind("destroy", 0), std::string::npos) << s;

  // A press on a recorded border window of a window that has left the
  // window set starts no drag.
  XEvent press{};
  press.type = ButtonPress;
  press.xbutton.window = kept.brWrsLastTime.at(w).second[0].bWin;
  // No new layout value may come back, and the next check makes sure no drag handler was installed
  // either.
  EXPECT_EQ(kept.handleMess(x, eventMessage(press)), std::nullopt);
  EXPECT_FALSE(state.dragHandler.has_value());
}

TEST(BorderResizeText, PrintedForms) {
  std::string s0, s10, s11;
  borderResize(2).showsPrec(s0, 0);
  // Parentheses begin at precedence 11, so 10 must print the same as 0.
  borderResize(2).showsPrec(s10, 10);
  borderResize(2).showsPrec(s11, 11);
  EXPECT_EQ(s0, "BR {brBorderSize = 2, brWrsLastTime = fromList []}");
  EXPECT_EQ(s10, s0);
  EXPECT_EQ(s11, "(" + s0 + ")");
  BorderResize b = borderResize(2);
  // One border instead of four is enough: the text form prints whatever the list holds.
  b.brWrsLastTime[4194311] = {{0, 16, 800, 600}, {{4194315, {0, 16, 2, 600}, BT::LeftSideBorder}}};
  std::string m;
  b.showsPrec(m, 0);
  EXPECT_EQ(m,
            "BR {brBorderSize = 2, brWrsLastTime = fromList [(4194311,(Rectangle {rect_x = 0, rect_y = 16, "
            "rect_width = 800, rect_height = 600},[BI {bWin = 4194315, bRect = Rectangle {rect_x = 0, rect_y = 16, "
            "rect_width = 2, rect_height = 600}, bType = LeftSideBorder}]))]}");
}

TEST(BorderResizeText, RoundTripsAndReadings) {
  // Uses the extremes of each field: the largest unsigned size and window id, the lowest 32-bit
  // position, and empty border lists.
  BorderResize b = borderResize(4294967295u);
  b.brWrsLastTime[18446744073709551615u] = {{-5, -2147483647 - 1, 4294967295u, 0}, {}};
  b.brWrsLastTime[9223372036854775808u] = {{1, 2, 3, 4},
                                           {{9223372036854775809u, {-1, -1, 1, 1}, BT::TopSideBorder},
                                            {3, {0, 0, 0, 0}, BT::BottomSideBorder}}};
  b.brWrsLastTime[3] = {{0, 0, 1, 1}, {}};
  std::string text;
  b.showsPrec(text, 0);
  // 9223372036854775808 is 2^63; compared as signed it would be negative and sort before 3.
  EXPECT_LT(text.find("(3,"), text.find("(9223372036854775808,")) << "ascending unsigned keys";
  EXPECT_NE(text.find("rect_x = -5"), std::string::npos);
  EXPECT_EQ(TF::readWholeText(text, BorderResize::readsPrec), b);

  const BorderResize two = borderResize(2);
  struct Case {
    std::string text;
    std::optional<BorderResize> value;
  };
  auto size = [](Dimension s) { return std::optional<BorderResize>(borderResize(s)); };
  // Spacing, line breaks and extra parentheses are free, but field names, their order and their
  // number are fixed. Whole numbers wrap to 32 bits: -1 reads as 4294967295, and 4294967298, which
  // is 2^32 + 2, reads as 2. A minus sign may stand apart from its digits but not directly against
  // the equals sign.
  const std::vector<Case> cases{
      {"((BR {brBorderSize = 2, brWrsLastTime = fromList []}))", two},
      {"BR{brBorderSize=2,brWrsLastTime=fromList[]}", two},
      {"BR\n {\n brBorderSize\n =\n 2,\n brWrsLastTime = (fromList [])\n }", two},
      {"BR {brBorderSize = -1, brWrsLastTime = fromList []}", size(4294967295u)},
      {"BR {brBorderSize = - 1, brWrsLastTime = fromList []}", size(4294967295u)},
      {"BR {brBorderSize = 0x10, brWrsLastTime = fromList []}", size(16)},
      {"BR {brBorderSize = 4294967298, brWrsLastTime = fromList []}", size(2)},
      {"BR {brBorderSize = 2.0, brWrsLastTime = fromList []}", std::nullopt},
      {"BR {brBorderSize =-1, brWrsLastTime = fromList []}", std::nullopt},
      {"BR {brWrsLastTime = fromList [], brBorderSize = 2}", std::nullopt},
      {"BR {brBorderSize = 2}", std::nullopt},
      {"BR {brBorderSize = 2, brWrsLastTime = fromList [], extra = 1}", std::nullopt},
      {"BR {brBorderSize = 2, brWrsLastTime = fromList [],}", std::nullopt},
      {"BR {brBordersize = 2, brWrsLastTime = fromList []}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TF::readWholeText(c.text, BorderResize::readsPrec), c.value) << c.text;

  // Both entries have the key 5 and differ in rect_x, 0 against 1, which tells which one was kept.
  const std::string entry = "BR {brBorderSize = 2, brWrsLastTime = fromList [(5,(Rectangle {rect_x = 0, rect_y = 0, "
                            "rect_width = 9, rect_height = 9},[%s])),(5,(Rectangle {rect_x = 1, rect_y = 0, "
                            "rect_width = 9, rect_height = 9},[%s]))]}";
  auto with = [&](const std::string& info) {
    std::string t = entry;
    // Each round replaces the first marker left, so the second round reaches the second entry;
    // info must not contain the marker itself.
    for (int i = 0; i < 2; ++i) t.replace(t.find("%s"), 2, info);
    return TF::readWholeText(t, BorderResize::readsPrec);
  };
  // Stops before the type, so each check below supplies its own ending and closing brace. The id
  // -1 wraps to the largest 64-bit value.
  const std::string bi = "BI {bWin = -1, bRect = Rectangle {rect_x = 0, rect_y = 0, rect_width = 2, rect_height = 9}, bType = ";
  auto later = with(bi + "(TopSideBorder)}");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->brWrsLastTime.size(), 1u);
  EXPECT_EQ(later->brWrsLastTime.at(5).first.rect_x, 1) << "the later entry for a key wins";
  EXPECT_EQ(later->brWrsLastTime.at(5).second.at(0).bWin, 18446744073709551615u);
  EXPECT_TRUE(with("(" + bi + "TopSideBorder})").has_value());
  // Type names must match exactly: neither a longer word nor a different case is accepted.
  EXPECT_FALSE(with(bi + "TopSideBorders}").has_value());
  EXPECT_FALSE(with(bi + "topSideBorder}").has_value());
}

}  // namespace

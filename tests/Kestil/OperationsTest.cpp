/*
 * Checks the arithmetic and list handling behind screens, size hints, window placement and
 * whole-file reads, with no X server running. Most tests walk a table of inputs and expected
 * results and name the failing row in the message. Screens and windows are plain values built in
 * the test, so no order of calls matters between the tests. The file-reading tests are the
 * exception, since each works on a temporary file that its fixture creates and removes.
 */
#include "Kestil/Operations.hpp"
#include "support/Sets.hpp"
#include "support/Text.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using namespace Kestil::Core;
using namespace Kestil::Operations;
using Kestil::Test::q;
using Kestil::Test::screens;
using Kestil::Test::show;
using Kestil::StackSet::RationalRect;
using Kestil::LifeCycle::readWholeFile;

// The largest unsigned size. Rows use it to show that sums and products are worked out in a wider
// type.
constexpr Dimension maxDim = std::numeric_limits<Dimension>::max();

// ---- screens ----------------------------------------------------------

TEST(ContainedInTest, Table) {
  struct Case {
    Rectangle in, out;
    bool expected;
  };
  // A rectangle may touch the outer edges and still be inside, but an equal one is not. Without
  // that exception, two identical heads would each count as inside the other and both could be
  // dropped.
  const Case cases[] = {
      {{0, 0, 100, 100}, {0, 0, 100, 100}, false},  // equal is never inside
      {{0, 0, 50, 100}, {0, 0, 100, 100}, true},    // shares three edges
      {{10, 10, 50, 50}, {0, 0, 100, 100}, true},
      {{60, 10, 50, 50}, {0, 0, 100, 100}, false},  // right edge beyond
      {{10, 60, 50, 50}, {0, 0, 100, 100}, false},  // bottom edge beyond
      {{-1, 0, 10, 10}, {0, 0, 100, 100}, false},   // left of it
      {{0, 0, 100, 100}, {0, 0, 50, 100}, false},
      // Negative coordinates: edges are real sums, not wrapped ones.
      {{-10, 0, 5, 10}, {-20, 0, 100, 10}, true},
      {{0, -10, 10, 5}, {0, -20, 10, 100}, true},
      {{-20, -20, 10, 10}, {-30, -30, 5, 5}, false},
      // Sizes reaching past 2^31 do not wrap either.
      {{0, 0, 0x80000000u, 10}, {0, 0, 0xF0000000u, 10}, true},
      {{1, 0, maxDim, 10}, {0, 0, maxDim, 10}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(containedIn(c.in, c.out), c.expected) << show(c.in) << " in " << show(c.out);
}

TEST(NubScreensTest, Table) {
  using Rs = std::vector<Rectangle>;
  const Rectangle big{0, 0, 1920, 1080}, small{0, 0, 1280, 1024}, right{1920, 0, 1280, 1024};
  struct Case {
    Rs in, expected;
  };
  // The survivors keep the order of their first appearance: right, big, right gives right, big. A
  // rectangle inside another one goes whichever of the two comes first, while partly overlapping
  // ones both stay.
  const Case cases[] = {
      {{}, {}},
      {{big}, {big}},
      {{big, big}, {big}},
      {{right, big, right}, {right, big}},
      {{big, small}, {big}},
      {{small, big}, {big}},
      {{big, right}, {big, right}},
      {{{0, 0, 100, 100}, {10, 10, 50, 50}, {10, 10, 50, 50}}, {{0, 0, 100, 100}}},
      {{{5, 5, 10, 10}, {0, 0, 50, 50}, {0, 0, 100, 100}}, {{0, 0, 100, 100}}},  // a chain
      {{{0, 0, 100, 100}, {50, 50, 100, 100}}, {{0, 0, 100, 100}, {50, 50, 100, 100}}},
      {{{-1920, 0, 1920, 1080}, {-1900, 10, 100, 100}, big}, {{-1920, 0, 1920, 1080}, big}},
  };
  for (const auto& c : cases) {
    const Rs got = nubScreens(c.in);
    std::string text;
    for (const auto& r : got) text += show(r);
    EXPECT_EQ(got, c.expected) << text;
  }
}

TEST(PointScreenTest, Table) {
  // The third screen lies left of and above the origin, covering x from -1000 to -1 and y from
  // -500 to -1, so that negative coordinates are tested too.
  const WindowStackSet s = screens({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {-1000, -500, 1000, 500}});
  struct Case {
    Position x, y;
    std::optional<std::int64_t> expected;
  };
  // Left and top edges belong to a screen, right and bottom edges do not. So x = 1919 is on screen
  // 0 and 1920 on screen 1, whose last column is 1920 + 1280 - 1 = 3199.
  const Case cases[] = {
      {0, 0, 0},        {1919, 5, 0},       {1920, 5, 1},     {3199, 1023, 1}, {1920, 1024, std::nullopt},
      {-1, 0, std::nullopt}, {-1, -1, 2},   {-1000, -500, 2}, {-1001, -1, std::nullopt}, {0, -1, std::nullopt},
      {3200, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = pointScreenOf(s, c.x, c.y);
    // This has to stop the test on a mismatch, because the next step reads both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.x << "," << c.y;
    if (got) {
      EXPECT_EQ(got->screen.value, *c.expected) << c.x << "," << c.y;
    }
  }
}

TEST(PointScreenTest, OverlapPrefersCurrentThenEarlierVisible) {
  // The point 150,50 lies in all three rectangles, 50,50 in the last two and 50,500 in the last
  // alone, so each line below rules out one more screen.
  const WindowStackSet s = screens({{100, 0, 100, 100}, {0, 0, 300, 100}, {0, 0, 1000, 1000}});
  EXPECT_EQ(pointScreenOf(s, 150, 50)->screen.value, 0);
  EXPECT_EQ(pointScreenOf(s, 50, 50)->screen.value, 1);
  EXPECT_EQ(pointScreenOf(s, 50, 500)->screen.value, 2);
}

TEST(PointWithinTest, EdgesDoNotWrap) {
  // The right edge of a screen at the far right of the coordinate space.
  const Rectangle r{0x7FFFFF00, 0, 0x200, 10};
  EXPECT_TRUE(pointWithin(0x7FFFFFFF, 5, r));
  EXPECT_FALSE(pointWithin(0, 5, r));
  EXPECT_FALSE(pointWithin(5, 5, Rectangle{0, 0, 0, 10}));  // no area, no points
}

// ---- size hints -------------------------------------------------------

TEST(SizeHintsTest, AspectTable) {
  // Ratios from 4:3 up to 16:9 are allowed. At 1000x100 the width is cut to 100 * 16 / 9 = 177,
  // and at 100x1000 the height is cut to 100 * 3 / 4 = 75. Only the side that is too long shrinks.
  const AspectRange wide{{4, 3}, {16, 9}};
  struct Case {
    AspectRange range;
    Size in, expected;
  };
  // A zero in either ratio switches the whole hint off, which also avoids a division by zero.
  const Case cases[] = {
      {wide, {1000, 100}, {177, 100}},
      {wide, {100, 1000}, {100, 75}},
      {wide, {160, 90}, {160, 90}},  // at the limit
      {wide, {4, 3}, {4, 3}},
      {{{0, 3}, {16, 9}}, {1000, 100}, {1000, 100}},
      {{{4, 3}, {16, 0}}, {1000, 100}, {1000, 100}},
      // Products do not overflow 32 bits.
      {{{1, 1}, {maxDim, 1}}, {maxDim, maxDim}, {maxDim, maxDim}},
      {{{1, 1}, {1, 1}}, {maxDim, 70000}, {70000, 70000}},
      // A cut never reaches zero.
      {{{1, 1000}, {1, 1000}}, {100, 1}, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(applyAspectHint(c.range, c.in), c.expected) << c.in.first << "x" << c.in.second;
}

TEST(SizeHintsTest, AllHintsTable) {
  SizeHints none;
  SizeHints baseInc;
  // Increments count from the base size: 137 - 4 = 133 is rounded down to 130 and gives 134, and
  // 95 - 4 = 91 is rounded down to 80 and gives 84.
  baseInc.baseSize = Size{4, 4};
  baseInc.resizeInc = Size{10, 20};
  SizeHints aspect;
  aspect.aspect = AspectRange{{4, 3}, {16, 9}};
  SizeHints aspectBase = aspect;
  // The ratio applies to what lies above the base. From 1000x100 that is 990x80, the width is cut
  // to 80 * 16 / 9 = 142, and adding the base back gives 152x100.
  aspectBase.baseSize = Size{10, 20};
  SizeHints zeroInc;
  // One zero increment leaves both directions alone, so the height stays 95 although its own
  // increment of 5 is usable.
  zeroInc.resizeInc = Size{0, 5};
  SizeHints bigInc;
  bigInc.resizeInc = Size{100, 100};
  SizeHints halfMax;
  // A maximum with a zero in it is ignored as a whole, so a width of 1000 passes although 800 is
  // named.
  halfMax.maxSize = Size{800, 0};
  SizeHints max;
  max.maxSize = Size{800, 600};
  SizeHints baseAbove;
  // Sizes under the base are lifted to it, so 10x10 becomes 20x20. A size of 20x27 is the base
  // plus no step across and one step down, and stays.
  baseAbove.baseSize = Size{20, 20};
  baseAbove.resizeInc = Size{7, 7};
  SizeHints negativeBase;  // a C int of -1 read as unsigned
  negativeBase.baseSize = Size{maxDim, maxDim};
  SizeHints negativeBaseWidth;  // INT_MIN wide, 10 high
  // A negative base counts as 0 in its own direction only. The width 300 is rounded down to 42 * 7
  // = 294, while the height still counts from 10: 190 is rounded down to 189, giving 199.
  negativeBaseWidth.baseSize = Size{0x80000000U, 10};
  negativeBaseWidth.resizeInc = Size{7, 7};
  SizeHints minOnly;  // the minimum plays no part in sizing
  minOnly.minSize = Size{500, 500};
  SizeHints hugeInc;
  // An increment larger than the size rounds it down to 0, which is then raised to 1, as with the
  // height of 5 here.
  hugeInc.resizeInc = Size{maxDim, maxDim};

  struct Case {
    const char* name;
    const SizeHints& hints;
    Size in, expected;
  };
  const Case cases[] = {
      {"none", none, {137, 95}, {137, 95}},
      {"base and increments", baseInc, {137, 95}, {134, 84}},
      {"aspect", aspect, {1000, 100}, {177, 100}},
      {"aspect above base", aspectBase, {1000, 100}, {152, 100}},
      {"zero increment", zeroInc, {137, 95}, {137, 95}},
      {"large increment", bigInc, {250, 50}, {200, 1}},
      {"large increment to zero", bigInc, {50, 50}, {1, 1}},
      {"half maximum", halfMax, {1000, 500}, {1000, 500}},
      {"maximum", max, {1000, 500}, {800, 500}},
      {"below the base", baseAbove, {10, 10}, {20, 20}},
      {"at the base", baseAbove, {20, 27}, {20, 27}},
      {"negative base", negativeBase, {300, 200}, {300, 200}},
      {"negative base width", negativeBaseWidth, {300, 200}, {294, 199}},
      {"minimum ignored", minOnly, {100, 100}, {100, 100}},
      {"huge increment", hugeInc, {maxDim, 5}, {maxDim, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(applySizeHints_(c.hints, c.in), c.expected) << c.name;
}

TEST(SizeHintsTest, HintedContentSizeRaisesToOne) {
  SizeHints baseInc;
  baseInc.baseSize = Size{4, 4};
  baseInc.resizeInc = Size{10, 20};
  // Signed sizes below 1 are raised before the hints see them. Read as unsigned, -5 would become
  // an enormous width.
  EXPECT_EQ(hintedContentSize({}, -5, 0), (Size{1, 1}));
  EXPECT_EQ(hintedContentSize({}, 640, 480), (Size{640, 480}));
  EXPECT_EQ(hintedContentSize(baseInc, 137, 95), (Size{134, 84}));
  // The smallest signed value is raised to 1 as well, and the base size then lifts the result to
  // 4x4.
  EXPECT_EQ(hintedContentSize(baseInc, std::numeric_limits<std::int32_t>::min(), 1), (Size{4, 4}));
}

// ---- placement --------------------------------------------------------

TEST(ScaleRationalRectTest, Table) {
  struct Case {
    Rectangle screen;
    RationalRect r;
    Rectangle expected;
  };
  // Offsets are fractions of the screen added to its origin: 1920 + 1280 / 4 = 2240. Fractions of
  // a pixel are dropped, so 1024 / 3 gives 341. Offsets may be negative or beyond the screen, and
  // a size of 0 is kept.
  const Case cases[] = {
      {{1920, 0, 1280, 1024}, {q(1, 4), q(1, 3), q(1, 2), q(1, 2)}, {2240, 341, 640, 512}},
      {{0, 0, 1366, 768}, {q(1, 3), q(-1, 3), q(1, 3), q(2, 3)}, {455, -256, 455, 512}},
      {{0, 0, 1920, 1080}, {q(5, 96), q(5, 108), q(101, 480), q(38, 135)}, {100, 50, 404, 304}},
      {{0, 0, 1920, 1080}, {q(379, 960), q(97, 270), q(101, 480), q(38, 135)}, {758, 388, 404, 304}},
      {{-1920, -100, 1920, 1080}, {0, 0, 1, 1}, {-1920, -100, 1920, 1080}},
      {{0, 0, 100, 100}, {q(-3, 2), q(5, 2), 2, 0}, {-150, 250, 200, 0}},
      // Far outside 32 bits: the low 32 bits stay.
      {{0, 0, 1, 1}, {mpq_class("4294967296"), 0, mpq_class("4294967297"), 1}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(scaleRationalRect(c.screen, c.r), c.expected) << show(c.expected);
}

TEST(TiledClientSizeTest, Table) {
  struct Case {
    Dimension outer;
    std::int32_t border;
    Dimension expected;
  };
  // The border is taken off both sides, so 404 - 2 * 2 = 400. Results below 1 become 1, and an
  // outer size of 0 with a border must not wrap around to a huge unsigned value.
  const Case cases[] = {{4, 2, 1}, {5, 2, 1}, {6, 2, 2}, {0, 2, 1}, {404, 2, 400}, {0, 0, 1}, {1, 0, 1}, {800, 0, 800}};
  for (const auto& c : cases) EXPECT_EQ(tiledClientSize(c.outer, c.border), c.expected) << c.outer << "/" << c.border;
}

TEST(FloatRectangleTest, Table) {
  const WindowStackSet twoScreens = screens({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
  const WindowStackSet sameRects = screens({{0, 0, 1920, 1080}, {0, 0, 1920, 1080}});
  // The outer size counts, border included: 400 + 2 * 2 = 404 and 300 + 2 * 2 = 304. On a
  // 1920x1080 screen that gives 404/1920 = 101/480 and 304/1080 = 38/135.
  const WindowAttributes at100{100, 50, 400, 300, 2};
  // This point is on the second screen. A managed window is measured from there, (2000 - 1920) /
  // 1280 = 1/16. A new one is centred on the current screen instead, (1920 - 404) / 2 = 758, which
  // is 379/960 of the width.
  const WindowAttributes at2000{2000, 100, 400, 300, 2};
  // On no screen at all: a managed window keeps its position relative to the current screen, here
  // -500/1920, and a new one is centred.
  const WindowAttributes offScreen{-500, 100, 400, 300, 2};
  SizeHints inc;
  inc.resizeInc = Size{100, 100};
  struct Case {
    const char* name;
    const WindowStackSet& set;
    bool managed;
    WindowAttributes wa;
    SizeHints hints;
    std::int64_t screen;
    RationalRect expected;
  };
  const Case cases[] = {
      {"managed on current", twoScreens, true, at100, {}, 0, {q(5, 96), q(5, 108), q(101, 480), q(38, 135)}},
      {"managed on other", twoScreens, true, at2000, {}, 1, {q(1, 16), q(100, 1024), q(404, 1280), q(304, 1024)}},
      {"new on other", twoScreens, false, at2000, {}, 0, {q(379, 960), q(97, 270), q(101, 480), q(38, 135)}},
      {"new on current", twoScreens, false, at100, {}, 0, {q(5, 96), q(5, 108), q(101, 480), q(38, 135)}},
      {"managed off screen", twoScreens, true, offScreen, {}, 0, {q(-500, 1920), q(100, 1080), q(101, 480), q(38, 135)}},
      {"new off screen", twoScreens, false, offScreen, {}, 0, {q(379, 960), q(97, 270), q(101, 480), q(38, 135)}},
      {"hints applied", twoScreens, true, at100, inc, 0, {q(5, 96), q(5, 108), q(404, 1920), q(304, 1080)}},
      {"no size", twoScreens, true, {100, 50, 0, -3, 0}, {}, 0, {q(5, 96), q(5, 108), q(1, 1920), q(1, 1080)}},
  };
  for (const auto& c : cases) {
    const auto [sid, r] = floatRectangle(c.set, c.managed, c.wa, c.hints);
    EXPECT_EQ(sid.value, c.screen) << c.name;
    EXPECT_EQ(r, c.expected) << c.name << ": " << r.x << " " << r.y << " " << r.width << " " << r.height;
  }
  // A new window on a visible screen equal to the current one keeps its place.
  const WindowAttributes wa{100, 50, 400, 300, 2};
  EXPECT_EQ(floatRectangle(sameRects, false, wa, {}).second.x, q(5, 96));
}

TEST(FloatRectangleTest, ScreenWithoutAreaFails) {
  const WindowAttributes wa{0, 0, 400, 300, 2};
  // Positions become fractions by dividing by the screen's width and height, so a zero in either
  // must end in a Failure, whether the window is managed or not.
  for (const Rectangle r : {Rectangle{0, 0, 0, 1080}, Rectangle{0, 0, 1920, 0}}) {
    for (bool managed : {true, false}) EXPECT_THROW(floatRectangle(screens({r}), managed, wa, {}), Failure);
  }
}

TEST(WindowListDifferenceTest, Table) {
  using Ws = std::vector<Window>;
  struct Case {
    Ws xs, ys, expected;
  };
  // Each entry of the second list removes one match from the first, the earliest, and what is left
  // keeps its order. Taking 2, 2 from 2, 1, 2, 2 leaves 1, 2. Entries without a match are ignored.
  const Case cases[] = {
      {{1, 2, 3, 2}, {2, 4}, {1, 3, 2}},
      {{1, 2, 3}, {}, {1, 2, 3}},
      {{}, {1, 2}, {}},
      {{2, 1, 2, 2}, {2, 2}, {1, 2}},
      {{5, 6}, {6, 5, 5}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(windowListDifference(c.xs, c.ys), c.expected);
}

// ---- whole reads ------------------------------------------------------

class ReadWholeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp writes the chosen name into this array, so it cannot be a string constant.
    char name[] = "/tmp/kestil-readwhole-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The descriptor is closed but the empty file stays, and the tests go by its name from here
    // on.
    path = name;
  }
  void TearDown() override { std::remove(path.c_str()); }
  void write(const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Written by length, so a zero byte in the text does not end it early.
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string path;
};

TEST_F(ReadWholeTest, EmptyAndLargeFiles) {
  EXPECT_EQ(readWholeFile(path), "");
  // One mebibyte, with a zero byte inside and a newline at the end, shows that reading does not
  // stop at a short read or a terminator and trims nothing.
  std::string big(1 << 20, 'x');
  big[12345] = '\0';
  big.back() = '\n';
  write(big);
  EXPECT_EQ(readWholeFile(path), big);
}

TEST_F(ReadWholeTest, Failures) {
  EXPECT_THROW(readWholeFile(path + ".missing"), Failure);
  EXPECT_THROW(readWholeFile("/tmp"), Failure);  // a directory cannot be read
  // Opened for writing only, so the read itself fails although the descriptor is valid.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_THROW(readWholeHandle(fd), Failure);  // not open for reading
  ::close(fd);
}

}  // namespace

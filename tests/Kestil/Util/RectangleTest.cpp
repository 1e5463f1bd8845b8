/*
 * Tables of worked inputs and results pin down the integer rectangle geometry: shrinking by a
 * border, overlap, containment, centre, subtraction and conversion to corner points. Positions are
 * signed and sizes unsigned 32-bit values, so several rows sit near the ends of those ranges,
 * where a sum kept to 32 bits would give another answer. No state passes between the tests. The
 * subtraction test also uses the overlap and containment predicates to check its own table, so a
 * change to either can make it fail too.
 */
#include "Kestil/Util/Rectangle.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace R = Kestil::Util::Rectangle;
using Kestil::Core::Rectangle;

namespace {

// The amounts stand in the order withBorder takes them, which is not clockwise; a row written in
// another order still compiles but tests a different border.
struct BorderCase {
  long top, bottom, right, left, minimum;
  Rectangle in, out;
};

// An axis can give up its size less the minimum. When its two amounts ask for more, both are
// scaled by one factor and truncated toward zero: width 12 with minimum 2 can lose 10, but 10 + 10
// asks for 20, so each side gets 5, leaving x 5 and width 2. Amounts that sum below zero are not
// scaled, so even a minimum of 1000 leaves the growth from 50 to 70 alone.
TEST(RectangleTest, WithBorderScalesAnAxisDownToItsMinimum) {
  const std::vector<BorderCase> cases{
      {10, 10, 10, 10, 0, {0, 0, 100, 50}, {10, 10, 80, 30}},
      {10, 10, 10, 10, 2, {0, 0, 12, 6}, {5, 2, 2, 2}},       // sh 1/2, sv 1/5
      {10, 10, 10, 10, 0, {0, 0, 7, 7}, {3, 3, 1, 1}},        // 3.5 truncated
      {1, 1, 1, 1, 10, {0, 0, 3, 3}, {0, 0, 3, 3}},           // minimum above the size
      {10, 10, 10, 10, -5, {0, 0, 100, 50}, {10, 10, 80, 30}},  // negative minimum is 0
      {-10, -10, -10, -10, 0, {100, 100, 50, 50}, {90, 90, 70, 70}},
      {-10, -10, -10, -10, 1000, {100, 100, 50, 50}, {90, 90, 70, 70}},
      {0, 0, -20, 10, 0, {0, 0, 30, 30}, {10, 0, 40, 30}},    // sum below 0: in full
      {0, 0, 10, -3, 0, {0, 0, 5, 5}, {-2, 0, 0, 5}},         // sh 5/7: L -2 (not -3), R 7
      {0, 0, 2, 2, 0, {0, 0, 4, 4}, {2, 0, 0, 4}},            // exactly down to zero
      {3, 1, 0, 0, 0, {0, 0, 4, 8}, {0, 3, 4, 4}},            // one axis only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << " " << c.bottom << " " << c.right << " " << c.left << " min "
                                    << c.minimum << " on " << c.in.rect_x << "," << c.in.rect_y << ","
                                    << c.in.rect_width << "," << c.in.rect_height);
    EXPECT_EQ(R::withBorder(c.top, c.bottom, c.right, c.left, c.minimum, c.in), c.out);
  }
}

TEST(RectangleTest, WithBorderHandlesAmountsBeyondAnyMachineWord) {
  // Products of a 32-bit size and a huge amount need wide intermediates.
  const mpz_class huge("100000000000000000000000");
  // Each side ends with half the size: 4000000000 gives x 2000000000, which still fits a signed
  // 32-bit field, and width 0.
  EXPECT_EQ(R::withBorder(huge, huge, huge, huge, 0, {0, 0, 4000000000u, 10}), (Rectangle{2000000000, 5, 0, 0}));
  // Growing without limit wraps in the 32-bit fields instead of overflowing.
  const auto maxX = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(R::withBorder(0, 0, 0, -1, 0, {std::numeric_limits<std::int32_t>::min(), 0, 10, 10}),
            (Rectangle{maxX, 0, 11, 10}));
  EXPECT_EQ(R::withBorder(0, 0, 0, 1, 0, {maxX, 0, 10, 10}).rect_x, std::numeric_limits<std::int32_t>::min());
}

// Right and bottom edges are exclusive: a width of 10 at 0 ends with pixel 9, so a neighbour
// starting at 10 misses it. In the last row the right edge is 6442450295, which needs more than 32
// bits.
TEST(RectangleTest, IntersectsNeedsAPixelInCommon) {
  struct Case {
    Rectangle a, b;
    bool meet;
  };
  const std::vector<Case> cases{
      {{0, 0, 10, 10}, {10, 0, 5, 5}, false},  // touching edge
      {{0, 0, 10, 10}, {0, 10, 5, 5}, false},
      {{0, 0, 10, 10}, {10, 10, 5, 5}, false},  // touching corner
      {{0, 0, 10, 10}, {9, 9, 5, 5}, true},
      {{0, 0, 10, 10}, {-5, -5, 6, 6}, true},
      {{0, 0, 10, 10}, {2, 2, 0, 3}, false},  // empty inside
      {{2, 2, 3, 0}, {0, 0, 10, 10}, false},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, true},
      {{2147483000, 0, 4294967295u, 1}, {-2147483000, 0, 1, 1}, false},  // far edges do not wrap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R::intersects(c.a, c.b), c.meet) << c.b.rect_x << "," << c.b.rect_y;
    EXPECT_EQ(R::intersects(c.b, c.a), c.meet) << "swapped " << c.b.rect_x << "," << c.b.rect_y;
  }
}

// Edges are compared, not pixels, so an empty rectangle is judged by its position: at 10,10 it is
// contained, at x 11 it is not.
TEST(RectangleTest, SupersetOfUsesClosedBounds) {
  struct Case {
    Rectangle outer, inner;
    bool contains;
  };
  const std::vector<Case> cases{
      {{0, 0, 10, 10}, {0, 0, 10, 10}, true},
      {{0, 0, 10, 10}, {10, 10, 0, 0}, true},  // empty on the far corner
      {{0, 0, 10, 10}, {5, 5, 6, 1}, false},   // right edge 11
      {{0, 0, 10, 10}, {-1, 0, 1, 1}, false},
      {{0, 0, 10, 10}, {11, 0, 0, 0}, false},
      {{-5, -5, 20, 20}, {0, 0, 10, 10}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(R::supersetOf(c.outer, c.inner), c.contains) << c.inner.rect_x << "," << c.inner.rect_width;
}

TEST(RectangleTest, CenterIsExact) {
  EXPECT_EQ(R::center({1, 2, 3, 4}), std::make_pair(mpq_class(5, 2), mpq_class(4)));
  const auto c = R::center({-3, 0, 4294967295u, 0});
  // Doubled, the centre is -6 + 4294967295, an odd number, so the half must survive exactly.
  EXPECT_EQ(c.first, mpq_class(mpz_class("4294967289"), 2));
  EXPECT_EQ(c.first.get_den(), 2);
  EXPECT_EQ(c.second, 0);
}

// The pieces come in the order top, right, bottom, left, and empty ones are left out. Around a b
// in the middle they form a pinwheel: four pieces of 21 pixels make 84, which is 100 less the 16
// of b.
TEST(RectangleTest, DifferenceCoversTheRestInFourOrderedPieces) {
  struct Case {
    Rectangle a, b;
    std::vector<Rectangle> pieces;
  };
  const std::vector<Case> cases{
      {{0, 0, 10, 10}, {3, 3, 4, 4}, {{3, 0, 7, 3}, {7, 3, 3, 7}, {0, 7, 7, 3}, {0, 0, 3, 7}}},
      {{0, 0, 10, 10}, {-5, -5, 10, 20}, {{5, 0, 5, 10}}},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {{0, 0, 10, 10}}},  // touching
      {{0, 0, 10, 10}, {2, 2, 0, 5}, {{0, 0, 10, 10}}},   // empty second
      {{0, 0, 0, 10}, {-1, -1, 5, 5}, {{0, 0, 0, 10}}},   // empty first
      {{0, 0, 10, 10}, {0, 0, 10, 10}, {}},
      {{0, 0, 10, 10}, {-1, -1, 12, 12}, {}},
      {{0, 0, 10, 10}, {5, -5, 20, 20}, {{0, 0, 5, 10}}},  // only the left piece
      {{0, 0, 10, 10}, {-5, 5, 20, 20}, {{0, 0, 10, 5}}},  // only the top piece
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R::difference(c.a, c.b), c.pieces) << c.b.rect_x << "," << c.b.rect_y << "," << c.b.rect_width;
    // Whatever the order, the pieces hold exactly the pixels of a outside b.
    long area = 0;
    for (const auto& p : c.pieces) {
      area += long(p.rect_width) * p.rect_height;
      EXPECT_FALSE(R::intersects(p, c.b));
      EXPECT_TRUE(R::supersetOf(c.a, p));
    }
    long overlap = 0;
    // Without this guard, rectangles apart on both axes would give two negative spans and a
    // positive product.
    if (R::intersects(c.a, c.b)) {
      const long w = std::min<long>(c.a.rect_x + long(c.a.rect_width), c.b.rect_x + long(c.b.rect_width)) -
                     std::max(c.a.rect_x, c.b.rect_x);
      const long h = std::min<long>(c.a.rect_y + long(c.a.rect_height), c.b.rect_y + long(c.b.rect_height)) -
                     std::max(c.a.rect_y, c.b.rect_y);
      overlap = w * h;
    }
    if (c.a.rect_width && c.a.rect_height) {
      EXPECT_EQ(area, long(c.a.rect_width) * c.a.rect_height - overlap);
    }
  }
}

TEST(RectangleTest, PointRectangleRoundTripsAndKeepsLow32Bits) {
  const Rectangle r{-7, 3, 4294967295u, 2};
  const auto p = R::toPointRectangle(r);
  // The second corner is exclusive, the position plus the size: -7 + 4294967295 is 4294967288.
  EXPECT_EQ(p, (R::PointRectangle<mpz_class>{-7, 3, mpz_class("4294967288"), 5}));
  EXPECT_EQ(R::fromPointRectangle(p), r);
  // Beyond 32 bits: only the low bits remain, two's complement for x and y.
  const R::PointRectangle<mpz_class> big{mpz_class("4294967296") + 5, mpz_class(-1) - mpz_class("4294967296"),
                                          mpz_class("4294967296") + 15, 0};
  EXPECT_EQ(R::fromPointRectangle(big), (Rectangle{5, -1, 10, 1}));
  // A second corner left of the first gives width -10, stored as 4294967296 - 10.
  EXPECT_EQ(R::fromPointRectangle({10, 0, 0, 0}), (Rectangle{10, 0, 4294967286u, 0}));
}

}  // namespace

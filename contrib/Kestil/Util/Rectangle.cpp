/*
 * Works on edges as unbounded integers and exact fractions, and narrows to 32-bit fields only when
 * a rectangle is built, so comparisons and intermediate sums do not wrap. withBorder and
 * difference both compute two corners and leave the narrowing to fromPointRectangle.
 */
#include "Kestil/Util/Rectangle.hpp"

#include <algorithm>
#include <cstdint>

namespace Kestil::Util::Rectangle {

namespace {

mpz_class left(const Rectangle& r) { return mpz_class(static_cast<long>(r.rect_x)); }
mpz_class top(const Rectangle& r) { return mpz_class(static_cast<long>(r.rect_y)); }
mpz_class right(const Rectangle& r) {
  return mpz_class(static_cast<long>(r.rect_x) + static_cast<long>(r.rect_width));
}
mpz_class bottom(const Rectangle& r) {
  return mpz_class(static_cast<long>(r.rect_y) + static_cast<long>(r.rect_height));
}

bool empty(const Rectangle& r) { return r.rect_width == 0 || r.rect_height == 0; }

std::int32_t signed32(const mpz_class& n) { return static_cast<std::int32_t>(low32(n)); }

// min(1, (size - min(m, size)) / (a + b)) when a + b > 0, else 1.
mpq_class axisScale(const mpz_class& a, const mpz_class& b, const mpz_class& m, std::uint32_t size) {
  const mpz_class sum = a + b;
  // No net shrinking means the amounts apply in full; this also keeps the division below from
  // having a zero or negative divisor.
  if (sum <= 0) return mpq_class(1);
  const mpz_class s(static_cast<unsigned long>(size));
  // For amounts 10 and 30, size 100 and minimum 80, room is 20 and the scale 20/40 = 1/2, so the
  // sides lose 5 and 15. An axis already at or below the minimum has room 0 and does not shrink.
  const mpz_class room = s - std::min(m, s);
  mpq_class scale(room, sum);
  scale.canonicalize();
  return std::min(scale, mpq_class(1));
}

// Truncated toward zero, as the amounts are.
mpz_class scaled(const mpq_class& scale, const mpz_class& amount) {
  // Rounding toward zero never exceeds the exact share, so two positive amounts together stay
  // within the room.
  const mpq_class v = scale * amount;
  mpz_class q;
  mpz_tdiv_q(q.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
  return q;
}

}  // namespace

std::uint32_t low32(const mpz_class& n) {
  mpz_class r;
  // Flooring keeps the remainder non-negative: -1 becomes 0xFFFFFFFF, which signed32 reads back as
  // -1.
  mpz_fdiv_r_2exp(r.get_mpz_t(), n.get_mpz_t(), 32);  // 0 <= r < 2^32
  return static_cast<std::uint32_t>(r.get_ui());
}

Rectangle withBorder(const mpz_class& t, const mpz_class& b, const mpz_class& r, const mpz_class& l,
                     const mpz_class& minimum, const Rectangle& rect) {
  const mpz_class m = minimum > 0 ? minimum : mpz_class(0);
  const mpq_class sh = axisScale(l, r, m, rect.rect_width);
  const mpq_class sv = axisScale(t, b, m, rect.rect_height);
  const mpz_class L = scaled(sh, l), R = scaled(sh, r), T = scaled(sv, t), B = scaled(sv, b);
  return fromPointRectangle({left(rect) + L, top(rect) + T, right(rect) - R, bottom(rect) - B});
}

bool intersects(const Rectangle& r1, const Rectangle& r2) {
  if (empty(r1) || empty(r2)) return false;
  return left(r1) < right(r2) && left(r2) < right(r1) && top(r1) < bottom(r2) && top(r2) < bottom(r1);
}

bool supersetOf(const Rectangle& outer, const Rectangle& inner) {
  return left(outer) <= left(inner) && top(outer) <= top(inner) && right(outer) >= right(inner) &&
         bottom(outer) >= bottom(inner);
}

std::pair<mpq_class, mpq_class> center(const Rectangle& r) {
  mpq_class x = mpq_class(left(r)) + mpq_class(static_cast<unsigned long>(r.rect_width), 2UL);
  mpq_class y = mpq_class(top(r)) + mpq_class(static_cast<unsigned long>(r.rect_height), 2UL);
  x.canonicalize();
  y.canonicalize();
  return {x, y};
}

std::vector<Rectangle> difference(const Rectangle& r1, const Rectangle& r2) {
  // Without overlap r1 comes back whole, even when it is empty.
  if (!intersects(r1, r2)) return {r1};
  const mpz_class a1 = left(r1), b1 = top(r1), a2 = right(r1), b2 = bottom(r1);
  const mpz_class c1 = left(r2), d1 = top(r2), c2 = right(r2), d2 = bottom(r2);
  std::vector<Rectangle> out;
  const auto piece = [&](bool when, mpz_class l, mpz_class t, mpz_class r, mpz_class b) {
    if (when) out.push_back(fromPointRectangle({std::move(l), std::move(t), std::move(r), std::move(b)}));
  };
  // A piece exists only where that edge of r2 lies strictly inside r1. For r1 from (0,0) to
  // (10,10) and r2 from (3,3) to (6,6) the four are (3,0)-(10,3), (6,3)-(10,10), (0,6)-(6,10) and
  // (0,0)-(3,6): 21 + 28 + 24 + 18 = 91 pixels, which is 100 - 9.
  piece(b1 < d1 && d1 < b2, std::max(a1, c1), b1, a2, d1);
  piece(a1 < c2 && c2 < a2, c2, std::max(b1, d1), a2, b2);
  piece(b1 < d2 && d2 < b2, a1, d2, std::min(a2, c2), b2);
  piece(a1 < c1 && c1 < a2, a1, b1, c1, std::min(b2, d2));
  return out;
}

PointRectangle<mpz_class> toPointRectangle(const Rectangle& r) { return {left(r), top(r), right(r), bottom(r)}; }

Rectangle fromPointRectangle(const PointRectangle<mpz_class>& p) {
  return Rectangle{signed32(p.corner_x1), signed32(p.corner_y1), low32(p.corner_x2 - p.corner_x1),
                   low32(p.corner_y2 - p.corner_y1)};
}

}  // namespace Kestil::Util::Rectangle

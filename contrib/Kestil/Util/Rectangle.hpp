// Exact geometry on the shared Rectangle: shrinking by per-side amounts with
// a minimum size, overlap and containment, exact centres, set difference,
// and the two-corner form. Right and bottom edges are exclusive.
#pragma once

#include <gmpxx.h>

#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Util::Rectangle {

using Core::Rectangle;

// Two corners, the far one exclusive.
template <class T>
struct PointRectangle {
  T corner_x1;
  T corner_y1;
  T corner_x2;
  T corner_y2;
  bool operator==(const PointRectangle&) const = default;
};

// A positive amount moves its edge inwards, a negative one outwards; an
// axis that shrinks keeps at least min(minimum, its size), the two sides
// sharing the loss in proportion. Note the order: top, bottom, right, left.
Rectangle withBorder(const mpz_class& top, const mpz_class& bottom, const mpz_class& right,
                     const mpz_class& left, const mpz_class& minimum, const Rectangle& r);

// At least one common pixel; empty rectangles meet nothing.
bool intersects(const Rectangle& r1, const Rectangle& r2);
// Closed bounds, so an empty inner rectangle on the far edge counts.
bool supersetOf(const Rectangle& outer, const Rectangle& inner);
std::pair<mpq_class, mpq_class> center(const Rectangle& r);
// The pixels of r1 outside r2 as at most four disjoint pieces: top, right,
// bottom, left, each taking the next corner clockwise.
std::vector<Rectangle> difference(const Rectangle& r1, const Rectangle& r2);

PointRectangle<mpz_class> toPointRectangle(const Rectangle& r);
// Each field keeps the low 32 bits of its exact value.
Rectangle fromPointRectangle(const PointRectangle<mpz_class>& p);

// The low 32 bits of n, two's complement: how exact values become fields.
std::uint32_t low32(const mpz_class& n);

}  // namespace Kestil::Util::Rectangle

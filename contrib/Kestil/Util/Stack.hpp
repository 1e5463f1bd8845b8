// Focused stacks built from plain lists: by the position of the focus, or
// from elements each tagged focused or not.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Kestil/StackSet.hpp"

namespace Kestil::Util::Stack {

using StackSet::Stack;

template <class A>
struct Tagged {
  A value;
  bool focused = false;
  bool operator==(const Tagged&) const = default;
};

// The first element tagged focused gets the focus (later ones count as
// unfocused); with none, the head does. No stack for an empty list.
template <class A>
std::optional<Stack<A>> fromTags(const std::vector<Tagged<A>>& xs) {
  if (xs.empty()) return std::nullopt;
  std::size_t f = 0;
  while (f < xs.size() && !xs[f].focused) ++f;
  if (f == xs.size()) f = 0;
  Stack<A> s{xs[f].value, {}, {}};
  s.up.reserve(f);
  for (std::size_t i = f; i-- > 0;) s.up.push_back(xs[i].value);
  s.down.reserve(xs.size() - f - 1);
  for (std::size_t i = f + 1; i < xs.size(); ++i) s.down.push_back(xs[i].value);
  return s;
}

// The element at position i gets the focus; a position outside the list
// (negative, or at or past its end) gives it to the head.
template <class A>
std::optional<Stack<A>> fromIndex(const std::vector<A>& xs, std::int64_t i) {
  std::vector<Tagged<A>> tagged;
  tagged.reserve(xs.size());
  for (std::size_t k = 0; k < xs.size(); ++k)
    tagged.push_back({xs[k], i <= 0 ? k == 0 : static_cast<std::uint64_t>(i) == k});
  return fromTags(tagged);
}

}  // namespace Kestil::Util::Stack

/*
 * Checks how a list becomes a focused stack, with the focus chosen either by index or by a tag on
 * the elements. Both ways fall back to the first element when nothing valid is chosen, and only an
 * empty list gives no stack.
 */
#include "Kestil/Util/Stack.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace S = Kestil::Util::Stack;
using Stack = Kestil::StackSet::Stack<std::string>;

namespace {

// In the expected stacks the elements before the focus are listed nearest first, so focusing "c"
// gives "b", "a".
const std::vector<std::string> abc{"a", "b", "c"};

TEST(StackTest, FromIndexFocusesThePositionOrTheHead) {
  const std::vector<std::pair<std::int64_t, Stack>> cases{
      {1, {"b", {"a"}, {"c"}}},      {2, {"c", {"b", "a"}, {}}},    {0, {"a", {}, {"b", "c"}}},
      {3, {"a", {}, {"b", "c"}}},    {7, {"a", {}, {"b", "c"}}},    {-1, {"a", {}, {"b", "c"}}},
      {INT64_MIN, {"a", {}, {"b", "c"}}},
  };
  for (const auto& [i, s] : cases) EXPECT_EQ(S::fromIndex(abc, i), s) << i;
  for (std::int64_t i : {-1, 0, 1, 5}) EXPECT_EQ(S::fromIndex(std::vector<std::string>{}, i), std::nullopt);
}

TEST(StackTest, FromTagsFocusesTheFirstTaggedElement) {
  using T = S::Tagged<std::string>;
  // Later tags are dropped: "c" is tagged too, but simply follows "b".
  const std::vector<std::pair<std::vector<T>, std::optional<Stack>>> cases{
      {{{"a", false}, {"b", true}, {"c", true}, {"d", false}}, Stack{"b", {"a"}, {"c", "d"}}},
      {{{"a", false}, {"b", false}}, Stack{"a", {}, {"b"}}},
      {{{"a", true}}, Stack{"a", {}, {}}},
      {{{"a", false}, {"b", false}, {"c", true}}, Stack{"c", {"b", "a"}, {}}},
      {{}, std::nullopt},
  };
  for (const auto& [xs, s] : cases) EXPECT_EQ(S::fromTags(xs), s) << xs.size();
}

}  // namespace

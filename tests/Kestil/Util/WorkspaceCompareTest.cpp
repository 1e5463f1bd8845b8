// Workspace order by the configured tag list, and filtering by tag.
#include <gtest/gtest.h>

#include "Kestil/Util/WorkspaceCompare.hpp"

namespace {

using namespace Kestil::Util::WorkspaceCompare;
using Kestil::Core::Layout;
using Kestil::Core::WindowWorkspace;

// Gives each workspace a focused window numbered by its place in the input, from 1, so that
// workspaces with equal tags can still be told apart after sorting.
std::vector<WindowWorkspace> named(const std::vector<std::string>& tags) {
  std::vector<WindowWorkspace> ws;
  std::uint64_t id = 1;
  for (auto& t : tags) ws.push_back({t, Layout(nullptr, {}), Kestil::StackSet::Stack<std::uint64_t>{id++, {}, {}}});
  return ws;
}

std::vector<std::string> tags(const std::vector<WindowWorkspace>& ws) {
  std::vector<std::string> r;
  for (auto& w : ws) r.push_back(w.tag);
  return r;
}

// Unlisted tags compare as text, so "10" comes before "NSP". With b, a, b configured, b counts as
// position 0, not 2, and stays before a. With nothing configured, plain byte order remains, with
// the empty tag first and capitals before small letters.
TEST(WorkspaceCompare, SortsListedTagsByPositionThenTheRestByText) {
  const std::vector<std::string> nine{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  struct Case {
    std::vector<std::string> configured, input, sorted;
  } cases[] = {
      {nine, {"3", "NSP", "10", "1"}, {"1", "3", "10", "NSP"}},
      {{"b", "a", "b"}, {"b", "a"}, {"b", "a"}},  // first occurrence counts
      {{}, {"b", "B", "ab", "a", ""}, {"", "B", "a", "ab", "b"}},
      {{"x"}, {"\xc3\xa9", "z", "x"}, {"x", "z", "\xc3\xa9"}},  // bytes above 0x7f sort after ASCII
  };
  for (auto& c : cases) EXPECT_EQ(tags(sortByIndex(c.configured)(named(c.input))), c.sorted);
}

TEST(WorkspaceCompare, SortIsStableForEqualTags) {
  auto ws = named({"z", "1", "z", "1"});
  const auto sorted = sortByIndex({"1"})(ws);
  // An assertion, because the lines below index four elements. The input ids are z 1, "1" 2, z 3,
  // "1" 4, so a stable sort gives 2, 4, 1, 3.
  ASSERT_EQ(tags(sorted), (std::vector<std::string>{"1", "1", "z", "z"}));
  EXPECT_EQ(sorted[0].stack->focus, 2u);
  EXPECT_EQ(sorted[1].stack->focus, 4u);
  EXPECT_EQ(sorted[2].stack->focus, 1u);
  EXPECT_EQ(sorted[3].stack->focus, 3u);
}

// Text order alone would put "0" before "1"; being listed outweighs it. Both directions are
// checked, as a sort needs them to agree.
TEST(WorkspaceCompare, ComparisonIsAnOrderBetweenListedAndUnlisted) {
  const auto cmp = compareByIndex({"2", "1"});
  EXPECT_EQ(cmp("2", "1"), std::strong_ordering::less);
  EXPECT_EQ(cmp("1", "2"), std::strong_ordering::greater);
  EXPECT_EQ(cmp("1", "0"), std::strong_ordering::less);  // listed before unlisted
  EXPECT_EQ(cmp("0", "1"), std::strong_ordering::greater);
  EXPECT_EQ(cmp("0", "0"), std::strong_ordering::equal);
}

// Matching is by whole tag and case, so dropping "NSP" removes both of its entries and keeps
// "nsp". What remains keeps its order, and a tag that does not occur changes nothing.
TEST(WorkspaceCompare, FilterOutDropsExactTagsOnly) {
  const std::vector<std::string> in{"1", "NSP", "nsp", "2", "NSP"};
  struct Case {
    std::vector<std::string> drop, kept;
  } cases[] = {
      {{}, in},
      {{"none"}, in},
      {{"NSP"}, {"1", "nsp", "2"}},
      {{"1", "2"}, {"NSP", "nsp", "NSP"}},
  };
  for (auto& c : cases) EXPECT_EQ(tags(filterOutWs(c.drop)(named(in))), c.kept);
}

}  // namespace

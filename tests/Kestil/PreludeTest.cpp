/*
 * Checks the prelude's helpers as plain functions, with no X server: the key tables, a search that
 * stops early, and list helpers given empty or short input. The key tests first pin sizes and
 * positions, then look names up one by one, where a missing name can be the expected answer. No
 * test depends on another having run.
 */
#include "Kestil/Prelude.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace Kestil::Core;
namespace P = Kestil::Prelude;

namespace {

// A missing name gives nullopt, so the cases can also list names that must be absent. The first of
// two equal names would win.
std::optional<KeySym> lookup(const P::KeyTable& t, const std::string& name) {
  for (const auto& [n, s] : t)
    if (n == name) return s;
  return std::nullopt;
}

TEST(PreludeTest, KeyTablesHaveTheirSizesAndOrder) {
  // 94 characters from 0x21 to 0x7E and 96 from 0xA0 to 0xFF make 190, so index 93 ends the first
  // run and 94 starts the second. ASSERT, because indexing a shorter table would be undefined.
  ASSERT_EQ(P::regularKeys().size(), 190u);
  EXPECT_EQ(P::regularKeys().front(), (std::pair<std::string, KeySym>{"!", 0x21}));
  EXPECT_EQ(P::regularKeys()[93], (std::pair<std::string, KeySym>{"~", 0x7E}));
  EXPECT_EQ(P::regularKeys()[94], (std::pair<std::string, KeySym>{"\u00A0", 0xA0}));
  EXPECT_EQ(P::regularKeys().back(), (std::pair<std::string, KeySym>{"\u00FF", 0xFF}));
  ASSERT_EQ(P::functionKeys().size(), 24u);
  EXPECT_EQ(P::functionKeys()[11], (std::pair<std::string, KeySym>{"F12", 0xFFC9}));
  // Multimedia names the library knows come right after the 24 + 76 others.
  const auto& all = P::allSpecialKeys();
  ASSERT_EQ(all.size(), 24 + 76 + P::multimediaKeys().size());
  // A range instead of an exact count, since it depends on which names the library knows.
  EXPECT_LE(P::multimediaKeys().size(), 152u);
  EXPECT_GT(P::multimediaKeys().size(), 100u);
  EXPECT_EQ(all[24].first, "Backspace");
  EXPECT_EQ(all[99].first, "KP_9");
  EXPECT_TRUE(std::equal(P::multimediaKeys().begin(), P::multimediaKeys().end(), all.begin() + 100));
  for (const auto& [name, sym] : P::multimediaKeys()) EXPECT_NE(sym, 0u) << name;
  // Built once: the same object every time.
  EXPECT_EQ(&P::allSpecialKeys(), &all);
}

TEST(PreludeTest, KeyNamesGiveTheirSymbols) {
  const std::vector<std::pair<std::string, std::optional<KeySym>>> special{
      {"Scroll_lock", 0xFF14}, {"Scroll_Lock", std::nullopt}, {"Page_Down", 0xFF56}, {"Page_Up", 0xFF55},
      {"Space", 0x20},         {"F24", 0xFFD5},              {"F1", 0xFFBE},        {"F0", std::nullopt},
      {"F25", std::nullopt},   {"Esc", 0xFF1B},              {"Escape", 0xFF1B},    {"esc", std::nullopt},
      {"L", 0xFF51},           {"KP_Prior", 0xFF9A},         {"KP_Page_Down", 0xFF9B},
      {"XF86AudioPlay", 0x1008FF14}, {"XF86Bluetooth", 0x1008FF94},
  };
  for (const auto& [name, sym] : special) EXPECT_EQ(lookup(P::allSpecialKeys(), name), sym) << name;
  const std::vector<std::pair<std::string, std::optional<KeySym>>> regular{
      {" ", std::nullopt}, {"\u00A0", 0xA0}, {"\u00E9", 0xE9}, {"<", 0x3C}, {">", 0x3E}, {"-", 0x2D},
      {"M", 0x4D},         {"X", 0x58},      {"x", 0x78},      {"0", 0x30}, {"\x7F", std::nullopt},
      {"\u0080", std::nullopt}, {"\u009F", std::nullopt}, {"\u0100", std::nullopt},
  };
  // The space is absent here because the table starts at 0x21; the special keys have it as
  // "Space".
  for (const auto& [name, sym] : regular) EXPECT_EQ(lookup(P::regularKeys(), name), sym) << name;
}

TEST(PreludeTest, FindMStopsAtTheFirstTrueTest) {
  int calls = 0;
  // Takes the element first and the context second. With context 10 the sums are 11 and 12, so the
  // search ends at 2 after two calls.
  const auto test = [&calls](int n) {
    return [&calls, n](int context) {
      ++calls;
      return n + context >= 12;
    };
  };
  EXPECT_EQ(P::findM(test, std::vector{1, 2, 3})(10), 2);  // true for 2 and 3
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_EQ(P::findM(test, std::vector{1})(10), std::nullopt);
  EXPECT_EQ(calls, 1);
  calls = 0;
  EXPECT_EQ(P::findM(test, std::vector<int>{})(10), std::nullopt);
  EXPECT_EQ(calls, 0);
}

TEST(PreludeTest, NotEmptyFailsOnlyOnTheEmptyList) {
  EXPECT_EQ(P::notEmpty(std::vector{7}), (P::NonEmpty<int>{7, {}}));
  EXPECT_EQ(P::notEmpty(std::vector{1, 2, 3}), (P::NonEmpty<int>{1, {2, 3}}));
  // The 2 is the distance from this line to the notEmpty call; a line added between them must be
  // counted here too.
  const int line = __LINE__ + 2;
  try {
    P::notEmpty(std::vector<int>{});
    ADD_FAILURE() << "no failure";
  } catch (const P::EmptyListError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("unexpected empty list", 0), 0u) << e.what();
    EXPECT_EQ(e.where.line(), static_cast<unsigned>(line));  // the caller's place, not the helper's
    EXPECT_NE(std::string(e.what()).find("PreludeTest.cpp:" + std::to_string(line)), std::string::npos);
  }
}

TEST(PreludeTest, UnsafeDropDropsAtMostTheList) {
  using V = std::vector<std::string>;
  const std::vector<std::tuple<std::int64_t, V, V>> cases{
      {1, {"a", "b", "c"}, {"b", "c"}}, {3, {"a", "b"}, {}}, {2, {}, {}},
      {0, {"a", "b"}, {"a", "b"}},      {-4, {"a"}, {"a"}},  {INT64_MAX, {"a"}, {}},
  };
  // A count of zero or less keeps the whole list, and one beyond its length, even INT64_MAX,
  // leaves an empty list.
  for (const auto& [n, xs, out] : cases) EXPECT_EQ(P::unsafeDrop(n, xs), out) << n;
}

}  // namespace

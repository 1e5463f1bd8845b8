#include "Kestil/Util/Parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace P = Kestil::Util::Parser;

namespace {

P::Parser<char32_t> letter() {
  return P::satisfy([](char32_t c) { return c >= 'a' && c <= 'z'; });
}

TEST(ParserTest, ChoiceIsLeftBiasedAndNeverRetried) {
  // "ab" or "a": once "ab" completes, "a" is abandoned even though what
  // follows ("b") then fails; so "abb"-less input "ab" + "b" has no result.
  const auto ab_or_a = P::string("ab") | P::string("a");
  const auto then_b = P::bind(ab_or_a, [](const std::string& s) { return P::map(P::char_('b'), [s](char32_t) { return s + "+b"; }); });
  EXPECT_EQ(P::complete(then_b, "abb"), std::vector<std::string>{"ab+b"});
  EXPECT_TRUE(P::complete(then_b, "ab").empty());  // "a" then "b" is never tried
  EXPECT_EQ(P::complete(P::string("x") | P::string("a"), "a"), std::vector<std::string>{"a"});
  EXPECT_TRUE(P::empty<int>()("a").empty());
  EXPECT_TRUE(P::choice<int>({})("a").empty());
}

TEST(ParserTest, ManyIsGreedy) {
  struct Case {
    std::string text;
    std::u32string taken;
    std::string rest;
  };
  const std::vector<Case> cases{{"abc1", U"abc", "1"}, {"1", U"", "1"}, {"", U"", ""}, {"z", U"z", ""}};
  for (const auto& c : cases) {
    const auto rs = P::many(letter())(c.text);
    ASSERT_EQ(rs.size(), 1u) << c.text;
    EXPECT_EQ(std::u32string(rs[0].first.begin(), rs[0].first.end()), c.taken) << c.text;
    EXPECT_EQ(rs[0].second, c.rest) << c.text;
  }
  // Greedy: many letters followed by a letter never completes.
  const auto then_letter = P::then(P::many(letter()), letter());
  EXPECT_TRUE(P::complete(then_letter, "ab").empty());
  // A repetition that consumes nothing ends instead of looping.
  EXPECT_EQ(P::many(P::pure(1))("x").size(), 1u);
}

// A repeated parser that completes in two ways at each step: the
// repetition follows every way, the first one deepest first, as its
// definition (p, then many p) or the empty list orders them.
TEST(ParserTest, ManyFollowsEveryCompletionInTheDefinitionsOrder) {
  const P::Parser<int> oneOrTwo([](P::Input in) {
    P::Results<int> out;
    if (in.starts_with("a")) out.push_back({1, in.substr(1)});
    if (in.starts_with("aa")) out.push_back({2, in.substr(2)});
    return out;
  });
  const P::Results<std::vector<int>> expected{
      {{1, 1, 1}, ""}, {{1, 2}, ""}, {{2, 1}, ""}};
  EXPECT_EQ(P::many(oneOrTwo)("aaa"), expected);
  const P::Results<std::vector<int>> withRest{{{1, 1}, "b"}, {{2}, "b"}};
  EXPECT_EQ(P::many(oneOrTwo)("aab"), withRest);
}

// A long repetition takes no stack frame per element: 1 MB parses, under
// the sanitizers too, where each frame costs several times more.
TEST(ParserTest, AMegabyteRepetitionDoesNotRecurse) {
  const std::string text(1 << 20, 'x');
  const auto rs = P::many(P::char_('x'))(text);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].first.size(), text.size());
  EXPECT_EQ(rs[0].second, "");
}

TEST(ParserTest, CharactersAreCodePointsOfWellFormedUtf8) {
  struct Case {
    std::string text;
    std::optional<char32_t> c;
    std::string rest;
  };
  const std::vector<Case> cases{
      {"ab", U'a', "b"},
      {"\u00E9x", U'\u00E9', "x"},
      {"\u20AC", U'\u20AC', ""},
      {"\U0001F600!", U'\U0001F600', "!"},
      {"\xC3", {}, ""},            // cut short
      {"\xE9t\xE9", {}, ""},       // Latin-1, not UTF-8
      {"\xC0\x80", {}, ""},        // overlong
      {"\xED\xA0\x80", {}, ""},    // surrogate
      {"\xF4\x90\x80\x80", {}, ""},  // past U+10FFFF
      {"\x80", {}, ""},
      {"", {}, ""},
  };
  const auto any = P::satisfy([](char32_t) { return true; });
  for (const auto& c : cases) {
    const auto r = any(c.text);
    if (!c.c) {
      EXPECT_TRUE(r.empty()) << testing::PrintToString(c.text);
      continue;
    }
    ASSERT_EQ(r.size(), 1u) << testing::PrintToString(c.text);
    EXPECT_EQ(r[0].first, *c.c);
    EXPECT_EQ(r[0].second, c.rest);
  }
  EXPECT_EQ(P::complete(P::string("\u00E9t\u00E9"), "\u00E9t\u00E9").size(), 1u);
  EXPECT_TRUE(P::complete(P::string("\u00E9"), "e").empty());
  EXPECT_EQ(P::eof()("").size(), 1u);
  EXPECT_TRUE(P::eof()(" ").empty());
}

}  // namespace

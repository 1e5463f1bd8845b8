// The markup helpers of the status line and the UTF-8 handling they rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Kestil/Hooks/StatusBar/PP.hpp"

namespace {

using namespace Kestil::Hooks::StatusBar::PP;

// onePass is the result of a single scan for the listed names, untilStable that of scanning for
// all three names until nothing more goes.
struct StripCase {
  std::vector<std::string> tags;
  std::string in, onePass, untilStable;
};

TEST(Markup, StripTags) {
  const std::vector<std::string> all{"fc", "icon", "action"};
  // Removing a tag can join the text around it into a new one. In "<<fc=a>fc=b>" the scan drops
  // "<fc=a>", and the first "<" then meets "fc=b>". A single pass leaves that new tag standing,
  // and only a repeated one reaches the empty text.
  const std::vector<StripCase> cases{
      {{"fc"}, "<fc=#ff0000>red</fc> text", "red text", "red text"},
      {{"fc"}, "a<b>c", "a<b>c", "a<b>c"},
      {{"fc"}, "<fc>x", "<fc>x", "<fc>x"},  // the open form needs "="
      {{"fc"}, "x<fc=#fff", "x", "x"},      // no ">": the rest goes
      {{"fc"}, "</FC>", "</FC>", "</FC>"},  // names are exact
      {{"fc"}, "<<fc=a>fc=b>", "<fc=b>", ""},
      {{"fc"}, "<<<", "<<<", "<<<"},
      {{"fc"}, "<", "<", "<"},
      {{"fc"}, "", "", ""},
      {{"fc"}, "a</fc", "a</fc", "a</fc"},  // an unfinished close tag is text
      {{"fc"}, "</fc></fc>x</fc", "x</fc", "x</fc"},
      {{"fc"}, "<fc=>>", ">", ">"},  // up to the first ">" only
      {{"icon"}, "<fc=a>b", "<fc=a>b", "b"},  // a name not listed stays
      {all, "<action=cmd button=1><icon=x.xbm/></action>ok", "ok", "ok"},
      {all, "<icon=a>", "", ""},
      {all, "plain", "plain", "plain"},
      {all, "\xc3\xa9<fc=x>\xe2\x82\xac</fc>", "\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vexbarStripTags(c.tags, c.in), c.onePass) << c.in;
    // vexbarStrip takes no list of names, so it is compared only for rows that list all three.
    if (c.tags == all) {
      EXPECT_EQ(vexbarStrip(c.in), c.untilStable) << c.in;
    }
  }
  // vexbarStrip always strips all three names.
  EXPECT_EQ(vexbarStrip("<<fc=a>fc=b>"), "");
  EXPECT_EQ(vexbarStrip("<fc=a>b"), "b");
  // Takes three removing passes: "<<fc=>fc=>x", then "<fc=>x", then "x".
  EXPECT_EQ(vexbarStrip("<<<fc=>fc=>fc=>x"), "x");
  // Here the inner tag has another name: without "<icon=>" the rest reads "<action=z>y", which the
  // next pass cuts to "y".
  EXPECT_EQ(vexbarStrip("<a<icon=>ction=z>y"), "y");
}

TEST(Markup, ShortenCountsCharactersAndNeverOverflows) {
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto highest = std::numeric_limits<std::int64_t>::max();
  const std::string s79(79, 'x'), s80(80, 'y');
  struct Case {
    std::string end;
    // The limit counts the marker too. Text with fewer than n characters is kept; otherwise n less
    // the marker's length characters remain, at least 0, and the marker follows. So "hello" with 4
    // and "..." keeps 4 - 3 = 1 character, and 80 characters with n 80 are cut to 77. For the
    // lowest n that subtraction would leave the 64-bit range, yet the result is the marker alone.
    std::int64_t n;
    std::string in, out;
  };
  const std::vector<Case> cases{
      {"...", 80, s79, s79},
      {"...", 80, s80, std::string(77, 'y') + "..."},
      {"...", 2, "hello", "..."},
      {"...", 3, "hello", "..."},
      {"...", 4, "hello", "h..."},
      {"...", 2, "a", "a"},  // shorter than n: kept, whatever the marker
      {"...", 0, "", "..."},
      {"...", -5, "", "..."},
      {"...", lowest, "abc", "..."},
      {"", lowest, "abc", ""},
      {"...", highest, "abc", "abc"},
      {"", 3, "abcd", "abc"},
      {"", 3, "abc", "abc"},  // of length n: cut to n, the same text
      {"", 0, "abc", ""},
      // Lengths are characters: é is one, € is one, 𝄞 is one.
      {"\xe2\x80\xa6", 3, "\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xe2\x80\xa6"},
      {"...", 4, "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e"},
      {"..", 3, "\xf0\x9d\x84\x9e\xf0\x9d\x84\x9ex", "\xf0\x9d\x84\x9e.."},
      {"\xe2\x80\xa6\xe2\x80\xa6", 2, "ab", "\xe2\x80\xa6\xe2\x80\xa6"},  // marker of 2 characters, n 2
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_(c.end, c.n, c.in), c.out) << c.n << " " << c.in;
}

TEST(Markup, SmallHelpers) {
  // Each caret is doubled, so the three here become six; other bytes, also those of longer
  // characters, pass unchanged.
  EXPECT_EQ(dzenEscape("a^b^^"), "a^^b^^^^");
  EXPECT_EQ(dzenEscape(""), "");
  EXPECT_EQ(dzenEscape("\xc3\xa9^"), "\xc3\xa9^^");
  EXPECT_EQ(wrapNonEmpty("[", "]", ""), "");
  EXPECT_EQ(wrapNonEmpty("[", "]", "3"), "[3]");
  // The comma and the second colour appear only when that colour is given, and an empty text gets
  // no tags at all, so that it still counts as empty when sections are joined.
  EXPECT_EQ(vexbarColor("#8BABF0", "", "x"), "<fc=#8BABF0>x</fc>");
  EXPECT_EQ(vexbarColor("red", "black", "x"), "<fc=red,black>x</fc>");
  EXPECT_EQ(vexbarColor("", "", "x"), "<fc=>x</fc>");
  EXPECT_EQ(vexbarColor("red", "black", ""), "");
}

TEST(Markup, JoinNonEmpty) {
  struct Case {
    std::vector<std::string> parts;
    std::string out;
  };
  // Empty parts go before joining, so a separator stands only between two parts that print: six
  // parts with just "a" and "b" filled give one separator.
  const std::vector<Case> cases{
      {{}, ""},
      {{"", "", ""}, ""},
      {{"a"}, "a"},
      {{"", "a", ""}, "a"},
      {{"a", "", "b"}, "a : b"},
      {{"a", "b", "c"}, "a : b : c"},
      {{"", "a", "", "", "b", ""}, "a : b"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinNonEmpty(" : ", c.parts), c.out);
}

TEST(Markup, InvalidUtf8BecomesReplacementCharacters) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string in, out;
  };
  // A sequence that starts well and is cut short becomes one mark, so E2 82 before "a" gives one.
  // Where the second byte is not allowed after the first, the bytes are marked one by one: 80 may
  // not follow E0, which makes three marks of E0 80 AF.
  const std::vector<Case> cases{
      {"", ""},
      {"plain", "plain"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\xee\xae\xb4", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\xee\xae\xb4"},
      {"a\x80z", "a" + fffd + "z"},                 // a lone continuation byte
      {"\xc0\x80", fffd + fffd},                    // an overlong NUL
      {"\xe0\x80\xaf", fffd + fffd + fffd},         // an overlong "/"
      {"\xed\xa0\x80", fffd + fffd + fffd},         // a surrogate
      {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xf5\xff", fffd + fffd},
      {"\xe2\x82" "a", fffd + "a"},                 // a cut sequence is one
      {"\xf0\x9d\x84", fffd},
      {"x\xe2", "x" + fffd},
      {"\xe2\x82\xe2\x82\xac", fffd + "\xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toValidUtf8(c.in), c.out) << c.in;
    // A second run has to change nothing, as the marks put in by the first are valid themselves.
    EXPECT_EQ(toValidUtf8(toValidUtf8(c.in)), toValidUtf8(c.in));
  }
}

TEST(Markup, CharacterCuts) {
  // Characters of one, two, three and four bytes: ten bytes but a count of 4. A cut falls between
  // characters, and a number past the end gives the whole text.
  const std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e";
  EXPECT_EQ(characterCount(s), 4u);
  EXPECT_EQ(characterCount(""), 0u);
  EXPECT_EQ(takeCharacters(s, 0), "");
  EXPECT_EQ(takeCharacters(s, 2), "a\xc3\xa9");
  EXPECT_EQ(takeCharacters(s, 3), "a\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(takeCharacters(s, 4), s);
  EXPECT_EQ(takeCharacters(s, 99), s);
}

}  // namespace

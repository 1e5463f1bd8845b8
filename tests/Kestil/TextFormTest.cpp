/*
 * Prints values to text, reads the text back and compares both directions. A reader takes a
 * precedence and an input view and returns a list of readings, pairs of a value and the input left
 * behind it; readWhole reduces that list to an optional, filled when exactly one reading has used
 * up the text. The tests climb from string escapes and tokens through numbers and containers to
 * forms, which pair a show function with a read function and nest to describe whole structs.
 * Printers append to a string the caller owns, so a buffer must be fresh or cleared before its
 * content is compared.
 */
#include "Kestil/TextForm.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using namespace Kestil::TextForm;

// Encodes code points by hand, so that expected byte strings do not depend on the code under test.
// An initializer list also allows code point 0 in the middle of a text, which a plain C string
// literal would cut short.
std::string utf8(std::initializer_list<char32_t> cs) {
  std::string r;
  for (char32_t c : cs) {
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes carry 5 + 6 bits: 233 is 0xE9, so the lead byte is 0xC0 | 3 = C3 and the second
      // is 0x80 | 0x29 = A9.
      r += static_cast<char>(0xC0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: 0x20AC splits into 2, 0x02 and 0x2C, giving E2 82 AC.
      r += static_cast<char>(0xE0 | (c >> 12));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes carry 3 + 6 + 6 + 6 bits: 0x1F600 splits into 0, 0x1F, 0x18 and 0, giving F0 9F
      // 98 80.
      r += static_cast<char>(0xF0 | (c >> 18));
      r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return r;
}

std::string shown(std::string_view text) {
  std::string out;
  showString(out, text);
  return out;
}

// The result is empty unless the text has one complete reading, so a refused literal and the empty
// string stay distinguishable.
std::optional<std::string> readText(std::string_view text) { return readWholeText(text, readString); }

// ---- the escape table both ways ------------------------------------------------

TEST(TextFormEscapes, PrintAndReadBack) {
  struct Case { std::string text; std::string printed; };
  // A decimal escape has no fixed length, so a digit after it would be taken into the number: 201
  // followed by '1' prints as \201\&1, where \& adds no character but ends the escape. \SO before
  // H needs the same break, because \SOH is an escape of its own. \SO before h and \NUL before 0
  // are unambiguous and get none.
  std::vector<Case> cases = {
      {utf8({'a', '"', 'b', '\\', 'c'}), R"("a\"b\\c")"},
      {utf8({233, 't', 233}), R"("\233t\233")"},
      {utf8({201, '1'}), R"("\201\&1")"},
      {utf8({'x', 14, 'H'}), R"("x\SO\&H")"},
      {utf8({'x', 14, 'h'}), R"("x\SOh")"},
      {utf8({'t', 9, 'x'}), R"("t\tx")"},
      {utf8({1}), R"("\SOH")"},
      {utf8({127}), R"("\DEL")"},
      {"", R"("")"},
      {" ~'", R"(" ~'")"},
      {utf8({7, 8, 9, 10, 11, 12, 13}), R"("\a\b\t\n\v\f\r")"},
      {utf8({0, 1, 2, 3, 4, 5, 6}), R"("\NUL\SOH\STX\ETX\EOT\ENQ\ACK")"},
      {utf8({15, 16, 17, 18, 19, 20, 21, 22, 23}), R"("\SI\DLE\DC1\DC2\DC3\DC4\NAK\SYN\ETB")"},
      {utf8({24, 25, 26, 27, 28, 29, 30, 31}), R"("\CAN\EM\SUB\ESC\FS\GS\RS\US")"},
      {utf8({0, '0'}), R"("\NUL0")"},
      {utf8({128, 160, 0x20AC, 0x10FFFF}), R"("\128\160\8364\1114111")"},
      {utf8({0x1F600, '9', 'z'}), R"("\128512\&9z")"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(shown(c.text), c.printed);
    // Reads the expected literal rather than the printer's output, so that a printer and a reader
    // sharing the same mistake cannot cancel each other out.
    EXPECT_EQ(readText(c.printed), c.text) << c.printed;
  }
}

// Texts from outside (configured tags, window titles, layout texts) may be
// any bytes: each must come back from its printed form byte for byte.
TEST(TextFormEscapes, AnyBytesReadBackUnchanged) {
  // Bytes that start, continue, break or fake UTF-8 sequences (surrogates,
  // overlong forms, code points past U+10FFFF), and the ones escapes care about.
  const std::string tricky = "\x80\xbf\xc0\xc1\xc3\xdf\xe0\xed\xef\xf0\xf4\xf5\xff\x0e" "H09\\\"&";
  // The fixed seed yields the same byte strings on each run, so a failure can be reproduced.
  std::mt19937 rng(20261221);
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 11, which includes the empty string.
    std::string bytes(rng() % 12, '\0');
    // Odd rounds draw from the tricky bytes, where broken sequences are frequent; even rounds draw
    // from the full byte range.
    for (auto& b : bytes) b = static_cast<char>(i % 2 ? tricky[rng() % tricky.size()] : rng() % 256);
    const std::string printed = shown(bytes);
    // The printed form stays within printable ASCII, 32 to 126. The loop variable is unsigned
    // because a plain char may be signed, which would make bytes from 128 up negative.
    for (unsigned char c : printed) ASSERT_TRUE(c >= 32 && c < 127) << printed;
    ASSERT_EQ(readText(printed), bytes) << printed;
  }
  // A Latin-1 tag is not taken for the UTF-8 of the same letters.
  EXPECT_EQ(shown("B\xFCro"), R"("B\56572ro")");
  // The stray byte 0xFC was printed as 56572, which is 0xDC00 + 0xFC. That is a surrogate, which
  // valid UTF-8 cannot contain, so the reader can map it back to the single byte without confusing
  // it with the letter 252.
  EXPECT_EQ(readText(shown("B\xFCro")), "B\xFCro");
  EXPECT_EQ(readText(shown(utf8({'B', 0xFC, 'r', 'o'}))), utf8({'B', 0xFC, 'r', 'o'}));
  // Escaped surrogates in a hand-written file read as the bytes they always did.
  EXPECT_EQ(readText(R"("\55296")"), "\xED\xA0\x80");
}

// Reading is wider than printing: caret, octal and hexadecimal escapes, leading zeros and gaps are
// accepted although the printed forms above do not use them.
TEST(TextFormEscapes, ReaderAcceptsEveryListedEscape) {
  struct Case { std::string literal; std::string value; };
  // A caret escape means the character's code minus 64: \^A is 65 - 64 = 1 and \^_ is 95 - 64 =
  // 31. A backslash, blanks and a second backslash form a gap that contributes nothing, and the
  // blanks may be Unicode ones such as U+00A0. In \SO\SOH the second escape takes the longer name,
  // giving 14 and then 1.
  std::vector<Case> cases = {
      {R"("\^@\^A\^Z\^[\^_")", utf8({0, 1, 26, 27, 31})},
      {R"("\o17\o0\x1f\x1F")", utf8({15, 0, 31, 31})},
      {R"("\65\066\&7")", "AB7"},
      {R"("\'\"")", "'\""},
      {R"("\SP\DEL\SO\SOH")", utf8({32, 127, 14, 1})},
      {R"("a\&b\&")", "ab"},
      {"\"a\\ \n\t \\b\"", "ab"},
      {"\"a\\" + utf8({0xA0, 0x3000}) + "\\b\"", "ab"},
      {R"("\1114111")", utf8({0x10FFFF})},
      {"\"" + utf8({233, 0x20AC}) + "\"", utf8({233, 0x20AC})},  // raw characters pass
      {"\"tab\there\"", "tab\there"},
  };
  for (auto& c : cases) EXPECT_EQ(readText(c.literal), c.value) << c.literal;
}

TEST(TextFormEscapes, ReaderRefusesOthers) {
  // 1114112 is 0x110000, one past the last code point. \BEL and \HT are refused although \a and \t
  // denote those characters. In the case with the appended x, the gap is complete and the next
  // quote closes the string, so it is the leftover x that prevents a whole reading; the remaining
  // cases have a broken gap or no closing quote.
  for (std::string literal : std::vector<std::string>{R"("\q")", R"("\X1f")", R"("\^a")", R"("\1114112")", R"("\o8")", R"("\x")",
                       R"("\BEL")", R"("\HT")", R"("\ \")" + std::string("x"), R"("abc)", R"("a\")",
                       R"("\ a\")", R"("\)", R"(")"})
    EXPECT_FALSE(readText(literal)) << literal;
}

TEST(TextFormText, CharacterLists) {
  struct Case { std::string text; std::optional<std::string> value; };
  // A string can also be written as a list of character literals, and elements as well as the
  // whole may be parenthesised. An element must hold exactly one character, so '\&', which stands
  // for none, fails just like '' and 'ab'. An apostrophe has to be escaped inside its own quotes,
  // while a double quote does not.
  for (auto& c : std::vector<Case>{{"['a','b','c']", "abc"},
                                   {"['1']", "1"},
                                   {"[]", ""},
                                   {R"([ '\n' , '\'' ,'"', '\SOH', '\233' ])", utf8({10, '\'', '"', 1, 233})},
                                   {"[('a'),(('b'))]", "ab"},
                                   {"['" + utf8({0x20AC}) + "']", utf8({0x20AC})},
                                   {"['ab']", std::nullopt},
                                   {"['']", std::nullopt},
                                   {"[''']", std::nullopt},
                                   {R"(['\&'])", std::nullopt},
                                   {"['a',]", std::nullopt},
                                   {"['a' 'b']", std::nullopt},
                                   {"\"ab\"", "ab"},
                                   {"((\"ab\"))", "ab"}})
    EXPECT_EQ(readText(c.text), c.value) << c.text;
}

// ---- tokens ------------------------------------------------------------------------

std::string tokens(std::string_view in) {
  // Indexed by the token kind cast to int, so the order must follow the enumerators and a new kind
  // needs a name here.
  static const char* kinds[] = {"id", "p", "sym", "int", "float", "str", "chr"};
  std::string r;
  // lex returns the token together with the input behind it, and that remainder becomes the input
  // of the next round.
  while (auto t = lex(in)) {
    r += std::string(r.empty() ? "" : " ") + kinds[static_cast<int>(t->first.kind)] + ":" + t->first.text;
    in = t->second;
  }
  // lex gives nothing both at the end of the input and at a character that starts no token; what
  // is left after skipping blanks tells the two apart.
  if (!skipSpace(in).empty()) r += " !";  // stopped before the end
  return r;
}

TEST(TextFormTokens, Table) {
  // Numbers keep their spelling, so 0X1f stays 0X1f, whereas string and character tokens hold the
  // decoded text without quotes.
  struct Case { std::string in; std::string tokens; };
  // Symbol characters are taken greedily: =-5 yields the symbol =- and then 5, so a minus needs a
  // blank in front to stand alone. A number falls back to its longest complete prefix: 0x without
  // digits is 0 followed by the identifier x, and 1e+ is 1, e and +. Classes follow Unicode, so
  // U+3000 is a blank, U+00E9 starts an identifier and U+00D7 joins a symbol.
  for (auto& c : std::vector<Case>{
           {"focus =-5", "id:focus sym:=- int:5"},
           {"focus = -5", "id:focus sym:= sym:- int:5"},
           {"x'_1 _y", "id:x'_1 id:_y"},
           {",;()[]{}`", "p:, p:; p:( p:) p:[ p:] p:{ p:} p:`"},
           {"0x1F 0X1f 0o17 0O17 007", "int:0x1F int:0X1f int:0o17 int:0O17 int:007"},
           {"0x 0o8", "int:0 id:x int:0 id:o8"},
           {"1.5 1e3 1.5E-2 2e+1", "float:1.5 float:1e3 float:1.5E-2 float:2e+1"},
           {"1. 1e 1e+", "int:1 sym:. int:1 id:e int:1 id:e sym:+"},
           {"%-+ <$> \\", "sym:%-+ sym:<$> sym:\\"},
           {"a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\x83" "d", "id:a id:b id:c id:d"},
           {"\xC3\xA9t\xC3\xA9", "id:\xC3\xA9t\xC3\xA9"},
           {"\xC3\x97=", "sym:\xC3\x97="},
           {"'a' \"b\\n\"", "chr:a str:b\n"},
           {"\x01", " !"},
       })
    EXPECT_EQ(tokens(c.in), c.tokens) << c.in;
}

// These helpers skip blanks, match one complete token and return the input behind it. Matching a
// mere prefix would read Justice as Just followed by more text.
TEST(TextFormTokens, ExpectationsLookAtWholeTokens) {
  EXPECT_TRUE(ident("  Just x", "Just"));
  EXPECT_FALSE(ident("Justice", "Just"));
  EXPECT_FALSE(ident("Just'", "Just"));
  EXPECT_FALSE(ident("just", "Just"));
  EXPECT_EQ(symbol(" = 5", "="), " 5");
  EXPECT_FALSE(symbol("=-5", "="));
  EXPECT_FALSE(symbol("== 5", "="));
  EXPECT_EQ(punct("\n(x", '('), "x");
  EXPECT_FALSE(punct("x(", '('));
}

// ---- numbers -----------------------------------------------------------------------

TEST(TextFormNumbers, Integers) {
  struct Case { std::string text; int prec; std::optional<mpz_class> value; };
  // The minus is a token of its own, so a blank may follow it, but it must stand directly before a
  // number: --5 and -(5) have no reading. A negative number is read bare even at 11, where the
  // printer would enclose it. The hexadecimal case is 2^72 - 1, too wide for 64 bits.
  for (auto& c : std::vector<Case>{{"5", 0, 5},
                                   {"-5", 11, -5},
                                   {"- 5", 0, -5},
                                   {"(5)", 11, 5},
                                   {"((-5))", 11, -5},
                                   {"0x1f", 0, 31},
                                   {"0o17", 0, 15},
                                   {"  7", 0, 7},
                                   {"123456789012345678901234567890", 0, mpz_class("123456789012345678901234567890")},
                                   {"0xFFFFFFFFFFFFFFFFFF", 0, mpz_class("4722366482869645213695")},
                                   {"1.5", 0, std::nullopt},
                                   {"1e3", 0, std::nullopt},
                                   {"--5", 0, std::nullopt},
                                   {"-(5)", 0, std::nullopt},
                                   {"(5", 0, std::nullopt},
                                   {"x", 0, std::nullopt},
                                   {"", 0, std::nullopt}})
    EXPECT_EQ(readWhole(readInteger(c.prec, c.text)), c.value) << c.text;
  auto rs = readInteger(0, "5 ");
  // The next line indexes the list, so the test has to stop here if the reading is missing.
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].second, " ");  // white space after the last token stays
}

// These readers reduce the number modulo 2 to the power of the width instead of refusing it:
// -(2^64 + 1) becomes -1 and then 2^64 - 1.
TEST(TextFormNumbers, FixedWidthWrap) {
  EXPECT_EQ(readWhole(readWord64(0, "-1")), 18446744073709551615u);
  EXPECT_EQ(readWhole(readWord64(0, "18446744073709551616")), 0u);
  EXPECT_EQ(readWhole(readWord64(0, "-18446744073709551617")), 18446744073709551615u);
  // The minimum is written as a difference because 2147483648 does not fit a 32-bit int, so
  // negating that literal would give a wider type.
  EXPECT_EQ(readWhole(readIntegral<std::int32_t>(0, "2147483648")), -2147483647 - 1);
  EXPECT_EQ(readWhole(readIntegral<std::uint32_t>(0, "-1")), 4294967295u);
  EXPECT_EQ(readWhole(readIntegral<std::int64_t>(0, "-9223372036854775808")), INT64_MIN);
}

TEST(TextFormNumbers, Fractions) {
  // mpq_class keeps numerator and denominator as given, and its comparison expects both sides in
  // lowest terms, hence the canonicalize.
  auto q = [](long n, long d) {
    mpq_class r(n, d);
    r.canonicalize();
    return r;
  };
  struct Case { std::string text; int prec; std::optional<mpq_class> value; };
  // The fraction operator binds at 7, so 1 % 2 is read bare at 7 and needs parentheses at 8.
  // Results are in lowest terms with the sign on top: -3 % -6 equals 1/2. A zero denominator has
  // no reading, and neither has a chain such as 1 % 2 % 3. In 1 %- 2 the characters %- form one
  // symbol, so no % is found.
  for (auto& c : std::vector<Case>{{"1 % 2", 0, q(1, 2)},
                                   {"1 % 2", 7, q(1, 2)},
                                   {"1 % 2", 8, std::nullopt},
                                   {"(1 % 2)", 11, q(1, 2)},
                                   {"1%2", 0, q(1, 2)},
                                   {"2 % 4", 0, q(1, 2)},
                                   {"(1 % -2)", 11, q(-1, 2)},
                                   {"(-1 % 2)", 11, q(-1, 2)},
                                   {"((-1) % 2)", 11, q(-1, 2)},
                                   {"-3 % -6", 0, q(1, 2)},
                                   {"0 % 5", 0, q(0, 1)},
                                   {"1 % 0", 0, std::nullopt},
                                   {"(0 % 0)", 11, std::nullopt},
                                   {"1 %- 2", 0, std::nullopt},
                                   {"1 % 2 % 3", 0, std::nullopt},
                                   {"1", 0, std::nullopt},
                                   {"1.0 % 2", 0, std::nullopt}})
    EXPECT_EQ(readWhole(readRational(c.prec, c.text)), c.value) << c.text << " at " << c.prec;
  // The numerator is odd and the denominator is 2, so the value is already in lowest terms and can
  // be compared directly.
  mpq_class big(mpz_class("-123456789012345678901234567891"), mpz_class("2"));
  std::string out;
  showRational(out, 11, big);
  EXPECT_EQ(out, "((-123456789012345678901234567891) % 2)");
  EXPECT_EQ(readWhole(readRational(11, out)), big);
}

TEST(TextFormNumbers, Printing) {
  // Holds a callable instead of a value, because the rows print native integers, big integers and
  // fractions.
  struct Case { std::function<void(std::string&)> show; std::string text; };
  // A negative integer is enclosed from 7 up, a fraction from 8 up, and zero or a positive integer
  // not even at 11. INT64_MIN has no positive counterpart in its type and UINT64_MAX does not fit
  // a signed one, so both would expose a printer that negates or converts carelessly.
  for (auto& c : std::vector<Case>{
           {[](std::string& o) { showInteger(o, 6, -5); }, "-5"},
           {[](std::string& o) { showInteger(o, 7, -5); }, "(-5)"},
           {[](std::string& o) { showInteger(o, 11, 0); }, "0"},
           {[](std::string& o) { showInteger(o, 11, INT64_MIN); }, "(-9223372036854775808)"},
           {[](std::string& o) { showInteger(o, 11, UINT64_MAX); }, "18446744073709551615"},
           {[](std::string& o) { showInteger(o, 11, mpz_class("-99999999999999999999")); }, "(-99999999999999999999)"},
           {[](std::string& o) { showRational(o, 7, mpq_class(1, 2)); }, "1 % 2"},
           {[](std::string& o) { showRational(o, 8, mpq_class(-1, 2)); }, "((-1) % 2)"},
       }) {
    std::string out;
    c.show(out);
    EXPECT_EQ(out, c.text);
  }
}

// ---- structure -----------------------------------------------------------------------

TEST(TextFormStructure, Lists) {
  struct Case { std::string text; std::optional<std::vector<std::uint64_t>> value; };
  // An empty vector is a successful reading of [], while nullopt means there was no whole reading.
  // Blanks are fine around brackets and commas, but a comma must stand between two elements.
  for (auto& c : std::vector<Case>{{"[]", std::vector<std::uint64_t>{}},
                                   {"[ ]", std::vector<std::uint64_t>{}},
                                   {"[1,2,3]", std::vector<std::uint64_t>{1, 2, 3}},
                                   {" [ 1 ,\n2 ] ", std::nullopt},  // trailing blank left over
                                   {"([1])", std::vector<std::uint64_t>{1}},
                                   {"[1,2,]", std::nullopt},
                                   {"[,1]", std::nullopt},
                                   {"[1,,2]", std::nullopt},
                                   {"[1 2]", std::nullopt},
                                   {"[1", std::nullopt}})
    EXPECT_EQ(readWhole(readList(0, c.text, readWord64)), c.value) << c.text;
  std::string out;
  // List elements are printed at a low precedence, so -2 stays bare here.
  showList(out, std::vector<int>{1, -2, 3}, [](std::string& o, int p, int n) { showInteger(o, p, n); });
  EXPECT_EQ(out, "[1,-2,3]");
}

TEST(TextFormStructure, MaybePairMap) {
  // The outer optional tells whether the text was read, the inner one is the value. Without
  // in_place, nullopt would empty the outer one and the comparison would expect a failure.
  const std::optional<std::optional<std::uint64_t>> nothing(std::in_place, std::nullopt);
  EXPECT_EQ(readWhole(readMaybe(0, "Nothing", readWord64)), nothing);
  EXPECT_EQ(readWhole(readMaybe(11, "Nothing", readWord64)), nothing);
  // Just with its argument is an application: bare up to 10, enclosed at 11. Nothing takes no
  // argument and is read at 11 as it stands.
  EXPECT_EQ(readWhole(readMaybe(10, "Just 5", readWord64)), std::optional<std::optional<std::uint64_t>>(5));
  EXPECT_FALSE(readWhole(readMaybe(11, "Just 5", readWord64)));
  EXPECT_EQ(readWhole(readMaybe(11, "(Just (5))", readWord64)), std::optional<std::optional<std::uint64_t>>(5));
  EXPECT_FALSE(readWhole(readMaybe(0, "Justice", readWord64)));

  // Key 1 occurs twice and the later entry wins, leaving "c".
  auto m = readWhole(readMap(0, "fromList [(1,\"a\"),(2,\"b\"),(1,\"c\")]", readWord64, readString));
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::map<std::uint64_t, std::string>{{1, "c"}, {2, "b"}}));
  // fromList counts as an application even with an empty list, so at 11 it needs parentheses.
  EXPECT_FALSE(readWhole(readMap(11, "fromList []", readWord64, readString)));
  EXPECT_TRUE(readWhole(readMap(11, "(fromList [])", readWord64, readString)));

  std::string out;
  auto num = [](std::string& o, int p, std::uint64_t n) { showInteger(o, p, n); };
  // The printed text differs from the one that was read: the overwritten entry is gone and the
  // keys come out in ascending order.
  showMap(out, 0, *m, num, showsText);
  EXPECT_EQ(out, "fromList [(1,\"c\"),(2,\"b\")]");
  out.clear();
  showMaybe(out, 11, std::optional<std::uint64_t>(5), num);
  EXPECT_EQ(out, "(Just 5)");
}

TEST(TextFormStructure, RecordAndApplicationHelpers) {
  struct Point { long x, y; bool operator==(const Point&) const = default; };
  auto num = [](std::string& o, int p, long n) { showInteger(o, p, n); };
  auto showPoint = [&](std::string& o, int prec, const Point& pt) {
    // Fields appear in the order of the calls, which has to match the order readPoint expects;
    // end() must come last to close what the constructor opened.
    RecordShows(o, prec, "Point").field("x", num, pt.x).field("y", num, pt.y).end();
  };
  auto readPoint = [](int prec, Input in) {
    // enclosable tries the rule on the bare input and inside parentheses. The rule must use the
    // precedence passed to it, not the outer one, because parentheses lift the restriction.
    return enclosable(prec, in, [](int p, Input in) {
      Readings<Point> out;
      // The nested loops continue each reading of x with each reading of y, starting where the
      // former stopped. A part that cannot be read gives an empty list, so nothing is pushed and
      // no error path is needed.
      if (auto r = recordStart(p, in, "Point"))
        for (auto& [x, r1] : field(*r, "x", readIntegral<long>))
          for (auto& [y, r2] : nextField(r1, "y", readIntegral<long>))
            if (auto e = recordEnd(r2)) out.push_back({Point{x, y}, *e});
      return out;
    });
  };
  std::string out;
  ApplyShows(out, 0, "Move").arg(showPoint, Point{1, -2}).arg(num, -3L).end();
  EXPECT_EQ(out, "Move (Point {x = 1, y = -2}) (-3)");
  out.clear();
  showPoint(out, 0, Point{1, -2});
  // Reading is laxer than printing here: a record is printed in parentheses at 11 but read bare up
  // to 11, and 12 is the first level that refuses it. That is why Move accepts a bare Point as its
  // argument below.
  EXPECT_EQ(readWhole(readPoint(11, out)), (Point{1, -2}));
  EXPECT_FALSE(readWhole(readPoint(12, out)));
  auto move = [&](int prec, Input in) {
    return enclosable(prec, in, [&](int p, Input in) {
      Readings<std::pair<Point, long>> r;
      // applyStart refuses the bare constructor from 11 up. The arguments are read at 11, so an
      // argument that is itself an application must be enclosed.
      if (auto a = applyStart(p, in, "Move"))
        for (auto& [pt, r1] : readPoint(11, *a))
          for (auto& [n, r2] : readIntegral<long>(11, r1)) r.push_back({{pt, n}, r2});
      return r;
    });
  };
  EXPECT_TRUE(readWhole(move(0, "Move Point {x = 1, y = 2} 3")));
  EXPECT_TRUE(readWhole(move(10, "Move (Point {x = 1, y = 2}) (-3)")));
  EXPECT_FALSE(readWhole(move(11, "Move (Point {x = 1, y = 2}) 3")));
}

TEST(TextFormStructure, EveryReadingIsYielded) {
  // A rule with two overlapping alternatives keeps both readings.
  auto ab = [](int, Input in) {
    Readings<int> r;
    if (auto a = ident(in, "a")) {
      r.push_back({1, *a});
      if (auto b = ident(*a, "b")) r.push_back({2, *b});
    }
    return r;
  };
  // After the first a, the reading 1 leaves " b,a]", where neither a comma nor a bracket follows,
  // so it dies out. The reading 2 takes the b as well and leads on to the second element, giving
  // {2, 1}.
  auto rs = readList(0, "[a b,a]", ab);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].first, (std::vector<int>{2, 1}));
  EXPECT_EQ(ab(0, "a b").size(), 2u);
  EXPECT_FALSE(readWhole(Readings<int>{{1, ""}, {2, ""}}));  // two whole readings: none
}

TEST(TextFormStructure, DeepNestingFailsCleanly) {
  auto nested = [](int depth, std::string_view core) {
    return std::string(depth, '(') + std::string(core) + std::string(depth, ')');
  };
  EXPECT_EQ(readWhole(readInteger(11, nested(100, "5"))), mpz_class(5));
  // maxNesting is an exclusive bound: one level less is still read, exactly that many is refused.
  EXPECT_EQ(readWhole(readInteger(11, nested(maxNesting - 1, "5"))), mpz_class(5));
  EXPECT_FALSE(readWhole(readInteger(11, nested(maxNesting, "5"))));
  // A million levels must be refused before recursion exhausts the call stack, which would end the
  // test program instead of failing one check.
  EXPECT_FALSE(readWhole(readInteger(11, nested(1000000, "5"))));
  EXPECT_FALSE(readWhole(readString(0, nested(1000000, "\"a\""))));
  EXPECT_FALSE(readWhole(readInteger(0, std::string(1000000, '('))));
  // A fraction re-reads its enclosable integer at every level: deep ones are
  // refused rather than read in time quadratic in the depth.
  EXPECT_EQ(readWhole(readRational(0, nested(20, "1 % 2"))), mpq_class(1, 2));
  EXPECT_EQ(readWhole(readRational(0, nested(100, "1 % 2"))), mpq_class(1, 2));
  // The limit for fractions lies somewhere between 100 and 500 levels; these checks do not pin it
  // down further.
  EXPECT_FALSE(readWhole(readRational(0, nested(500, "1 % 2"))));
  // A grammar that recurses through its own values is capped too.
  std::function<Readings<int>(int, Input)> tree = [&](int prec, Input in) {
    return enclosable(prec, in, [&](int p, Input in) {
      // The value is the number of Node constructors around the Leaf. The rule calls itself
      // through the std::function captured by reference, since a lambda has no name of its own to
      // call.
      Readings<int> out;
      if (auto l = ident(in, "Leaf")) out.push_back({0, *l});
      if (auto n = applyStart(p, in, "Node"))
        for (auto& [d, rest] : tree(11, *n)) out.push_back({d + 1, rest});
      return out;
    });
  };
  std::string deep;
  // The text is well formed, with as many closing as opening parentheses, so its depth is the
  // reason it is refused.
  for (int i = 0; i < 100000; ++i) deep += "Node (";
  deep += "Leaf" + std::string(100000, ')');
  EXPECT_FALSE(readWhole(tree(0, deep)));
  // Leaf counts 0, the inner Node makes it 1 and the outer one 2.
  EXPECT_EQ(readWhole(tree(0, "Node (Node Leaf)")), 2);
}

// Every reader entered at a position scans the blanks in front of it again,
// so what bounds the work is the characters scanned, not the readers entered.
TEST(TextFormStructure, LongBlankRunsCountAgainstTheBudget) {
  const std::string ideographic = utf8({0x3000});
  // Puts a run of blanks before and after each token: depth 1 with a single space gives " ( 1 % 2
  // ) ". The run is built by appending because a blank may be several bytes long.
  auto spaced = [](int depth, const std::string& blank, std::size_t run) {
    std::string gap;
    for (std::size_t i = 0; i < run; ++i) gap += blank;
    std::string t;
    for (int i = 0; i < depth; ++i) t += gap + "(";
    t += gap + "1" + gap + "%" + gap + "2" + gap;
    for (int i = 0; i < depth; ++i) t += ")" + gap;
    return t;
  };
  // Length alone does not decide. The first row is 4 * 200000 + 3 = 800003 bytes and is read,
  // while 60 levels with runs of 2000 spaces come to 248123 bytes and are refused.
  struct Case {
    int depth;
    std::string blank;
    std::size_t run;
    bool read;
  } cases[] = {
      // Within the budget: blanks of any length around shallow values.
      {0, " ", 200000, true},
      {2, " ", 50000, true},
      {2, ideographic, 20000, true},
      {30, " ", 1, true},
      // Deep parentheses re-scan every run at every level.
      {60, " ", 2000, false},
      {60, ideographic, 700, false},
  };
  for (const auto& c : cases) {
    const std::string t = spaced(c.depth, c.blank, c.run);
    // The text ends in blanks: a reading leaves them over.
    const auto rs = readRational(0, t);
    // readWhole would reject the trailing blanks, so the first reading is taken and its remainder
    // skipped. The emptiness test must come first, because front() on an empty list is undefined.
    const bool whole = !rs.empty() && skipSpace(rs.front().second).empty() && rs.front().first == mpq_class(1, 2);
    EXPECT_EQ(whole, c.read) << "depth " << c.depth << " run " << c.run << " of " << c.blank.size() << "-byte blanks";
  }
}

TEST(TextFormStructure, ReadWholeNeedsExactlyOneWholeReading) {
  // A reading that leaves even one blank is not whole, so it neither wins nor makes the result
  // ambiguous.
  EXPECT_EQ(readWhole(Readings<int>{{1, " "}, {2, ""}}), 2);
  EXPECT_FALSE(readWhole(Readings<int>{{1, " "}}));
  EXPECT_FALSE(readWhole(Readings<int>{}));
  EXPECT_EQ(readWholeText("\"a\"", readString), "a");
  EXPECT_FALSE(readWholeText("\"a\" ", readString));
}

// ---- declared forms -------------------------------------------------------------

enum class Shade { Light, Dark };
struct Inner {
  Shade shade = Shade::Light;
  mpz_class size;
  bool operator==(const Inner&) const = default;
};
struct Outer {
  bool on = false;
  int count = 0;
  std::string name;
  Inner inner;
  std::vector<std::optional<long>> slots;
  std::map<unsigned, std::pair<bool, std::string>> tags;
  bool operator==(const Outer&) const = default;
};
// Enumerator names are matched by position, Light for 0 and Dark for 1, so the array must follow
// the order of the enum.
constexpr auto innerForm = recordForm<Inner>(
    "Inner", member("shade", &Inner::shade, enumForm<Shade>(std::array<std::string_view, 2>{"Light", "Dark"})),
    member("size", &Inner::size, bigIntegerForm));
// Forms nest the way the types do, innerForm serving as a part here. The order of the members
// fixes the order in the text, for printing as well as for reading.
constexpr auto outerForm = recordForm<Outer>(
    "Outer", member("on", &Outer::on, boolForm), member("count", &Outer::count, integerForm<int>),
    member("name", &Outer::name, stringForm), member("inner", &Outer::inner, innerForm),
    member("slots", &Outer::slots, listForm(maybeForm(integerForm<long>))),
    member("tags", &Outer::tags, mapForm(integerForm<unsigned>, pairForm(boolForm, stringForm))));

TEST(TextFormDeclared, PrintsEveryKindOfFieldAndReadsItBack) {
  // The size is -(2^64 + 1), beyond any 64-bit type, and the tags are listed as 2, 1 to show that
  // they print in key order. Count prints as a bare -3 because a field has low precedence, while
  // -6 is an argument of Just and gets parentheses.
  const Outer v{true, -3, "a \"b\"", Inner{Shade::Dark, mpz_class("-18446744073709551617")}, {std::nullopt, 5, -6},
                {{2, {false, ""}}, {1, {true, "x"}}}};
  const std::string form =
      "Outer {on = True, count = -3, name = \"a \\\"b\\\"\", inner = Inner {shade = Dark, size = "
      "-18446744073709551617}, slots = [Nothing,Just 5,Just (-6)], tags = fromList [(1,(True,\"x\")),(2,(False,\"\"))]}";
  std::string out;
  outerForm.show(out, 0, v);
  EXPECT_EQ(out, form);
  out.clear();
  outerForm.show(out, 11, v);
  EXPECT_EQ(out, "(" + form + ")");
  EXPECT_EQ(readWholeText(form, [](int p, Input in) { return outerForm.read(p, in); }), v);
}

TEST(TextFormDeclared, ReadsOnlyTheDeclaredShape) {
  struct Case {
    std::string_view text;
    int prec;
    std::optional<Inner> value;
  };
  const Inner dark{Shade::Dark, 7};
  // Parentheses may surround the record or a member's value, and blanks may be left out where
  // tokens separate by themselves. A bare record is read at 11 but not at 12.
  const Case cases[] = {
      {"Inner {shade = Dark, size = 7}", 11, dark},
      {"((Inner {shade = (Dark), size = ((7))}))", 11, dark},
      {" Inner{shade=Dark,size=0x7}", 0, dark},
      {"Inner {size = 7, shade = Dark}", 0, std::nullopt},  // order as declared
      {"Inner {shade = Dark}", 0, std::nullopt},
      {"Inner {shade = Dark, size = 7, size = 7}", 0, std::nullopt},
      {"Inner {shade = Dim, size = 7}", 0, std::nullopt},
      {"Inner {shade = Darker, size = 7}", 0, std::nullopt},  // whole names only
      {"Other {shade = Dark, size = 7}", 0, std::nullopt},
      {"Inner {shade = Dark, size = 7}", 12, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readWhole(innerForm.read(c.prec, c.text)), c.value) << c.text;
  // Nothing after the closing brace is taken.
  const auto rs = innerForm.read(0, "Inner {shade = Light, size = 0}  ,");
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].second, "  ,");
}

// A part that reads "x" two ways, as texts that outgrow a string's inline
// buffer, so that a reading that took another's value shows.
constexpr auto twoWaysForm = form<std::string>([](std::string& out, int, const std::string& v) { out += v; },
                                               [](int, Input in) {
                                                 Readings<std::string> r;
                                                 if (auto a = ident(in, "x")) {
                                                   // Both readings consume the same x and differ in
                                                   // value alone, so two such parts must combine to 2 *
                                                   // 2 = 4 readings.
                                                   r.push_back({std::string(40, '1'), *a});
                                                   r.push_back({std::string(40, '2'), *a});
                                                 }
                                                 return r;
                                               });
struct Two {
  std::string a, b;
};
constexpr auto twoRecordForm =
    recordForm<Two>("R", member("a", &Two::a, twoWaysForm), member("b", &Two::b, twoWaysForm));
constexpr auto twoApplyForm = applyForm<Two>("P", argument(&Two::a, twoWaysForm), argument(&Two::b, twoWaysForm));

TEST(TextFormDeclared, EveryReadingOfEveryPartIsCarriedOnWhole) {
  // Each reading as its two parts, a part as its digit when it is whole.
  auto got = [](const Readings<Two>& rs) {
    std::vector<std::string> g;
    // A string that was moved from or cut short no longer has 40 equal characters and shows up as
    // '?' instead of its digit.
    auto part = [](const std::string& v) { return v.size() == 40 && v.find_first_not_of(v[0]) == v.npos ? v[0] : '?'; };
    // The braces build a string of four characters: the two digits, a bar, and the next unread
    // character or a dot when nothing is left.
    for (auto& [v, rest] : rs) g.push_back({part(v.a), part(v.b), '|', rest.empty() ? '.' : rest[0]});
    return g;
  };
  // The order matters too: the first part varies slowest, as in nested loops.
  const std::vector<std::string> all{"11|.", "12|.", "21|.", "22|."};
  EXPECT_EQ(got(twoApplyForm.read(0, "P x x")), all);
  EXPECT_EQ(got(twoRecordForm.read(0, "R {a = x, b = x}")), all);
  EXPECT_EQ(got(twoApplyForm.read(0, "(P x x) ")), (std::vector<std::string>{"11| ", "12| ", "21| ", "22| "}));
}

// A constructor applied to its arguments: each argument at 11, the whole
// enclosed from 11 up and read without parentheses only at 10 or below.
struct Span {
  long from = 0;
  mpq_class share;
  std::set<std::string> names;
  bool operator==(const Span&) const = default;
};
constexpr auto spanForm = applyForm<Span>("Span", argument(&Span::from, integerForm<long>),
                                          argument(&Span::share, rationalForm),
                                          argument(&Span::names, setForm(stringForm)));

TEST(TextFormDeclared, ConstructorApplications) {
  const Span v{-3, mpq_class(1, 2), {"b", "a"}};
  const std::string text = "Span (-3) (1 % 2) (fromList [\"a\",\"b\"])";
  std::string out;
  spanForm.show(out, 0, v);
  EXPECT_EQ(out, text);
  out.clear();
  spanForm.show(out, 11, Span{0, 0, {}});
  EXPECT_EQ(out, "(Span 0 (0 % 1) (fromList []))");

  struct Case {
    std::string_view text;
    int prec;
    bool read;
  };
  // A bare -3 is accepted as an argument although the printer encloses it, but 1 % 2 is not, since
  // its operator binds at 7 and arguments are read at 11. The second row is used again by index
  // below, so it has to keep its place.
  const Case cases[] = {
      {text, 10, true},
      {"Span -3 ((1) % 2) (fromList [\"b\",\"a\",\"b\"])", 0, true},  // any order, repeats
      {"Span (-3) (1 % 2) fromList [\"a\",\"b\"]", 0, false},  // a set argument needs parentheses
      {"Span (-3) 1 % 2 (fromList [\"a\",\"b\"])", 0, false},
      {"Span (-3) (1 % 2)", 0, false},
      {text, 11, false},
      {"span (-3) (1 % 2) (fromList [\"a\",\"b\"])", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(readWhole(spanForm.read(c.prec, c.text)).has_value(), c.read) << c.text;
  EXPECT_EQ(readWhole(spanForm.read(11, "(" + text + ")")), v);
  // The repeated "b" collapses in the set, so this text equals v although it is not how v prints.
  EXPECT_EQ(readWhole(spanForm.read(0, cases[1].text)), v);
}

// Within the type's range the number reads as itself; beyond it, in either
// direction, there is no reading (where integerForm would wrap round).
TEST(TextFormNumbers, ExactWidth) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> i32;
    std::optional<std::uint64_t> u64;
  };
  // The range is checked on the signed value: -0 is 0 and fits the unsigned type, while -1 does
  // not. 0xffffffff is 4294967295 and is not reinterpreted as -1 for 32 signed bits.
  const Case cases[] = {
      {"0", 0, 0},
      {"-0", 0, 0},
      {"2147483647", 2147483647, 2147483647u},
      {"2147483648", std::nullopt, 2147483648u},
      {"-2147483648", -2147483647 - 1, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"0xffffffff", std::nullopt, 4294967295u},
      {"18446744073709551615", std::nullopt, 18446744073709551615u},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"-1", -1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readWhole(exactIntegerForm<std::int32_t>.read(0, c.text)), c.i32) << c.text;
    EXPECT_EQ(readWhole(exactIntegerForm<std::uint64_t>.read(0, c.text)), c.u64) << c.text;
  }
  std::string out;
  exactIntegerForm<std::int32_t>.show(out, 11, -5);
  EXPECT_EQ(out, "(-5)");
}

}  // namespace

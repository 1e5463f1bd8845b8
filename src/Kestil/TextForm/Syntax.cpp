/*
 * Prints strings, numbers, booleans and record syntax as text, and reads such text back from the
 * front of an input. Bytes pass through one pair of UTF-8 routines, a decoder and an encoder,
 * which carry malformed bytes as reserved code points so that printing loses nothing. On the
 * decoder rest the character classes, on those the lexer, and on the lexer or its smaller token
 * matchers the value readers. A reader returns its readings with the input left after each, and an
 * empty result means failure. Printers and readers share precedence limits and escape names, so a
 * change to one side needs the same change on the other.
 */
#include "Kestil/TextForm/Syntax.hpp"

#include <array>
#include <charconv>

namespace Kestil::TextForm {

namespace {

// ---- code points --------------------------------------------------------------

struct Decoded {
  char32_t c;
  // Bytes of input taken up. It is at least 1 when decode returns it, which keeps loops over a
  // text moving forward.
  std::size_t length;
};

// A byte that is not part of well-formed UTF-8 stands for one of these
// (never valid in UTF-8 itself), so that any byte string prints as code
// points and reads back to the same bytes.
constexpr char32_t strayBytes = 0xDC00;

// Stray codes are the base plus a byte of 0x80 or more, since decode takes every lower byte as a
// character of its own. Byte 0xE9, for example, travels as 0xDCE9.
bool isStrayByte(char32_t c) { return c >= strayBytes + 0x80 && c <= strayBytes + 0xFF; }

// One code point of UTF-8; any byte that does not start a well-formed
// sequence is a stray byte.
Decoded decode(Input in, std::size_t at) {
  // The position must lie inside the input, because the first byte is read without a check.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(in[at + i]); };
  unsigned char b0 = b(0);
  if (b0 < 0x80) return {b0, 1};
  const Decoded stray{strayBytes + b0, 1};
  std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  // Rejects a continuation byte in first place, a lead byte whose sequence would pass 0x10FFFF,
  // and a sequence cut off by the end of the input. The last test must come before the loop, which
  // reads all n bytes.
  if (n == 0 || b0 > 0xF4 || at + n > in.size()) return stray;
  // Keeps the payload bits of the lead byte: five for n = 2, four for n = 3, three for n = 4.
  char32_t c = b0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    // Only the first byte is given up as stray. The caller goes on at the next byte, which may
    // start a good sequence.
    if ((b(i) & 0xC0) != 0x80) return stray;
    c = (c << 6) | (b(i) & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, such as C0 80 for zero, which would not print back to the same bytes.
  // Refusing surrogates also keeps the stray codes unambiguous: the bytes ED B2 80 become three
  // stray bytes instead of the code 0xDC80.
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return stray;
  return {c, n};
}

void encode(std::string& out, char32_t c) {
  // This test comes first because a stray code would otherwise fall into the three-byte branch and
  // come out as three bytes instead of the one it stands for.
  if (isStrayByte(c)) {
    out += static_cast<char>(c - strayBytes);
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isSpace(char32_t c) {
  return c == ' ' || (c >= 9 && c <= 13) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isOctDigit(char32_t c) { return c >= '0' && c <= '7'; }
bool isHexDigit(char32_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Letters and symbol characters are classified exactly up to 255; above
// that only white space is recognised, which matters only for what a
// reading of a malformed text leaves over.
bool isLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == 0xAA || c == 0xB5 || c == 0xBA ||
         (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

bool isIdentChar(char32_t c) { return isLetter(c) || isDigit(c) || c == '_' || c == '\''; }

bool isSymbolChar(char32_t c) {
  if (c < 0x80) return c != 0 && std::string_view("!#$%&*+-./:<=>?@\\^|~").find(static_cast<char>(c)) !=
                                      std::string_view::npos;
  switch (c) {
    case 0xA1: case 0xA2: case 0xA3: case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xA8:
    case 0xA9: case 0xAC: case 0xAE: case 0xAF: case 0xB0: case 0xB1: case 0xB4: case 0xB6:
    case 0xB7: case 0xB8: case 0xBF: case 0xD7: case 0xF7:
      return true;
    default:
      return false;
  }
}

bool isPunct(char c) { return std::string_view(",;()[]{}`").find(c) != std::string_view::npos; }

// Length of the run of characters satisfying p from the start of in.
template <class P>
std::size_t runLength(Input in, P&& p) {
  // Steps by whole code points, so the result never ends inside a sequence. It is 0 when the first
  // character fails p.
  std::size_t i = 0;
  while (i < in.size()) {
    auto d = decode(in, i);
    if (!p(d.c)) break;
    i += d.length;
  }
  return i;
}

// ---- the escape table ----------------------------------------------------------

// Control names by code; 7..13 print as letter escapes instead.
constexpr std::array<std::string_view, 33> controlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SP"};

// A named escape read at the start of in: the longest name that matches
// (so SOH wins over SO). Only the names the printer writes, with SP and DEL.
std::optional<Decoded> readControlName(Input in) {
  std::optional<Decoded> best;
  auto consider = [&](std::string_view name, char32_t c) {
    // Comparing lengths makes the order of the table irrelevant: for SOH both SO and SOH match,
    // and the three-letter name replaces the shorter one.
    if (in.starts_with(name) && (!best || name.size() > best->length)) best = Decoded{c, name.size()};
  };
  for (char32_t c = 0; c < controlNames.size(); ++c)
    if (c < 7 || c > 13) consider(controlNames[c], c);
  consider("DEL", 127);
  return best;
}

// A numeric escape's digits in the given base; nothing above 0x10FFFF.
std::optional<Decoded> readCodeDigits(Input in, unsigned base) {
  auto digit = [&](char ch) -> int {
    // 99 is larger than any base in use, so a character that is no digit fails the test below just
    // as a digit too large for the base does.
    int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : 99;
    return v < static_cast<int>(base) ? v : -1;
  };
  std::size_t i = 0;
  char32_t value = 0;
  for (; i < in.size() && digit(in[i]) >= 0; ++i) {
    value = value * base + static_cast<char32_t>(digit(in[i]));
    // Checking after every digit also prevents overflow: the value stays at or below 0x10FFFF, and
    // sixteen times that still fits in 32 bits. An oversized code fails as a whole instead of
    // stopping at a shorter one.
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  return Decoded{value, i};
}

// One escape after a backslash: the character (or none, for the empty
// escape and gaps) and the length read. Gaps and \& only in texts.
struct Escape {
  std::optional<char32_t> c;
  std::size_t length;
};

std::optional<Escape> readEscape(Input in, bool inText) {
  if (in.empty()) return std::nullopt;
  char ch = in[0];
  switch (ch) {
    case 'a': return Escape{7, 1};
    case 'b': return Escape{8, 1};
    case 't': return Escape{9, 1};
    case 'n': return Escape{10, 1};
    case 'v': return Escape{11, 1};
    case 'f': return Escape{12, 1};
    case 'r': return Escape{13, 1};
    case '\\': case '"': case '\'': return Escape{static_cast<char32_t>(ch), 1};
    case '&':
      if (inText) return Escape{std::nullopt, 1};
      return std::nullopt;
    case '^':
      // Maps the characters from @ to _ onto the codes 0 to 31, so \^A gives 65 - 64 = 1.
      if (in.size() >= 2 && in[1] >= 64 && in[1] <= 95) return Escape{static_cast<char32_t>(in[1] - 64), 2};
      return std::nullopt;
    case 'o':
      if (auto d = readCodeDigits(in.substr(1), 8)) return Escape{d->c, 1 + d->length};
      return std::nullopt;
    case 'x':
      if (auto d = readCodeDigits(in.substr(1), 16)) return Escape{d->c, 1 + d->length};
      return std::nullopt;
    default:
      break;
  }
  if (isDigit(static_cast<unsigned char>(ch))) {
    if (auto d = readCodeDigits(in, 10)) return Escape{d->c, d->length};
    return std::nullopt;
  }
  if (auto n = readControlName(in)) return Escape{n->c, n->length};
  if (inText) {
    // A gap is a run of white space between two backslashes. It adds nothing to the text, and its
    // length counts the closing backslash.
    std::size_t gap = runLength(in, isSpace);
    if (gap > 0 && gap < in.size() && in[gap] == '\\') return Escape{std::nullopt, gap + 1};
  }
  return std::nullopt;
}

// A text literal after its opening quote: the value and the length read,
// closing quote included.
std::optional<std::pair<std::string, std::size_t>> lexText(Input in) {
  std::string value;
  std::size_t i = 0;
  while (true) {
    // Jumps straight to the next quote or backslash and copies what lies between byte for byte.
    // Neither can occur inside a multi-byte UTF-8 sequence, so no decoding is needed.
    std::size_t plain = in.find_first_of("\"\\", i);
    if (plain == Input::npos) return std::nullopt;
    value.append(in.substr(i, plain - i));
    i = plain;
    if (in[i] == '"') return std::pair{std::move(value), i + 1};
    auto e = readEscape(in.substr(i + 1), true);
    if (!e) return std::nullopt;
    if (e->c) encode(value, *e->c);
    i += 1 + e->length;
  }
}

// A character literal after its opening apostrophe.
std::optional<std::pair<std::string, std::size_t>> lexChar(Input in) {
  std::string value;
  std::size_t i;
  if (in.empty() || in[0] == '\'') return std::nullopt;
  if (in[0] == '\\') {
    auto e = readEscape(in.substr(1), false);
    if (!e) return std::nullopt;
    // Outside a text readEscape returns neither an empty escape nor a gap, so a character is
    // present here.
    encode(value, *e->c);
    i = 1 + e->length;
  } else {
    // The literal holds one code point, which may be several bytes long; a stray byte counts as
    // one.
    i = decode(in, 0).length;
    value.assign(in.substr(0, i));
  }
  if (i >= in.size() || in[i] != '\'') return std::nullopt;
  return std::pair{std::move(value), i + 1};
}

// A number token at the start of in (which starts with a digit).
std::pair<TokenKind, std::size_t> lexNumber(Input in) {
  auto run = [&](std::size_t from, bool (*p)(char32_t)) { return from + runLength(in.substr(from), p); };
  // A prefix counts only with a digit of its base after it. Otherwise the decimal rule below reads
  // just the 0, and 0xg leaves xg over.
  if (in.size() > 2 && in[0] == '0') {
    char b = in[1];
    if ((b == 'x' || b == 'X') && isHexDigit(static_cast<unsigned char>(in[2])))
      return {TokenKind::Integer, run(2, isHexDigit)};
    if ((b == 'o' || b == 'O') && isOctDigit(static_cast<unsigned char>(in[2])))
      return {TokenKind::Integer, run(2, isOctDigit)};
  }
  std::size_t i = run(0, isDigit);
  TokenKind kind = TokenKind::Integer;
  // The point belongs to the number only when a digit follows, so "1." reads as the integer 1 and
  // leaves the point.
  if (i + 1 < in.size() && in[i] == '.' && isDigit(static_cast<unsigned char>(in[i + 1]))) {
    i = run(i + 1, isDigit);
    kind = TokenKind::Float;
  }
  if (i < in.size() && (in[i] == 'e' || in[i] == 'E')) {
    // Looks ahead with j and moves i only once a digit is found, so "2e+" reads as the integer 2
    // with "e+" left over.
    std::size_t j = i + 1;
    if (j < in.size() && (in[j] == '+' || in[j] == '-')) ++j;
    if (j < in.size() && isDigit(static_cast<unsigned char>(in[j]))) {
      i = run(j, isDigit);
      kind = TokenKind::Float;
    }
  }
  return {kind, i};
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) { encode(out, c); }
bool isUnicodeSpace(char32_t c) { return isSpace(c); }

// ---- printing --------------------------------------------------------------------

void showString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    auto [c, n] = decode(text, i);
    i += n;
    // The following raw byte decides whether an escape needs \& after it. At the end of the text
    // the zero byte asks for none.
    char next = i < text.size() ? text[i] : '\0';
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else if (c == 127) {
      out += "\\DEL";
    } else if (c >= 7 && c <= 13) {
      out += '\\';
      out += "abtnvfr"[c - 7];
    } else if (c < 32) {
      out += '\\';
      out += controlNames[c];
      // Without the separator, code 14 before an H would print as \SOH and read back as the single
      // code 1.
      if (c == 14 && next == 'H') out += "\\&";
    } else {
      out += '\\';
      showInteger(out, 0, static_cast<std::uint32_t>(c));
      // Keeps a digit of the text from joining the number. Code 233 followed by the character 1
      // prints as \233\&1, where \2331 would be another character.
      if (isDigit(static_cast<unsigned char>(next))) out += "\\&";
    }
  }
  out += '"';
}

void showInteger(std::string& out, int prec, const mpz_class& n) {
  if (n.fits_slong_p()) return showInteger(out, prec, n.get_si());
  showParen(out, sgn(n) < 0 && prec > 6, [&] { out += n.get_str(); });
}

void showRational(std::string& out, int prec, const mpq_class& q) {
  showParen(out, prec > 7, [&] {
    // Both parts print at 8, the precedence at which readRational asks for them.
    showInteger(out, 8, q.get_num());
    out += " % ";
    showInteger(out, 8, q.get_den());
  });
}

// Writes the opening at once and remembers whether a bracket is due, so end must be called after
// the last field to close both.
RecordShows::RecordShows(std::string& out, int prec, std::string_view type) : out_(out), enclose_(prec >= 11) {
  if (enclose_) out_ += '(';
  out_ += type;
  out_ += " {";
}

void RecordShows::label_(std::string_view label) {
  if (!first_) out_ += ", ";
  first_ = false;
  out_ += label;
  out_ += " = ";
}

void RecordShows::end() {
  out_ += '}';
  if (enclose_) out_ += ')';
}

ApplyShows::ApplyShows(std::string& out, int prec, std::string_view constructor)
    : out_(out), enclose_(prec >= 11) {
  if (enclose_) out_ += '(';
  out_ += constructor;
}

// ---- tokens ------------------------------------------------------------------------

Input skipSpace(Input in) {
  // ASCII is settled on the raw byte, and only bytes from 0x80 up are decoded to look for wider
  // spaces such as 0xA0.
  std::size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (b == ' ' || (b >= 9 && b <= 13)) {
      ++i;
      continue;
    }
    if (b < 0x80) break;
    auto d = decode(in, i);
    if (!isSpace(d.c)) break;
    i += d.length;
  }
  detail::charge(i);
  return in.substr(i);
}

std::optional<std::pair<Token, Input>> lex(Input in) {
  in = skipSpace(in);
  if (in.empty()) return std::nullopt;
  // Serves the tokens whose text is the input itself. Literals are built separately below, since
  // their text is the unescaped value without quotes.
  auto token = [&](TokenKind k, std::size_t n) {
    detail::charge(n);
    return std::pair{Token{k, std::string(in.substr(0, n))}, in.substr(n)};
  };
  char first = in[0];
  if (isPunct(first)) return token(TokenKind::Punct, 1);
  if (first == '"' || first == '\'') {
    auto lit = first == '"' ? lexText(in.substr(1)) : lexChar(in.substr(1));
    // A broken text literal may have been scanned to the end.
    detail::charge(lit ? 1 + lit->second : first == '"' ? in.size() : 1);
    if (!lit) return std::nullopt;
    return std::pair{Token{first == '"' ? TokenKind::String : TokenKind::Char, std::move(lit->first)},
                     in.substr(1 + lit->second)};
  }
  if (isDigit(static_cast<unsigned char>(first))) {
    auto [kind, n] = lexNumber(in);
    return token(kind, n);
  }
  // Classification needs the whole code point, as a letter above 127 takes several bytes.
  char32_t c = decode(in, 0).c;
  if (isLetter(c) || c == '_') return token(TokenKind::Ident, runLength(in, isIdentChar));
  if (isSymbolChar(c)) return token(TokenKind::Symbol, runLength(in, isSymbolChar));
  return std::nullopt;
}

std::optional<Input> ident(Input in, std::string_view name) {
  in = skipSpace(in);
  if (!in.starts_with(name)) return std::nullopt;
  // The name must end where the word ends, so True does not match the start of Truest.
  if (name.size() < in.size() && isIdentChar(decode(in, name.size()).c)) return std::nullopt;
  return in.substr(name.size());
}

std::optional<Input> punct(Input in, char p) {
  in = skipSpace(in);
  if (in.empty() || in[0] != p) return std::nullopt;
  return in.substr(1);
}

std::optional<Input> symbol(Input in, std::string_view s) {
  in = skipSpace(in);
  // Takes the longest run of symbol characters and compares all of it, so "%-" does not match "%".
  std::size_t n = runLength(in, isSymbolChar);
  detail::charge(n);
  if (in.substr(0, n) != s) return std::nullopt;
  return in.substr(n);
}

std::optional<Input> recordStart(int prec, Input in, std::string_view type) {
  // Records are still accepted bare at 11, although RecordShows encloses them from there on.
  if (prec > 11) return std::nullopt;
  auto t = ident(in, type);
  return t ? punct(*t, '{') : std::nullopt;
}

std::optional<Input> applyStart(int prec, Input in, std::string_view constructor) {
  if (prec > 10) return std::nullopt;
  return ident(in, constructor);
}

// ---- values ----------------------------------------------------------------------------

namespace detail {

std::optional<IntegerToken> integerToken(Input in) {
  in = skipSpace(in);
  // A sign is a symbol run of exactly one minus. In "--5" the run has length 2, and the digit test
  // below then fails. White space between the minus and the digits is allowed.
  const std::size_t sign = runLength(in, isSymbolChar);
  detail::charge(sign);
  bool negative = sign == 1 && in[0] == '-';
  if (negative) in = skipSpace(in.substr(1));
  if (in.empty() || !isDigit(static_cast<unsigned char>(in[0]))) return std::nullopt;
  auto [kind, n] = lexNumber(in);
  detail::charge(n);
  // Rejects 1.5 and 1e5 outright instead of reading the 1 and leaving the rest.
  if (kind != TokenKind::Integer) return std::nullopt;
  auto digits = in.substr(0, n);
  int base = 10;
  if (n > 2 && (digits[1] == 'x' || digits[1] == 'X')) base = 16;
  if (n > 2 && (digits[1] == 'o' || digits[1] == 'O')) base = 8;
  if (base != 10) digits.remove_prefix(2);
  return IntegerToken{negative, digits, base, in.substr(n)};
}

namespace {
bool fits64(const IntegerToken& t) {
  // Digit counts that cannot exceed 64 bits: nineteen decimal nines are below 2^64, 16 hexadecimal
  // digits fill it exactly, and 21 octal digits take 63 bits. Leading zeros count too, which
  // merely sends some small numbers down the slower path.
  return t.digits.size() <= (t.base == 10 ? 19u : t.base == 16 ? 16u : 21u);
}

std::uint64_t small(const IntegerToken& t) {
  std::uint64_t v = 0;
  // On overflow from_chars leaves v at 0, so callers must check fits64 first.
  std::from_chars(t.digits.data(), t.digits.data() + t.digits.size(), v, t.base);
  return v;
}

mpz_class value(const IntegerToken& t) {
  mpz_class n = fits64(t) ? mpz_class(static_cast<unsigned long>(small(t))) : mpz_class(std::string(t.digits), t.base);
  return t.negative ? mpz_class(-n) : n;
}
}  // namespace

std::uint64_t low64(const IntegerToken& t) {
  std::uint64_t low;
  if (fits64(t)) {  // the usual case: no big-number arithmetic
    low = small(t);
  } else {
    mpz_class n(std::string(t.digits), t.base);
    // Keeps the remainder modulo 2^64, so 2^64 + 5 becomes 5.
    mpz_fdiv_r_2exp(n.get_mpz_t(), n.get_mpz_t(), 64);
    low = mpz_get_ui(n.get_mpz_t());  // unsigned long is 64 bits here
  }
  // Unsigned subtraction wraps, giving the two's complement pattern: -1 becomes 64 one bits.
  return t.negative ? 0 - low : low;
}

}  // namespace detail

Readings<mpz_class> readInteger(int prec, Input in) {
  return enclosable(prec, in, [](int, Input in) {
    Readings<mpz_class> out;
    if (auto t = detail::integerToken(in)) out.push_back({detail::value(*t), t->rest});
    return out;
  });
}

Readings<mpq_class> readRational(int prec, Input in) {
  return enclosable(prec, in, [](int p, Input in) {
    Readings<mpq_class> out;
    // Yields nothing above 7, the same limit at which showRational starts to enclose.
    if (p > 7) return out;
    for (auto& [num, r1] : readInteger(8, in))
      if (auto pc = symbol(r1, "%"))
        for (auto& [den, r2] : readInteger(8, *pc)) {
          if (den == 0) continue;  // no value: the whole text fails
          mpq_class q(num, den);
          // GMP expects lowest terms and a positive denominator for comparison and arithmetic; 2 %
          // 4 becomes 1 % 2.
          q.canonicalize();
          out.push_back({std::move(q), r2});
        }
    return out;
  });
}

namespace {
Readings<std::string> readChar(int prec, Input in) {
  return enclosable(prec, in, [](int, Input in) {
    Readings<std::string> out;
    // The value is a string because one character may take several bytes.
    if (auto t = lex(in); t && t->first.kind == TokenKind::Char) out.push_back({std::move(t->first.text), t->second});
    return out;
  });
}
}  // namespace

Readings<std::string> readString(int prec, Input in) {
  return enclosable(prec, in, [](int, Input in) {
    Readings<std::string> out;
    auto first = skipSpace(in);
    if (first.starts_with('"')) {
      if (auto t = lex(first)) out.push_back({std::move(t->first.text), t->second});
    } else if (first.starts_with('[')) {
      // A text may also be written as a list of characters: ['a','b'] reads as ab, joined in list
      // order.
      for (auto& [chars, rest] : readList(0, first, readChar)) {
        std::string s;
        for (auto& c : chars) s += c;
        out.push_back({std::move(s), rest});
      }
    }
    return out;
  });
}

void showBool(std::string& out, int, bool b) { out += b ? "True" : "False"; }

Readings<bool> readBool(int prec, Input in) {
  return enclosable(prec, in, [](int, Input in) {
    Readings<bool> out;
    // ident matches whole words, so at most one of the two alternatives yields a reading.
    if (auto r = ident(in, "True")) out.push_back({true, *r});
    if (auto r = ident(in, "False")) out.push_back({false, *r});
    return out;
  });
}

}  // namespace Kestil::TextForm

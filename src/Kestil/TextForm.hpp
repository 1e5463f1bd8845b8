// The shared printed and parsed text form of every value the state file
// carries: printers append to a string at a precedence, readers yield every
// reading of a prefix together with the input left over.
#pragma once

#include <cstdint>
#include <functional>
#include <gmpxx.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kestil::TextForm {

using Input = std::string_view;

template <class T>
using Readings = std::vector<std::pair<T, Input>>;

// readsPrec: precedence and input in, every (value, left-over) reading out.
template <class T>
using ReadsPrec = std::function<Readings<T>(int, Input)>;

// showsPrec: appends the value's form at the given precedence.
template <class T>
using ShowsPrec = std::function<void(std::string&, int, const T&)>;

// ---- printing ---------------------------------------------------------

// A quoted text with every escape; the text is UTF-8, printed as code points.
void showString(std::string& out, std::string_view text);
void showInteger(std::string& out, int prec, const mpz_class& n);
void showInteger(std::string& out, int prec, std::int64_t n);
void showUnsigned(std::string& out, std::uint64_t n);
// Numerator % denominator, in parentheses above precedence 7.
void showRational(std::string& out, int prec, const mpq_class& q);

inline void openParen(std::string& out, bool p) { if (p) out += '('; }
inline void closeParen(std::string& out, bool p) { if (p) out += ')'; }

template <class T>
void showList(std::string& out, const std::vector<T>& xs, const ShowsPrec<T>& shows) {
  out += '[';
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i) out += ',';
    shows(out, 0, xs[i]);
  }
  out += ']';
}

// ---- tokens -----------------------------------------------------------

enum class TokenKind { Ident, Punct, Symbol, Number, String, Char };

struct Token {
  TokenKind kind;
  std::string text;  // identifier, punctuation, symbol or number as written;
                     // the decoded UTF-8 value of a text or character literal
};

// Skips white space, then reads one token; nothing at the end of input or on
// a malformed token.
std::optional<std::pair<Token, Input>> lex(Input in);

// The input after the expected token, when it comes next.
std::optional<Input> expect(Input in, TokenKind kind, std::string_view text);
std::optional<Input> ident(Input in, std::string_view name);
std::optional<Input> punct(Input in, std::string_view p);
std::optional<Input> symbol(Input in, std::string_view s);  // "=" is a symbol too

// ---- reading ----------------------------------------------------------

// Parentheses nested deeper than this give no reading.
inline constexpr int maxParenDepth = 2000;

// The form itself, or "(" form-at-0 ")" to any depth up to the cap.
template <class T>
Readings<T> enclosable(int prec, Input in, const ReadsPrec<T>& form);

// Integers: optional "-", decimal, 0x hex or 0o octal; any precedence.
Readings<mpz_class> readInteger(int prec, Input in);
// Fractions: integer % integer at 7 or below; refused for a zero denominator.
Readings<mpq_class> readRational(int prec, Input in);
// Texts: a string literal or a list of character literals; UTF-8 out.
Readings<std::string> readString(int prec, Input in);
// Integer reduced modulo 2^64.
Readings<std::uint64_t> readWord64(int prec, Input in);
Readings<std::int64_t> readInt64(int prec, Input in);  // refuses out of range

// "[" x ("," x)* "]" or "[]", enclosable.
template <class T>
Readings<std::vector<T>> readList(int prec, Input in, const ReadsPrec<T>& elem);

// Runs p, then q on each leftover; convenience for sequencing readers.
template <class A, class F>
auto bindReadings(const Readings<A>& as, F&& f) -> decltype(f(std::declval<const A&>(), Input{}));

// Keeps the one reading that leaves nothing over; absent unless exactly one.
template <class T>
std::optional<T> readWhole(const Readings<T>& rs) {
  std::optional<T> r;
  for (auto& [v, rest] : rs) {
    if (!rest.empty()) continue;
    if (r) return std::nullopt;
    r = v;
  }
  return r;
}

}  // namespace Kestil::TextForm



// The text form's grammar: printers that append to a string at a
// precedence, the lexer, and readers that yield every reading of a prefix
// together with the input left over.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gmpxx.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Kestil::TextForm {

using Input = std::string_view;

template <class T>
using Readings = std::vector<std::pair<T, Input>>;

// The code point's UTF-8 form appended to out (no check it is a character).
void appendUtf8(std::string& out, char32_t c);
// White space as the lexer sees it: ASCII and every Unicode space separator.
bool isUnicodeSpace(char32_t c);

// readsPrec, type-erased: precedence and input in, every reading out.
template <class T>
using ReadsPrec = std::function<Readings<T>(int, Input)>;

// ---- printing -------------------------------------------------------------

// A quoted text with every escape. The text is UTF-8 and printed by code
// point, so the output is plain ASCII. Any byte string reads back to the
// same bytes: a byte that is not part of well-formed UTF-8 prints as the
// escape of U+DC00 plus its value, which the reader turns into that byte.
void showString(std::string& out, std::string_view text);
// showString shaped as a printer (texts ignore the precedence).
inline void showsText(std::string& out, int, std::string_view text) { showString(out, text); }

// Decimal; a negative number is enclosed above precedence 6.
void showInteger(std::string& out, int prec, const mpz_class& n);
template <std::integral T>
void showInteger(std::string& out, int prec, T n);
// Numerator % denominator at 8, enclosed above precedence 7.
void showRational(std::string& out, int prec, const mpq_class& q);
// True or False.
void showBool(std::string& out, int prec, bool b);

template <class F>
void showParen(std::string& out, bool enclose, F&& body) {
  if (enclose) out += '(';
  body();
  if (enclose) out += ')';
}

// Type {label = value, label = value}, enclosed from precedence 11 up:
//   RecordShows(out, prec, "Point").field("x", showsX, p.x).field(...).end();
class RecordShows {
 public:
  RecordShows(std::string& out, int prec, std::string_view type);
  template <class F, class T>
  RecordShows& field(std::string_view label, F&& shows, const T& value) {
    label_(label);
    shows(out_, 0, value);
    return *this;
  }
  void end();

 private:
  void label_(std::string_view label);
  std::string& out_;
  bool enclose_;
  bool first_ = true;
};

// Constructor a1 a2 ..., each argument at 11, enclosed from 11 up:
//   ApplyShows(out, prec, "RationalRect").arg(showRational, r.x)...end();
class ApplyShows {
 public:
  ApplyShows(std::string& out, int prec, std::string_view constructor);
  template <class F, class T>
  ApplyShows& arg(F&& shows, const T& value) {
    out_ += ' ';
    shows(out_, 11, value);
    return *this;
  }
  void end() {
    if (enclose_) out_ += ')';
  }

 private:
  std::string& out_;
  bool enclose_;
};

// [x,y,z] with the elements at 0, in the range's order; never enclosed.
template <class R, class F>
void showList(std::string& out, const R& xs, F&& shows) {
  out += '[';
  bool first = true;
  for (const auto& x : xs) {
    if (!first) out += ',';
    first = false;
    shows(out, 0, x);
  }
  out += ']';
}

// Nothing, or Just x with x at 11 (enclosed from 11 up).
template <class T, class F>
void showMaybe(std::string& out, int prec, const std::optional<T>& x, F&& shows) {
  if (!x) {
    out += "Nothing";
    return;
  }
  ApplyShows(out, prec, "Just").arg(shows, *x).end();
}

// (a,b), both at 0.
template <class A, class B, class FA, class FB>
void showPair(std::string& out, const A& a, const B& b, FA&& showsA, FB&& showsB) {
  out += '(';
  showsA(out, 0, a);
  out += ',';
  showsB(out, 0, b);
  out += ')';
}

// fromList [(k,v),...] in key order, enclosed above precedence 10.
template <class K, class V, class C, class FK, class FV>
void showMap(std::string& out, int prec, const std::map<K, V, C>& m, FK&& showsK, FV&& showsV) {
  showParen(out, prec > 10, [&] {
    out += "fromList [";
    bool first = true;
    for (auto& [k, v] : m) {
      if (!first) out += ',';
      first = false;
      showPair(out, k, v, showsK, showsV);
    }
    out += ']';
  });
}

// ---- tokens ---------------------------------------------------------------

enum class TokenKind { Ident, Punct, Symbol, Integer, Float, String, Char };

struct Token {
  TokenKind kind;
  // As written for identifiers, punctuation, symbols and numbers; the
  // decoded UTF-8 value of a text or character literal.
  std::string text;
};

Input skipSpace(Input in);

// Skips white space, then reads one token; nothing at the end of the input
// or on a malformed token.
std::optional<std::pair<Token, Input>> lex(Input in);

// The input after the token, when the next token is exactly this one. They
// look only as far as the token reaches.
std::optional<Input> ident(Input in, std::string_view name);
std::optional<Input> punct(Input in, char p);
inline std::optional<Input> punct(Input in, std::string_view p) {
  return p.size() == 1 ? punct(in, p[0]) : std::nullopt;
}
std::optional<Input> symbol(Input in, std::string_view s);  // "=" included

// ---- reading: structure -----------------------------------------------------

// Values nested deeper than this (parentheses, or a grammar that recurses
// through enclosable readers) give no reading: a corrupt file fails cleanly.
inline constexpr int maxNesting = 2000;

// Forms whose first part is enclosable again (a fraction starts with an
// integer) read deep parentheses in time that grows with the square of the
// depth, and every alternative scans the blanks and the token in front of
// it again. A reading may take this many steps per byte of its input, a step
// being one reader entered or one character scanned (printed texts need
// about two); a text that needs more, which only a crafted one does, gives
// no reading.
inline constexpr long stepsPerByte = 8;

namespace detail {
inline thread_local int nesting = 0;
inline thread_local long steps = 0;
inline thread_local bool exhausted = false;
// Charges n characters scanned to the reading's budget.
inline void charge(std::size_t n) {
  steps -= static_cast<long>(n);
  if (steps < 0) exhausted = true;
}
struct Nested {
  Nested() { ++nesting; }
  ~Nested() { --nesting; }
  Nested(const Nested&) = delete;
  Nested& operator=(const Nested&) = delete;
};
}  // namespace detail

// The form itself at prec, or "(" the same rule at 0 ")", to any depth.
// Readers of this module are enclosable already: a form that is just one of
// them must not be wrapped again, or "(x)" would read twice.
// (The value type may be named, enclosable<T>(...), or left to the form.)
template <class T = void, class F>
auto enclosable(int prec, Input in, const F& form) -> decltype(form(prec, in)) {
  decltype(form(prec, in)) out;
  const bool outermost = detail::nesting == 0;
  if (outermost) {
    detail::steps = 4096 + stepsPerByte * static_cast<long>(in.size());
    detail::exhausted = false;
  }
  if (detail::nesting >= maxNesting) return out;
  if (--detail::steps < 0) {
    detail::exhausted = true;
    return out;
  }
  {
    detail::Nested guard;
    out = form(prec, in);
    if (auto open = punct(in, '(')) {
      for (auto& [v, rest] : enclosable<T>(0, *open, form))
        if (auto close = punct(rest, ')')) out.emplace_back(std::move(v), *close);
    }
  }
  if (outermost && detail::exhausted) out.clear();
  return out;
}

// Every reading of f(value, rest) for every reading of rs, in order.
template <class T, class F>
auto bind(const Readings<T>& rs, F&& f) -> decltype(f(rs.front().first, Input{})) {
  decltype(f(rs.front().first, Input{})) out;
  for (auto& [v, rest] : rs) {
    auto more = f(v, rest);
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return out;
}

// "Type" "{" when a record may stand at prec (11 or below).
std::optional<Input> recordStart(int prec, Input in, std::string_view type);
// label "=" value-at-0; nextField reads the separating "," first.
template <class R>
auto field(Input in, std::string_view label, const R& value) -> decltype(value(0, in)) {
  auto l = ident(in, label);
  if (!l) return {};
  auto eq = symbol(*l, "=");
  if (!eq) return {};
  return value(0, *eq);
}
template <class R>
auto nextField(Input in, std::string_view label, const R& value) -> decltype(value(0, in)) {
  auto c = punct(in, ',');
  if (!c) return {};
  return field(*c, label, value);
}
inline std::optional<Input> recordEnd(Input in) { return punct(in, '}'); }

// The constructor's name when an application may stand at prec (10 or
// below); its arguments are then read at 11.
std::optional<Input> applyStart(int prec, Input in, std::string_view constructor);

// ---- reading: values --------------------------------------------------------

// An optional "-" and a decimal, 0x hex or 0o octal number; at any prec.
Readings<mpz_class> readInteger(int prec, Input in);

// readInteger reduced to T's width (modulo 2^bits), as the fixed-width
// integers of the X binding read.
template <std::integral T>
  requires(!std::same_as<T, bool>)
Readings<T> readIntegral(int prec, Input in);
// readInteger when the number lies in T's range, else no reading: an id
// that wrapped round would name another process or window.
template <std::integral T>
  requires(!std::same_as<T, bool>)
Readings<T> readExactIntegral(int prec, Input in);
inline Readings<std::uint64_t> readWord64(int prec, Input in) { return readIntegral<std::uint64_t>(prec, in); }

// integer % integer at 7 or below, in lowest terms with the sign on the
// numerator; a zero denominator gives no reading.
Readings<mpq_class> readRational(int prec, Input in);

// A text literal or a list of character literals, as UTF-8.
Readings<std::string> readString(int prec, Input in);

// "True" or "False".
Readings<bool> readBool(int prec, Input in);

// "[" "]" or "[" x ("," x)* "]", elements at 0.
template <class R>
auto readList(int prec, Input in, const R& elem) {
  using T = typename decltype(elem(0, in))::value_type::first_type;
  return enclosable(prec, in, [&](int, Input in) {
    Readings<std::vector<T>> out;
    auto open = punct(in, '[');
    if (!open) return out;
    if (auto close = punct(*open, ']')) out.push_back({{}, *close});
    // Partial lists; with one reading per element (the usual case) there is
    // one partial list, extended in place, so reading stays linear.
    Readings<std::vector<T>> partial, next;
    for (auto& [x, rest] : elem(0, *open)) partial.push_back({{std::move(x)}, rest});
    while (!partial.empty()) {
      next.clear();
      for (std::size_t i = 0; i < partial.size(); ++i) {
        auto& [xs, rest] = partial[i];
        if (auto close = punct(rest, ']')) out.push_back({xs, *close});
        auto comma = punct(rest, ',');
        if (!comma) continue;
        auto more = elem(0, *comma);
        for (std::size_t j = 0; j < more.size(); ++j) {
          std::vector<T> grown;
          if (j + 1 == more.size()) grown = std::move(xs);
          else grown = xs;
          grown.push_back(std::move(more[j].first));
          next.push_back({std::move(grown), more[j].second});
        }
      }
      std::swap(partial, next);
    }
    return out;
  });
}

// "Nothing" at any prec, or "Just" x-at-11 at 10 or below.
template <class R>
auto readMaybe(int prec, Input in, const R& elem) {
  using T = typename decltype(elem(0, in))::value_type::first_type;
  return enclosable(prec, in, [&](int p, Input in) {
    Readings<std::optional<T>> out;
    if (auto n = ident(in, "Nothing")) out.push_back({std::nullopt, *n});
    if (auto j = applyStart(p, in, "Just"))
      for (auto& [x, rest] : elem(11, *j)) out.push_back({std::move(x), rest});
    return out;
  });
}

// "(" a-at-0 "," b-at-0 ")".
template <class RA, class RB>
auto readPair(int prec, Input in, const RA& ra, const RB& rb) {
  using A = typename decltype(ra(0, in))::value_type::first_type;
  using B = typename decltype(rb(0, in))::value_type::first_type;
  return enclosable(prec, in, [&](int, Input in) {
    Readings<std::pair<A, B>> out;
    auto open = punct(in, '(');
    if (!open) return out;
    for (auto& [a, r1] : ra(0, *open))
      if (auto comma = punct(r1, ','))
        for (auto& [b, r2] : rb(0, *comma))
          if (auto close = punct(r2, ')')) out.push_back({{a, std::move(b)}, *close});
    return out;
  });
}

// "fromList" and a list of pairs at 10 or below; a later pair for a key
// replaces an earlier one.
template <class RK, class RV>
auto readMap(int prec, Input in, const RK& rk, const RV& rv) {
  using K = typename decltype(rk(0, in))::value_type::first_type;
  using V = typename decltype(rv(0, in))::value_type::first_type;
  return enclosable(prec, in, [&](int p, Input in) {
    Readings<std::map<K, V>> out;
    auto f = applyStart(p, in, "fromList");
    if (!f) return out;
    auto pair = [&](int q, Input i) { return readPair(q, i, rk, rv); };
    for (auto& [entries, rest] : readList(11, *f, pair)) {
      std::map<K, V> m;
      for (auto& [k, v] : entries) m.insert_or_assign(std::move(k), std::move(v));
      out.push_back({std::move(m), rest});
    }
    return out;
  });
}

// The one reading that leaves nothing over; absent unless exactly one.
template <class T>
std::optional<T> readWhole(Readings<T> rs) {
  std::optional<T> r;
  for (auto& [v, rest] : rs) {
    if (!rest.empty()) continue;
    if (r) return std::nullopt;
    r = std::move(v);
  }
  return r;
}
// readWhole of reader at precedence 0 on the whole text.
template <class R>
auto readWholeText(Input text, const R& reader) {
  return readWhole(reader(0, text));
}

// ---- templates ----------------------------------------------------------------

template <std::integral T>
void showInteger(std::string& out, int prec, T n) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  bool negative = false;
  std::make_unsigned_t<T> u = static_cast<std::make_unsigned_t<T>>(n);
  if constexpr (std::is_signed_v<T>) {
    if (n < 0) {
      negative = true;
      u = static_cast<std::make_unsigned_t<T>>(0) - u;
    }
  }
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (negative) *--p = '-';
  showParen(out, negative && prec > 6, [&] { out.append(p, end); });
}

namespace detail {
// An optional "-" and an integral number token, read without building the
// number; low64 is its value modulo 2^64.
struct IntegerToken {
  bool negative;
  std::string_view digits;
  int base;
  Input rest;
};
std::optional<IntegerToken> integerToken(Input in);
std::uint64_t low64(const IntegerToken& t);
}  // namespace detail

template <std::integral T>
  requires(!std::same_as<T, bool>)
Readings<T> readIntegral(int prec, Input in) {
  return enclosable(prec, in, [](int, Input in) {
    Readings<T> out;
    if (auto t = detail::integerToken(in))
      out.push_back({static_cast<T>(detail::low64(*t)), t->rest});  // modular for every width
    return out;
  });
}

template <std::integral T>
  requires(!std::same_as<T, bool>)
Readings<T> readExactIntegral(int prec, Input in) {
  static_assert(sizeof(T) <= sizeof(long), "the range is tested in a long or an unsigned long");
  Readings<T> out;
  for (auto& [n, rest] : readInteger(prec, in)) {
    if (n.fits_slong_p()) {
      if (const long v = n.get_si(); std::in_range<T>(v)) out.emplace_back(static_cast<T>(v), rest);
    } else if (n.fits_ulong_p()) {
      if (const unsigned long v = n.get_ui(); std::in_range<T>(v)) out.emplace_back(static_cast<T>(v), rest);
    }
  }
  return out;
}

}  // namespace Kestil::TextForm

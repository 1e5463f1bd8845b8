/*
 * Supplies the code-point parsers that the header's templates combine. Input is read through
 * decode alone, so malformed UTF-8 ends a parser just as a mismatch does: no result, no exception.
 * The remainders returned are views into the caller's text, which must outlive them.
 */
#include "Kestil/Util/Parser.hpp"

#include <variant>

namespace Kestil::Util::Parser {

std::optional<std::pair<char32_t, Input>> decode(Input in) {
  if (in.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  const unsigned b0 = byte(0);
  std::size_t n;
  char32_t c;
  char32_t least;
  if (b0 < 0x80) return std::pair{char32_t(b0), in.substr(1)};
  if ((b0 & 0xE0) == 0xC0) n = 2, c = b0 & 0x1F, least = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, c = b0 & 0x0F, least = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, c = b0 & 0x07, least = 0x10000;
  else return std::nullopt;
  if (in.size() < n) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone would admit long spellings of small values: C1 81 gives (1 << 6) | 1 =
  // 0x41, below the two-byte minimum 0x80, and is refused.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair{c, in.substr(n)};
}

Parser<char32_t> satisfy(std::function<bool(char32_t)> test) {
  return Parser<char32_t>([test = std::move(test)](Input in) {
    Results<char32_t> out;
    if (auto d = decode(in); d && test(d->first)) out.push_back(*d);
    return out;
  });
}

Parser<char32_t> char_(char32_t c) {
  return satisfy([c](char32_t d) { return d == c; });
}

Parser<std::string> string(std::string s) {
  return Parser<std::string>([s = std::move(s)](Input in) {
    Results<std::string> out;
    Input want = s, rest = in;
    // The remainder is reported only once all of s has matched. An empty s succeeds at once and
    // consumes nothing.
    while (!want.empty()) {
      auto w = decode(want);
      auto d = decode(rest);
      if (!w || !d || w->first != d->first) return out;
      want = w->second;
      rest = d->second;
    }
    out.push_back({s, rest});
    return out;
  });
}

Parser<std::monostate> eof() {
  return Parser<std::monostate>([](Input in) {
    return in.empty() ? Results<std::monostate>{{std::monostate{}, in}} : Results<std::monostate>{};
  });
}

}  // namespace Kestil::Util::Parser

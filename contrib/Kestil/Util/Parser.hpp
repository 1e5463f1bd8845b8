// A small parser of UTF-8 text, read by code point: each parser yields its
// results, each with the input it left. Choice is left-biased: the right
// side is tried only when the left one cannot complete at all, and never
// again later; `many` is greedy.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Kestil::Util::Parser {

using Input = std::string_view;

template <class T>
using Results = std::vector<std::pair<T, Input>>;

template <class T>
class Parser {
 public:
  using Value = T;
  using Run = std::function<Results<T>(Input)>;
  Parser() = default;
  explicit Parser(Run run) : run_(std::make_shared<const Run>(std::move(run))) {}
  // The results in the order the parser produces them.
  Results<T> operator()(Input in) const { return run_ ? (*run_)(in) : Results<T>{}; }

 private:
  std::shared_ptr<const Run> run_;  // none: empty
};

// One code point of well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF) and the input after it.
std::optional<std::pair<char32_t, Input>> decode(Input in);

// Succeeds with v, consuming nothing.
template <class T>
Parser<T> pure(T v) {
  return Parser<T>([v = std::move(v)](Input in) { return Results<T>{{v, in}}; });
}

// Yields nothing.
template <class T>
Parser<T> empty() {
  return Parser<T>();
}

// Sequencing: f(value) is the parser of what follows.
template <class T, class F>
auto bind(Parser<T> p, F f) {
  using Q = std::invoke_result_t<F&, const T&>;
  using U = typename Q::Value;
  return Parser<U>([p = std::move(p), f = std::move(f)](Input in) {
    Results<U> out;
    for (auto& [v, rest] : p(in)) {
      auto more = f(v)(rest);
      out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return out;
  });
}

template <class T, class F>
auto map(Parser<T> p, F f) {
  using U = std::invoke_result_t<F&, const T&>;
  return Parser<U>([p = std::move(p), f = std::move(f)](Input in) {
    Results<U> out;
    for (auto& [v, rest] : p(in)) out.emplace_back(f(v), rest);
    return out;
  });
}

// p, then q; q's value.
template <class A, class B>
Parser<B> then(Parser<A> p, Parser<B> q) {
  return bind(std::move(p), [q = std::move(q)](const A&) { return q; });
}

// p's completions, or q's when p has none.
template <class T>
Parser<T> operator|(Parser<T> p, Parser<T> q) {
  return Parser<T>([p = std::move(p), q = std::move(q)](Input in) {
    auto r = p(in);
    return r.empty() ? q(in) : r;
  });
}

// The left-nested choice of the alternatives, from empty.
template <class T>
Parser<T> choice(std::vector<Parser<T>> ps) {
  return Parser<T>([ps = std::move(ps)](Input in) {
    for (const auto& p : ps)
      if (auto r = p(in); !r.empty()) return r;
    return Results<T>{};
  });
}

namespace detail {
// Depth first over p's completions, in the order the recursive definition
// gives, but with an explicit stack: a long text must not take a frame per
// repetition. Only positions where p completed more than one way are kept
// for later.
template <class T>
Results<std::vector<T>> repeat(const Parser<T>& p, Input in) {
  struct Pending {
    Results<T> completions;
    std::size_t next;   // the next completion to follow
    std::size_t depth;  // repetitions before this position
    Input at;
  };
  Results<std::vector<T>> out;
  std::vector<T> taken;
  std::vector<Pending> pending;
  // Takes one completion at `at` and goes on from it until p cannot.
  const auto follow = [&](T value, Input rest, Input at) {
    for (;;) {
      taken.push_back(std::move(value));
      if (rest.size() == at.size()) break;  // consumed nothing: it could only repeat
      at = rest;
      auto next = p(at);
      if (next.empty()) break;
      value = std::move(next.front().first);
      rest = next.front().second;
      if (next.size() > 1) pending.push_back({std::move(next), 1, taken.size(), at});
    }
    out.push_back({taken, rest});
  };
  auto first = p(in);
  if (first.empty()) return {{{}, in}};
  for (std::size_t i = 0; i < first.size(); ++i) {
    follow(std::move(first[i].first), first[i].second, in);
    while (!pending.empty()) {
      Pending& top = pending.back();
      taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(top.depth), taken.end());
      auto& [value, rest] = top.completions[top.next++];
      T v = std::move(value);
      const Input r = rest, at = top.at;
      if (top.next == top.completions.size()) pending.pop_back();
      follow(std::move(v), r, at);
    }
    taken.clear();
  }
  return out;
}
}  // namespace detail

// (p, then many p) or the empty list: as many repetitions as p allows.
template <class T>
Parser<std::vector<T>> many(Parser<T> p) {
  return Parser<std::vector<T>>([p = std::move(p)](Input in) { return detail::repeat(p, in); });
}

// One code point that passes the test.
Parser<char32_t> satisfy(std::function<bool(char32_t)> test);
Parser<char32_t> char_(char32_t c);
// The text exactly, code point by code point.
Parser<std::string> string(std::string s);
// Only at the end of the input.
Parser<std::monostate> eof();

// The results of p on the whole text that leave nothing.
template <class T>
std::vector<T> complete(const Parser<T>& p, Input text) {
  std::vector<T> out;
  for (auto& [v, rest] : p(text))
    if (rest.empty()) out.push_back(std::move(v));
  return out;
}

}  // namespace Kestil::Util::Parser

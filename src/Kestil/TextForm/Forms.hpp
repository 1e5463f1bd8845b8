// Declared forms: a value's printer and reader as one, built for a type
// from the forms of its parts, so that nobody writes a text form twice.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kestil/TextForm/Syntax.hpp"

namespace Kestil::TextForm {

// A value's printer and reader as one: show(out, prec, v) and read(prec, in).
// Forms nest (a list of records of rectangles), so a type's text form is
// declared once from the forms of its parts:
//
//   recordForm<Point>("Point", member("x", &Point::x, integerForm<int>),
//                              member("y", &Point::y, integerForm<int>));
template <class T, class S, class R>
struct Form {
  using Value = T;
  S show;
  R read;
};
template <class T, class S, class R>
constexpr Form<T, S, R> form(S show, R read) {
  return {show, read};
}
// A form's printer and reader as plain callables, for whichever kind
// of form it is.
template <class F>
constexpr auto showsOf(const F& f) {
  return [&f](std::string& out, int prec, const typename F::Value& v) { f.show(out, prec, v); };
}
template <class F>
constexpr auto readsOf(const F& f) {
  return [&f](int prec, Input in) { return f.read(prec, in); };
}

// The form of a type that prints and reads itself: v.showsPrec(out, prec)
// and T::readsPrec(prec, in), as layouts and modifiers do. The reader is
// instantiated only where something reads, so a type that only prints
// still has a form.
template <class T>
inline constexpr auto ownForm = form<T>([](std::string& out, int prec, const T& v) { v.showsPrec(out, prec); },
                                        [](int prec, auto in) { return T::readsPrec(prec, in); });

// True or False.
inline constexpr auto boolForm = form<bool>(showBool, readBool);
// A fixed-width integer, read modulo its width.
template <std::integral T>
inline constexpr auto integerForm = form<T>([](std::string& out, int prec, T n) { showInteger(out, prec, n); },
                                        readIntegral<T>);
// A fixed-width integer, read only within its range.
template <std::integral T>
inline constexpr auto exactIntegerForm = form<T>(
    [](std::string& out, int prec, T n) { showInteger(out, prec, n); }, readExactIntegral<T>);
inline constexpr auto bigIntegerForm = form<mpz_class>(
    [](std::string& out, int prec, const mpz_class& n) { showInteger(out, prec, n); }, readInteger);
inline constexpr auto rationalForm = form<mpq_class>(showRational, readRational);
inline constexpr auto stringForm = form<std::string>(
    [](std::string& out, int, const std::string& s) { showString(out, s); }, readString);

// One of the names, by the enumerator's ordinal.
template <class E, std::size_t N>
constexpr auto enumForm(std::array<std::string_view, N> names) {
  return form<E>([names](std::string& out, int, E e) { out += names[static_cast<std::size_t>(e)]; },
                 [names](int prec, Input in) {
                   return enclosable(prec, in, [&](int, Input in) {
                     Readings<E> out;
                     for (std::size_t i = 0; i < N; ++i)
                       if (auto r = ident(in, names[i])) out.push_back({static_cast<E>(i), *r});
                     return out;
                   });
                 });
}

template <class F>
constexpr auto listForm(F elem) {
  using T = std::vector<typename F::Value>;
  return form<T>([elem](std::string& out, int, const T& xs) { showList(out, xs, showsOf(elem)); },
                 [elem](int prec, Input in) { return readList(prec, in, readsOf(elem)); });
}

template <class F>
constexpr auto maybeForm(F elem) {
  using T = std::optional<typename F::Value>;
  return form<T>([elem](std::string& out, int prec, const T& x) { showMaybe(out, prec, x, showsOf(elem)); },
                 [elem](int prec, Input in) { return readMaybe(prec, in, readsOf(elem)); });
}

template <class FA, class FB>
constexpr auto pairForm(FA a, FB b) {
  using T = std::pair<typename FA::Value, typename FB::Value>;
  return form<T>([a, b](std::string& out, int, const T& p) { showPair(out, p.first, p.second, showsOf(a), showsOf(b)); },
                 [a, b](int prec, Input in) { return readPair(prec, in, readsOf(a), readsOf(b)); });
}

template <class FK, class FV>
constexpr auto mapForm(FK k, FV v) {
  using T = std::map<typename FK::Value, typename FV::Value>;
  return form<T>([k, v](std::string& out, int prec, const T& m) { showMap(out, prec, m, showsOf(k), showsOf(v)); },
                 [k, v](int prec, Input in) { return readMap(prec, in, readsOf(k), readsOf(v)); });
}

// fromList [x,...] in set order, enclosed above precedence 10; read from a
// list in any order, repeats allowed.
template <class F>
constexpr auto setForm(F elem) {
  using T = std::set<typename F::Value>;
  return form<T>(
      [elem](std::string& out, int prec, const T& xs) {
        showParen(out, prec > 10, [&] {
          out += "fromList ";
          showList(out, xs, showsOf(elem));
        });
      },
      [elem](int prec, Input in) {
        return enclosable(prec, in, [&](int p, Input in) {
          Readings<T> out;
          if (auto f = applyStart(p, in, "fromList"))
            for (auto& [xs, rest] : readList(11, *f, readsOf(elem))) out.push_back({T(xs.begin(), xs.end()), rest});
          return out;
        });
      });
}

namespace detail {
// Reads N parts in turn into whole, each from where the one before ended:
// read(i, in) yields the readings of part i, set(i, whole, value) stores
// one, and done(whole, rest) takes each whole reading. Every reading of a
// part but the last goes on with a copy of whole, so that with one reading
// per part (the usual case) nothing is copied and done may take whole apart.
template <std::size_t N, std::size_t I = 0, class W, class Read, class Set, class Done>
void readParts(W& whole, Input in, const Read& read, const Set& set, const Done& done) {
  if constexpr (I == N) {
    done(whole, in);
  } else {
    constexpr std::integral_constant<std::size_t, I> i;
    auto readings = read(i, in);
    for (std::size_t k = 0; k < readings.size(); ++k) {
      auto& [v, rest] = readings[k];
      if (k + 1 == readings.size()) {
        set(i, whole, std::move(v));
        readParts<N, I + 1>(whole, rest, read, set, done);
      } else {
        W fork = whole;
        set(i, fork, std::move(v));
        readParts<N, I + 1>(fork, rest, read, set, done);
      }
    }
  }
}
}  // namespace detail

// A labelled field of a record type T, held in the member m.
template <class T, class V, class F>
struct Member {
  std::string_view label;
  V T::*m;
  F form;
};
template <class T, class V, class F>
constexpr Member<T, V, F> member(std::string_view label, V T::*m, F form) {
  return {label, m, form};
}

// Type {label = value, ...} over the members, in their order. The reader
// starts from T() and sets each member it reads.
template <class T, class... Ms>
struct RecordForm {
  using Value = T;
  std::string_view type;
  std::tuple<Ms...> members;

  void show(std::string& out, int prec, const T& v) const {
    RecordShows r(out, prec, type);
    std::apply([&](const auto&... m) { (r.field(m.label, showsOf(m.form), v.*(m.m)), ...); }, members);
    r.end();
  }
  Readings<T> read(int prec, Input in) const {
    return enclosable<T>(prec, in, [this](int p, Input in) {
      Readings<T> out;
      auto r = recordStart(p, in, type);
      if (!r) return out;
      T partial{};
      detail::readParts<sizeof...(Ms)>(
          partial, *r,
          [this](auto i, Input in) {
            const auto& m = std::get<i>(members);
            return i == 0 ? field(in, m.label, readsOf(m.form)) : nextField(in, m.label, readsOf(m.form));
          },
          [this](auto i, T& v, auto&& x) { v.*(std::get<i>(members).m) = std::move(x); },
          [&](T& v, Input rest) {
            if (auto e = recordEnd(rest)) out.push_back({std::move(v), *e});
          });
      return out;
    });
  }
};
template <class T, class... Ms>
constexpr RecordForm<T, Ms...> recordForm(std::string_view type, Ms... members) {
  return {type, {members...}};
}

// A positional argument of a constructor: the value p yields (a member
// or a getter), in the form f.
template <class P, class F>
struct Argument {
  using Value = typename F::Value;
  P projection;
  F form;
};
template <class P, class F>
constexpr Argument<P, F> argument(P projection, F form) {
  return {projection, form};
}

// Constructor a1 a2 ... over the arguments, in their order, each at 11:
//   applyForm<ScreenId>("S", argument(&ScreenId::value, integerForm<int>));
// The reader builds T{a1, a2, ...} once every argument is read, so that
// neither T nor an argument needs a default value.
template <class T, class... As>
struct ApplyForm {
  using Value = T;
  std::string_view constructor;
  std::tuple<As...> args;

  void show(std::string& out, int prec, const T& v) const {
    ApplyShows a(out, prec, constructor);
    std::apply([&](const auto&... x) { (a.arg(showsOf(x.form), std::invoke(x.projection, v)), ...); }, args);
    a.end();
  }
  Readings<T> read(int prec, Input in) const {
    return enclosable<T>(prec, in, [this](int p, Input in) {
      Readings<T> out;
      auto r = applyStart(p, in, constructor);
      if (!r) return out;
      std::tuple<std::optional<typename As::Value>...> values;
      detail::readParts<sizeof...(As)>(
          values, *r, [this](auto i, Input in) { return std::get<i>(args).form.read(11, in); },
          [](auto i, auto& v, auto&& x) { std::get<i>(v).emplace(std::move(x)); },
          [&](auto& v, Input rest) {
            out.push_back({std::apply([](auto&... a) { return T{std::move(*a)...}; }, v), rest});
          });
      return out;
    });
  }
};
template <class T, class... As>
constexpr ApplyForm<T, As...> applyForm(std::string_view constructor, As... args) {
  return {constructor, {args...}};
}

}  // namespace Kestil::TextForm

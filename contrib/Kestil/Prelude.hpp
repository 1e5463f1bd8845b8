// The shared base of the extension library: the key-name tables behind the
// key-description language, and small list and window utilities.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Prelude {

// (name, key symbol) in the order the parser tries them. Names are UTF-8.
using KeyTable = std::vector<std::pair<std::string, Core::KeySym>>;

// Each built on first use, then fixed for the process.
// One character each: U+0021..U+007E, U+00A0..U+00FF; the symbol is the code point.
const KeyTable& regularKeys();
// "F1".."F24".
const KeyTable& functionKeys();
// The XF86 names the X library resolves, in list order.
const KeyTable& multimediaKeys();
// functionKeys, the named special keys, multimediaKeys: every name that may
// stand between angle brackets.
const KeyTable& allSpecialKeys();

// The test of each element in turn until one answers true; later tests never
// run. test(a) is an action (any callable); so is the result, taking the
// same arguments and yielding the element or nothing.
template <class A, class Test>
auto findM(Test test, std::vector<A> xs) {
  return [test = std::move(test), xs = std::move(xs)](auto&&... context) -> std::optional<A> {
    for (const A& a : xs)
      if (test(a)(context...)) return a;
    return std::nullopt;
  };
}

// The window's attributes, or nothing when it cannot be read (a window that
// vanished meanwhile); the state is left alone.
std::optional<Core::WindowAttributes> safeGetWindowAttributes(Core::X& x, Core::Window w);

template <class A>
struct NonEmpty {
  A head;
  std::vector<A> tail;
  bool operator==(const NonEmpty&) const = default;
};


// The caller's place in the source. clang 14 with libstdc++ has no
// std::source_location, but both compilers know the builtins behind it.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN(),
                                          const char* function = __builtin_FUNCTION()) {
    return {file, line, column, function};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  constexpr unsigned column() const { return column_; }
  constexpr const char* function_name() const { return function_; }
  const char* file_;
  unsigned line_, column_;
  const char* function_;
};
#endif

// What notEmpty raises; it names the place that called it.
struct EmptyListError : Core::Failure {
  explicit EmptyListError(const SourceLocation& where);
  SourceLocation where;
};

// Fails with "unexpected empty list" (and the caller's place) on an empty list.
template <class A>
NonEmpty<A> notEmpty(std::vector<A> xs, const SourceLocation& where = SourceLocation::current()) {
  if (xs.empty()) throw EmptyListError(where);
  NonEmpty<A> out{std::move(xs.front()), {}};
  out.tail.assign(std::make_move_iterator(xs.begin() + 1), std::make_move_iterator(xs.end()));
  return out;
}

// xs without its first n elements; a count below 1 leaves xs as it is.
template <class A>
std::vector<A> unsafeDrop(std::int64_t n, std::vector<A> xs) {
  if (n < 1) return xs;
  const auto k = static_cast<std::uint64_t>(n) < xs.size() ? static_cast<std::size_t>(n) : xs.size();
  xs.erase(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(k));
  return xs;
}

}  // namespace Kestil::Prelude

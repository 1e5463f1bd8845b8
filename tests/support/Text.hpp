// Text forms in tests: a value's as its own type writes it, a whole text
// read by its type's reader, and rectangles for failure messages.
#pragma once

#include <optional>
#include <string>

#include "Kestil/Core.hpp"
#include "Kestil/TextForm.hpp"

namespace Kestil::Test {

template <class T>
std::string shownAt(const T& v, int prec = 0) {
  std::string out;
  T::showsPrec(out, prec, v);
  return out;
}

template <class T>
std::optional<T> readWholeOf(const std::string& text) {
  return TextForm::readWholeText(text, T::readsPrec);
}

inline std::string show(const Core::Rectangle& r) {
  return "(" + std::to_string(r.rect_x) + "," + std::to_string(r.rect_y) + "," + std::to_string(r.rect_width) +
         "," + std::to_string(r.rect_height) + ")";
}

}  // namespace Kestil::Test

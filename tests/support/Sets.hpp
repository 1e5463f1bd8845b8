// Small values the placement tests build again and again.
#pragma once

#include <gmpxx.h>

#include <string>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Test {

inline mpq_class q(long num, unsigned long den) {
  mpq_class r{mpz_class(num), mpz_class(den)};
  r.canonicalize();
  return r;
}

// A window set whose current and visible screens have these rectangles, in
// order, with workspaces "1", "2", ... The layouts are never touched.
inline Core::WindowStackSet screens(const std::vector<Core::Rectangle>& rects) {
  std::vector<std::string> tags;
  std::vector<Core::ScreenDetail> details;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    tags.push_back(std::to_string(i + 1));
    details.push_back(Core::ScreenDetail{rects[i]});
  }
  return StackSet::new_<Core::WindowStackSet>(Core::Layout(nullptr, {}), tags, details);
}

}  // namespace Kestil::Test

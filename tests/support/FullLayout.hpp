// A layout for tests that need one but not its arrangement: the focused
// window over the whole rectangle, by the layout defaults.
#pragma once

#include "Kestil/Core.hpp"

namespace Kestil::Test {

class Full : public Core::DeclaredLayout<Full> {
 public:
  static constexpr Core::TypeId layoutId{"Kestil.Test", "Full"};
};

}  // namespace Kestil::Test

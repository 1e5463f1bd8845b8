// Plain records for unit tests of actions that need a context but no server.
#pragma once

#include "Kestil/Core.hpp"
#include "support/FullLayout.hpp"

namespace Kestil::Test {

// Workspace "1" with the Full layout, every other field empty or zero.
inline Core::XConfig<Core::Layout> plainConfig(Core::KeyMask modifierMask = 0) {
  return Core::XConfig<Core::Layout>{"", "", "", Core::Layout::box(Full()), {}, {}, {"1"}, {}, {}, {}, {},
                                     false, false, {}, {}, modifierMask, 0, 0, 0};
}

// One workspace "1" on one screen, nothing else held.
inline Core::XState plainState() {
  return Core::XState{StackSet::new_<Core::WindowStackSet>(Core::Layout::box(Full()), {"1"}, {Core::ScreenDetail{}}),
                      {}, {}, {}, {}, 0};
}

}  // namespace Kestil::Test

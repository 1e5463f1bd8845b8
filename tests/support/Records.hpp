// Plain records for tests of actions that need a context: configurations
// with every hook empty, a one-workspace state.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"
#include "support/FullLayout.hpp"

namespace Kestil::Test {

// The layout and the workspaces given, every hook empty, every flag false and
// every number 0: a test sets by name what it needs beside.
template <class L>
Core::XConfig<L> configWith(L layout, std::vector<std::string> workspaces = {"1"}) {
  return {"", "", "", std::move(layout), nullptr, nullptr, std::move(workspaces), nullptr, nullptr,
          nullptr, nullptr, false, false, nullptr, {}, 0, 0, 0, 0};
}

// Workspace "1" with the Full layout, every other field empty or zero.
inline Core::XConfig<Core::Layout> plainConfig(Core::KeyMask modifierMask = 0) {
  auto c = configWith(Core::Layout::box(Full()));
  c.modifierMask = modifierMask;
  return c;
}

// One workspace "1" on one screen, nothing else held.
inline Core::XState plainState() {
  return Core::XState{StackSet::new_<Core::WindowStackSet>(Core::Layout::box(Full()), {"1"}, {Core::ScreenDetail{}}),
                      {}, {}, {}, {}, 0};
}

}  // namespace Kestil::Test

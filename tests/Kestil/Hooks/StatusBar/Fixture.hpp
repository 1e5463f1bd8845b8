// Records for running the status-bar actions without a server.
#pragma once

#include <string>
#include <vector>

#include "Kestil/Core.hpp"
#include "support/FullLayout.hpp"
#include "support/Records.hpp"

namespace Kestil::Test::StatusBar {

using Kestil::Test::configWith;

inline Core::XConfig<Core::Layout> bareConfig(std::vector<std::string> workspaces = {"1"}) {
  return configWith(Core::Layout::box(Full()), std::move(workspaces));
}

// Everything but the window set starts empty or 0, so a test finds only the extension state it
// puts there itself.
inline Core::XState stateWith(Core::WindowStackSet s) { return {std::move(s), {}, {}, {}, {}, 0}; }

inline Core::XState freshState() {
  // One screen detail for one tag: "1" is current and no workspace is hidden.
  return stateWith(StackSet::new_<Core::WindowStackSet>(Core::Layout::box(Full()), {"1"}, {Core::ScreenDetail{}}));
}

}  // namespace Kestil::Test::StatusBar

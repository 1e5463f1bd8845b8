// What the test managers in programs/ share beside their launch
// (Launch.hpp): their event masks and the workspace keys.
#pragma once

#include <string>

#include "Kestil/Core.hpp"
#include "Kestil/Operations.hpp"

#include <X11/X.h>

namespace Kestil::Test {

template <class L>
void selectTestMasks(Core::XConfig<L>& conf) {
  conf.clientEventMask = StructureNotifyMask | EnterWindowMask | PropertyChangeMask;
  conf.rootEventMask = SubstructureRedirectMask | SubstructureNotifyMask | EnterWindowMask | LeaveWindowMask |
                       StructureNotifyMask | ButtonPressMask | PropertyChangeMask;
}

// mod + 1..9: greedyView of the workspace with that index.
inline void bindGreedyViews(Core::KeyActionMap& keys, const Core::XConfig<Core::Layout>& conf) {
  for (std::size_t i = 0; i < conf.workspaces.size() && i < 9; ++i) {
    const std::string tag = conf.workspaces[i];
    keys[{conf.modifierMask, 0x31 + i}] = [tag](Core::X& x) {  // XK_1 + i
      Operations::windows(x, [tag](Core::WindowStackSet s) { return StackSet::greedyView(tag, std::move(s)); });
    };
  }
}

}  // namespace Kestil::Test

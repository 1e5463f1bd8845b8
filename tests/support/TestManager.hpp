// What the test managers in programs/ share: their event masks and the
// launch with the KESTIL_*_DIR directories of the test's runner.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "Kestil/Core.hpp"
#include "Kestil/Main.hpp"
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

// The program's exit status.
inline int launchTestManager(const char* name, const Core::XConfig<Core::Layout>& conf) {
  const char* dataDir = std::getenv("KESTIL_DATA_DIR");
  const char* configDir = std::getenv("KESTIL_CONFIG_DIR");
  const char* cacheDir = std::getenv("KESTIL_CACHE_DIR");
  Core::Directories dirs{dataDir ? dataDir : ".", configDir ? configDir : ".", cacheDir ? cacheDir : "."};
  try {
    Main::launch(conf, dirs);
  } catch (const Core::ExitRequest& e) {
    return e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
  return 0;
}

}  // namespace Kestil::Test

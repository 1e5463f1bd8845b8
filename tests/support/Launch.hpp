// The end of a test manager's main: the engine's launch with the
// directories of the test's environment, its failures as the exit status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Kestil/Core.hpp"
#include "Kestil/Main.hpp"

namespace Kestil::Test {

inline int launchTestManager(const Core::XConfig<Core::Layout>& conf, const char* program) {
  const auto dir = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : ".");
  };
  try {
    Main::launch(conf, Core::Directories{dir("KESTIL_DATA_DIR"), dir("KESTIL_CONFIG_DIR"), dir("KESTIL_CACHE_DIR")});
  } catch (const Core::ExitRequest& e) {
    return e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
}

}  // namespace Kestil::Test

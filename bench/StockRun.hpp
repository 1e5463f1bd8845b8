// The stock program as the whole-program benches run it: under the compiled
// configuration's own name (no hand-over at start), on a bus of its own.
#pragma once

#include <string>
#include <vector>

#include "XBench.hpp"
#include "support/Bus.hpp"
#include "support/Files.hpp"
#include "support/Runner.hpp"

namespace Kestil::Bench {

// built: the stock program to run, this build tree's by default (another
// tree's, to compare builds in one run).
struct Stock {
  Kestil::Test::TempDir dir;
  Kestil::Test::Bus bus;
  std::string program = dir.path() + "/kestil-x86_64-linux";
  explicit Stock(const fs::path& built = here() / "kestil") { fs::create_symlink(fs::absolute(built), program); }
  std::vector<std::string> env() const { return {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}; }
};

}  // namespace Kestil::Bench

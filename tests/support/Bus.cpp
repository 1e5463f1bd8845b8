/*
 * Runs a dbus-daemon as a child process: the constructor starts it and keeps its pid and address,
 * and stop ends it, on request or from the destructor.
 */
#include "support/Bus.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <tuple>
#include <vector>

#include "support/Wait.hpp"

namespace Kestil::Test {

Bus::Bus(const std::string& listen) {
  std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"};
  if (!listen.empty()) args.push_back("--address=" + listen);
  std::tie(pid_, address_) = startReporting(args);
}

Bus::~Bus() { stop(); }

void Bus::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  // Makes a second stop, such as the destructor's, do nothing.
  pid_ = -1;
}

}  // namespace Kestil::Test

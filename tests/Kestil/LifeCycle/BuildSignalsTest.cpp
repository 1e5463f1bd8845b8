// The wait for a build's command while an ending signal comes.
#include "Kestil/LifeCycle/BuildSignals.hpp"

#include "Kestil/LifeCycle/Fixture.hpp"

using namespace Kestil::LifeCycle;
using namespace Kestil::Test::LifeCycleFixture;

namespace {

// Ctrl-C reaches the whole group, so the command may end by it before the
// wait looks: the command has ended and the signal is held when the wait
// begins. The signal counts as come, not the command's end.
TEST(LifeCycleBuildSignals, ASignalThatComesWithTheCommandsEndCountsAsCome) {
  for (const int sig : endingSignals) {
    SCOPED_TRACE(sig);
    BuildSignals during;
    const pid_t command = ::fork();
    if (command == 0) ::_exit(0);
    ASSERT_TRUE(waitUntil([&] { return procState(command) == 'Z'; }));
    ::kill(::getpid(), sig);
    int ended = 0;
    try {
      during.waitFor(command);
    } catch (const BuildEnded& e) {
      ended = e.signal;
    }
    EXPECT_EQ(ended, sig);
    EXPECT_EQ(during.end(), sig);
    ::waitpid(command, nullptr, WNOHANG);
  }
  restoreSignalHandlers();
}

}  // namespace

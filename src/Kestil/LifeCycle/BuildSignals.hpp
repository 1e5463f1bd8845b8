// The signals while a configuration build's commands run: SIGPIPE and
// SIGCHLD at the default, and SIGINT, SIGTERM or SIGHUP ending the commands
// and then the build.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <iterator>
#include <set>
#include <vector>

namespace Kestil::LifeCycle {

// The signals that end kestil from a terminal or a session's end. While the
// build's commands run they are held, and let through only while kestil
// waits for a command, so that none comes between two checks.
inline constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What waitFor throws when an ending signal came.
struct BuildEnded {
  int signal;
};

// The dispositions the build runs with, for as long as it lives, with the
// ending signals noted rather than taken. Commands get the caller's signal
// mask, and what they start stays below kestil even when its parent ends
// first. One at a time.
class BuildSignals {
 public:
  BuildSignals();
  BuildSignals(const BuildSignals&) = delete;
  BuildSignals& operator=(const BuildSignals&) = delete;
  ~BuildSignals() { end(); }

  // Everything as it was before, the caller's mask too; the signal that
  // came meanwhile, or 0.
  int end();

  // The one that lives, or nullptr.
  static BuildSignals* current;
  const sigset_t& callerMask() const { return callerMask_; }

  // Returns once the command pid has ended, not yet collected. When an
  // ending signal comes first, or with its end, passes it on to every
  // process of the build, kills what still lives two seconds later, and
  // throws BuildEnded.
  void waitFor(pid_t pid);

 private:
  void noteHeldSignal() const;
  std::vector<pid_t> buildProcesses() const;
  void endCommands(int sig);

  pid_t self_;
  sigset_t callerMask_;
  struct sigaction old_[std::size(endingSignals)];
  bool handled_[std::size(endingSignals)] = {};
  int subreaper_ = 0;
  std::set<pid_t> before_;
};

}  // namespace Kestil::LifeCycle

// The signals while a configuration build's commands run.
#include "Kestil/LifeCycle/BuildSignals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "Kestil/LifeCycle.hpp"

namespace Kestil::LifeCycle {

using namespace detail;

namespace {

volatile std::sig_atomic_t endedBy = 0;
extern "C" void noteEndingSignal(int sig) {
  if (!endedBy) endedBy = sig;
}

// pid to parent pid, of every living process (zombies left out).
std::map<pid_t, pid_t> livingProcesses() {
  std::map<pid_t, pid_t> parents;
  for (const auto& name : listDirectory("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = ::open(("/proc/" + name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) continue;
    buf[n] = '\0';
    // "pid (name) state ppid ...": the name may hold anything but its last ")".
    const char* close = std::strrchr(buf, ')');
    char state;
    int parent;
    if (close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && state != 'Z' && state != 'X')
      parents[std::stoi(name)] = parent;
  }
  return parents;
}

std::set<pid_t> childrenOf(pid_t self, const std::map<pid_t, pid_t>& parents) {
  std::set<pid_t> children;
  for (const auto& [pid, parent] : parents)
    if (parent == self) children.insert(pid);
  return children;
}

// The signal dispositions the build runs with (SIGPIPE and SIGCHLD at the
// default), for as long as it lives; and the ending of the commands when
// kestil is to end. Commands get the caller's signal mask, and what they
// start stays below kestil even when its parent ends first.

}  // namespace

BuildSignals* BuildSignals::current = nullptr;

BuildSignals::BuildSignals() : self_(::getpid()) {
  restoreSignalHandlers();
  endedBy = 0;
  sigset_t held;
  sigemptyset(&held);
  ::sigprocmask(SIG_SETMASK, nullptr, &callerMask_);
  for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
    ::sigaction(endingSignals[i], nullptr, &old_[i]);
    // An ignored signal stays ignored: the caller (nohup) wants it so.
    if (old_[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = noteEndingSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(endingSignals[i], &sa, nullptr);
    sigaddset(&held, endingSignals[i]);
    handled_[i] = true;
  }
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
  ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper_);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  before_ = childrenOf(self_, livingProcesses());
  current = this;
}

int BuildSignals::end() {
  if (current != this) return endedBy;
  current = nullptr;
  ::sigprocmask(SIG_SETMASK, &callerMask_, nullptr);  // a held signal is noted now
  for (std::size_t i = 0; i < std::size(endingSignals); ++i)
    if (handled_[i]) ::sigaction(endingSignals[i], &old_[i], nullptr);
  ::prctl(PR_SET_CHILD_SUBREAPER, subreaper_);
  installSignalHandlers();
  return endedBy;
}

void BuildSignals::waitFor(pid_t pid) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    if (endedBy) {
      if (pidfd >= 0) ::close(pidfd);
      endCommands(endedBy);
      throw BuildEnded{endedBy};
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      const int r = ::ppoll(&p, 1, nullptr, &callerMask_);
      if (r > 0) noteHeldSignal();
      if (r > 0 && !endedBy) {
        ::close(pidfd);
        return;
      }
      if (r < 0 && errno != EINTR) {
        ::close(pidfd);
        pidfd = -1;
      }
    } else {
      // Without process descriptors a signal just before the wait is seen
      // only once the command ends.
      sigset_t held;
      ::sigprocmask(SIG_SETMASK, &callerMask_, &held);
      siginfo_t info;
      const int r = ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
      ::sigprocmask(SIG_SETMASK, &held, nullptr);
      if (r == 0 && !endedBy) return;
    }
  }
}

// ppoll that finds the command ended returns without running the handler
// of a signal that came with that end (Ctrl-C reaches the whole group):
// it is still held, and counts as come.
void BuildSignals::noteHeldSignal() const {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return;
  for (std::size_t i = 0; i < std::size(endingSignals); ++i)
    if (!endedBy && handled_[i] && sigismember(&pending, endingSignals[i])) endedBy = endingSignals[i];
}

// The processes the build started: below its commands, or handed to us
// when their parent ended.
std::vector<pid_t> BuildSignals::buildProcesses() const {
  const auto parents = livingProcesses();
  std::vector<pid_t> found;
  for (const auto& [pid, parent] : parents) {
    pid_t top = pid;
    for (std::size_t depth = 0; depth < parents.size(); ++depth) {
      const auto up = parents.find(top);
      if (up == parents.end() || up->second == self_) break;
      top = up->second;
    }
    const auto up = parents.find(top);
    if (up != parents.end() && up->second == self_ && !before_.contains(top)) found.push_back(pid);
  }
  return found;
}

// The signal first, to let the commands clean up; what still lives after
// two seconds is killed, again each round, in case it started more.
void BuildSignals::endCommands(int sig) {
  const auto signalAll = [this](int s) {
    for (const pid_t p : buildProcesses()) ::kill(p, s);
  };
  signalAll(sig);
  for (int round = 0;; ++round) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (buildProcesses().empty()) return;
    if (round >= 200) signalAll(SIGKILL);
    if (round == 1200) {
      writeLine("Kestil could not end every command of the build.");
      return;
    }
    const struct timespec tick = {0, 10'000'000};
    ::nanosleep(&tick, nullptr);
  }
}

}  // namespace Kestil::LifeCycle

// A stand-in for the status-bar program: it notes that it started (its
// process id, process group, session and arguments) and who stops it, in
// the file $KESTIL_TEST_BAR_LOG, one line each:
//   start PID PGID SID ARG...
//   term PID SENDER
// It ends on SIGTERM, and by itself after a minute so that none outlives
// its test for long.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void note(const std::string& line) {
  const char* path = std::getenv("KESTIL_TEST_BAR_LOG");
  if (!path) return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // One write with O_APPEND: lines of several bars never interleave.
  if (::write(fd, text.data(), text.size()) < 0) { /* nothing to tell */
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGALRM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  std::string line = "start " + std::to_string(::getpid()) + " " + std::to_string(::getpgrp()) + " " +
                     std::to_string(::getsid(0));
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  note(line);
  ::alarm(60);
  siginfo_t info{};
  for (;;) {
    const int sig = sigwaitinfo(&set, &info);
    if (sig == SIGTERM) {
      note("term " + std::to_string(::getpid()) + " " + std::to_string(info.si_pid));
      return 0;
    }
    if (sig == SIGALRM) return 2;
  }
}

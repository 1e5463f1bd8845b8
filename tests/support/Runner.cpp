/*
 * Starts the programs a test needs as child processes and lets the test watch them from outside. A
 * child is forked with its three standard streams on pipes; a reader thread collects its output
 * under a mutex and signals a condition variable, on which the waits for text sleep. The exit
 * status is gathered apart from that, by the calls that ask for it, and kept once known. The
 * manager and client wrappers build on this with their own environment and arguments, and the
 * client's replies are found by searching its collected output.
 */
#include "support/Runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

extern char** environ;

namespace Kestil::Test {

using namespace std::chrono_literals;

std::string programPath(const std::string& name) { return std::string(KESTIL_BUILD_DIR) + "/" + name; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in this very string, so it has to be
  // writable and holds the real path afterwards.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kestil-test-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

namespace {
void pipeOrThrow(int fds[2]) {
  // Close-on-exec keeps these ends out of other children: one that inherited a stdin write end
  // would keep its sibling from seeing end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2: " + std::string(std::strerror(errno)));
}
}  // namespace

Process::Process(const std::string& program, const ProcessOptions& options) : program_(program) {
  // Everything the child needs is built before the fork.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    auto eq = s.find('=');
    if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
  }
  // Removals come before settings, so a name in both lists ends up set; of two settings of one
  // name the later wins.
  for (const auto& name : options.unsetEnv) env.erase(name);
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2], wake[2];
  pipeOrThrow(in);
  pipeOrThrow(out);
  pipeOrThrow(err);
  pipeOrThrow(wake);
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A blocked signal stays blocked across exec, so a mask inherited from the test could keep
    // SIGTERM from ending the child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    dprintf(2, "exec %s: %s\n", argv[0], std::strerror(errno));
    // Reached only when exec failed. The message above arrives through the captured stderr, and
    // _exit skips the exit handlers copied from the test process.
    _exit(127);
  }
  close(in[0]);
  // As long as the parent held these write ends, the reader would not see end of file.
  close(out[1]);
  close(err[1]);
  stdin_ = in[1];
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  // Started last, since the loop uses wakeRead_ at once.
  reader_ = std::thread([this, o = out[0], e = err[0]] { readLoop(o, e); });
}

Process::~Process() {
  stop();
  closeStdin();
  // A grandchild may hold the output pipes open after the child has ended; this byte gets the
  // reader out of poll so that join returns. The wake pipe is closed only after the join, and err_
  // can then be read without the lock.
  if (write(wakeWrite_, "x", 1) < 0) { /* the reader ends at eof anyway */
  }
  reader_.join();
  close(wakeRead_);
  close(wakeWrite_);
  // A sanitizer's report from a child goes into the test's own output, where
  // the test runner looks for it: the child's exit alone may go unseen.
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (err_.find(mark) != std::string::npos) {
      std::fprintf(stderr, "%s (pid %d) reported:\n%s\n", program_.c_str(), int(pid_), err_.c_str());
      break;
    }
}

void Process::readLoop(int outFd, int errFd) {
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents) break;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        close(fds[i].fd);
        // poll ignores an entry with a negative descriptor, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::lock_guard lock(mutex_);
      (i == 0 ? out_ : err_).append(buf, n);
      changed_.notify_all();
    }
  }
  for (int i = 0; i < 2; ++i)
    if (fds[i].fd >= 0) close(fds[i].fd);
  std::lock_guard lock(mutex_);
  eof_ = true;
  changed_.notify_all();
}

std::string Process::stdoutText() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string Process::stderrText() const {
  std::lock_guard lock(mutex_);
  return err_;
}

bool Process::waitFor(std::string Process::*stream, const std::string& text, Millis timeout) const {
  std::unique_lock lock(mutex_);
  // The search covers everything since the start, so text that came before the call counts at
  // once. End of file does not cut the wait short.
  return changed_.wait_for(lock, timeout, [&] { return (this->*stream).find(text) != std::string::npos; });
}

bool Process::waitForStdout(const std::string& text, Millis timeout) const {
  return waitFor(&Process::out_, text, timeout);
}

bool Process::waitForStderr(const std::string& text, Millis timeout) const {
  return waitFor(&Process::err_, text, timeout);
}

void Process::send(const std::string& line) {
  std::string s = line + "\n";
  const char* p = s.data();
  size_t left = s.size();
  // A write may take only part of the line, hence the loop. After closeStdin the line is dropped
  // silently.
  while (left > 0 && stdin_ >= 0) {
    ssize_t n = write(stdin_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to child: " + std::string(std::strerror(errno)));
    }
    p += n;
    left -= n;
  }
}

void Process::closeStdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

bool Process::running() {
  // waitpid can collect a child only once, so a known status answers from here on.
  if (status_) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return false;
  }
  return r == 0;
}

std::optional<int> Process::waitExit(Millis timeout) {
  waitUntil([&] { return !running(); }, timeout);
  if (status_) drain();
  return status_;
}

void Process::drain() {
  // Output still in the pipes belongs to the ended process; children that
  // keep the pipes open are not waited for long.
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, 1s, [&] { return eof_; });
}

// Returns the raw wait status, not the exit code: on Linux exit(1) gives 256 and death by SIGTERM
// gives 15. A child that has already ended gets no signal, and -1 means no status could be
// collected.
int Process::stop(Millis timeout) {
  if (running()) {
    kill(pid_, SIGTERM);
    if (!waitExit(timeout)) {
      kill(pid_, SIGKILL);
      int st;
      if (waitpid(pid_, &st, 0) == pid_) status_ = st;
    }
    drain();
  }
  return status_.value_or(-1);
}

namespace {
ProcessOptions managerOptions(const std::string& display, const std::string& home, RunnerOptions options) {
  ProcessOptions p;
  p.args = std::move(options.args);
  p.env = {{"DISPLAY", display},
           {"HOME", home},
           {"KESTIL_CONFIG_DIR", home + "/config"},
           {"KESTIL_DATA_DIR", home + "/data"},
           {"KESTIL_CACHE_DIR", home + "/cache"}};
  // The tests' own environment must not leak in.
  p.unsetEnv = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};
  if (!options.pathPrefix.empty()) {
    const char* path = std::getenv("PATH");
    p.env.emplace_back("PATH", options.pathPrefix + ":" + (path ? path : "/usr/bin:/bin"));
  }
  // Appended last so that the test's own settings replace those above, a PATH built from
  // pathPrefix included.
  for (auto& kv : options.env) p.env.push_back(std::move(kv));
  return p;
}
}  // namespace

Runner::Runner(const std::string& program, const std::string& display, RunnerOptions options)
    : Runner(program, display, std::make_shared<TempDir>(), std::move(options)) {}

Runner::Runner(const std::string& program, const std::string& display, std::shared_ptr<TempDir> home,
               RunnerOptions options)
    : home_(std::move(home)) {
  // Directories that already exist are accepted, which a second run in a shared home relies on.
  for (const char* sub : {"/config", "/data", "/cache"})
    std::filesystem::create_directories(home_->path() + sub);
  process_ = std::make_unique<Process>(program, managerOptions(display, home_->path(), std::move(options)));
}

Client::Client(const std::string& display, std::vector<std::string> args) {
  ProcessOptions p;
  p.args = std::move(args);
  p.env = {{"DISPLAY", display}};
  process_ = std::make_unique<Process>(programPath("kestil-test-client"), p);
  if (!process_->waitForStdout("\n"))
    throw std::runtime_error("test client did not start: " + process_->stderrText());
  auto out = process_->stdoutText();
  if (out.rfind("window ", 0) != 0) throw std::runtime_error("test client: " + out + process_->stderrText());
  // Skips the 7 characters of "window "; base 0 takes decimal as well as 0x numbers, and parsing
  // stops at the newline.
  window_ = std::strtoull(out.c_str() + 7, nullptr, 0);
}

bool Client::command(const std::string& line, Millis timeout) {
  process_->send(line);
  // The number tells this reply from earlier ones in the same output, and the newlines keep "ok 1"
  // from matching "ok 12". The count rises even when the wait times out, so the next command still
  // expects its own number.
  return process_->waitForStdout("\nok " + std::to_string(++commands_) + "\n", timeout);
}

std::vector<std::string> Client::lines(const std::string& prefix) const {
  std::vector<std::string> result;
  auto out = process_->stdoutText();
  size_t pos = 0;
  while (pos < out.size()) {
    auto end = out.find('\n', pos);
    if (end == std::string::npos) break;  // a line still being written
    auto line = out.substr(pos, end - pos);
    if (line.rfind(prefix, 0) == 0) result.push_back(line);
    pos = end + 1;
  }
  return result;
}

}  // namespace Kestil::Test

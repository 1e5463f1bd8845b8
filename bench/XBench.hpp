// What the whole-manager benchmarks share: a private Xvfb, the manager under
// test in a temporary home (optionally behind xtrace), quiet children and
// the processor time of a process.
#pragma once

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/support/ProcessTime.hpp"

namespace Kestil::Bench {

namespace fs = std::filesystem;

// The children still running, so that a failed bench leaves none behind.
inline std::vector<pid_t>& children() {
  static std::vector<pid_t> pids;
  return pids;
}

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  for (pid_t pid : children()) kill(pid, SIGTERM);
  std::exit(1);
}

// The children's chatter (Xvfb's display probing, xtrace's connection
// notes) would drown the figures.
inline void quiet() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, 2);
}

inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   bool quietOutput = false) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    quiet();
    if (quietOutput) dup2(2, 1);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  children().push_back(pid);
  return pid;
}

inline void forget(pid_t pid) { std::erase(children(), pid); }

inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  forget(pid);
}

// Runs argv to its end, its output discarded; its exit status.
inline int run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  int status = 0;
  const pid_t pid = spawn(argv, env, true);
  waitpid(pid, &status, 0);
  forget(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Server {
  pid_t pid = -1;
  std::string display;
  explicit Server(const std::string& screen = "1024x768x24") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) die("pipe failed");
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      quiet();
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", screen.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    children().push_back(pid);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) die("Xvfb did not start");
    display = ":" + number;
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { stop(pid); }
};

inline std::string freeDisplay() {
  for (int n = 200; n < 400; ++n)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + std::to_string(n);
  die("no free display number for xtrace");
}

// stateFile: the text of a state file the manager finds in its home, as
// after a restart.
struct Manager {
  pid_t pid = -1;
  fs::path home;
  Manager(const std::string& program, const std::string& display, const std::string& trace = {},
          std::vector<std::string> env = {}, const std::string& stateFile = {}) {
    char tmpl[] = "/tmp/kestil-bench-XXXXXX";
    if (!mkdtemp(tmpl)) die("mkdtemp failed");
    home = tmpl;
    if (!stateFile.empty()) std::ofstream(home / "kestil.state") << stateFile;
    for (const char* dir : {"KESTIL_DATA_DIR=", "KESTIL_CONFIG_DIR=", "KESTIL_CACHE_DIR="})
      env.push_back(dir + home.string());
    if (trace.empty()) {
      env.push_back("DISPLAY=" + display);
      pid = spawn({program}, env);
    } else {
      pid = spawn({"xtrace", "-n", "-d", display, "-D", freeDisplay(), "-o", trace, "--", program}, env);
    }
  }
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  ~Manager() {
    stop(pid);
    fs::remove_all(home);
  }
};

using Kestil::Test::cpuSeconds;

// How far a trace file has grown: the offset its next line will start at.
inline std::streamoff traceSize(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : std::streamoff(n);
}

struct Traffic {
  long requests = 0, replies = 0, roundTrips = 0;
};

inline Traffic operator-(const Traffic& a, const Traffic& b) {
  return {a.requests - b.requests, a.replies - b.replies, a.roundTrips - b.roundTrips};
}
inline Traffic operator/(const Traffic& a, long k) { return {a.requests / k, a.replies / k, a.roundTrips / k}; }

// Between two offsets: requests, replies, and the waits. The trace prints
// each reply as it comes, between requests the manager had already sent, so
// a wait is a reply to the latest request so far (nothing else was
// outstanding) followed by another request, or by the end.
inline Traffic countTrace(const std::string& path, std::streamoff from, std::streamoff to) {
  std::ifstream in(path);
  in.seekg(from);
  Traffic t;
  bool caughtUp = false;
  unsigned long latest = 0;  // the sequence number of the last request
  for (std::string line; in.tellg() < to && std::getline(in, line);) {
    // "000:<:0012: 20: Request(..." and "000:>:0012:32: Reply to ..."
    if (line.size() < 7 || line[3] != ':' || line[5] != ':') continue;
    unsigned long seq = 0;
    for (std::size_t i = 6; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i)
      seq = seq * 16 + static_cast<unsigned long>(std::stoi(std::string(1, line[i]), nullptr, 16));
    if (line[4] == '<' && line.find("Request(") != std::string::npos) {
      ++t.requests;
      if (caughtUp) ++t.roundTrips;
      caughtUp = false;
      latest = seq;
    }
    if (line[4] == '>' && line.find(": Reply to ") != std::string::npos) {
      ++t.replies;
      caughtUp = (seq & 0xffff) == (latest & 0xffff);  // replies carry 16 bits
    }
  }
  if (caughtUp) ++t.roundTrips;
  return t;
}

// A connection of the bench's own that hears the root's property changes.
inline Display* openWatching(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) die("cannot open " + display);
  XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
  return d;
}

// A bench's own connection, watching the root's properties.
class Watcher {
 public:
  explicit Watcher(const std::string& display) : d_(openWatching(display)), root_(DefaultRootWindow(d_)) {}
  ~Watcher() { XCloseDisplay(d_); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  // A client message about the root to the manager, data items in order.
  void sendToRoot(Atom type, const std::vector<long>& data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root_;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
    XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }

  // Seconds to place n new windows one by one: each is mapped once handled
  // says the manager is done with the one before. The windows go to out.
  template <class Handled>
  double placeOneByOne(int n, std::vector<Window>& out, Handled handled) {
    std::vector<Window> ws;
    for (int i = 0; i < n; ++i) {
      ws.push_back(XCreateSimpleWindow(d_, root_, 0, 0, 100, 100, 0, 0, 0));
      // A title of its own: a status line that shows the focused title
      // changes, and is written, on every new window.
      XStoreName(d_, ws.back(), ("window " + std::to_string(out.size() + ws.size())).c_str());
    }
    XSync(d_, False);
    const auto t0 = std::chrono::steady_clock::now();
    for (Window w : ws) {
      XMapWindow(d_, w);
      handled();
    }
    out.insert(out.end(), ws.begin(), ws.end());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

 protected:
  Display* d_;
  Window root_;
};

// XTEST through the library the server's clients already have at hand, so
// that the bench needs no development files beyond Xlib's.
class FakeKeys {
 public:
  FakeKeys() {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW);
    if (!lib) die("libXtst.so.6 is not installed");
    fake_ = reinterpret_cast<Fake>(dlsym(lib, "XTestFakeKeyEvent"));
    if (!fake_) die("libXtst.so.6 has no XTestFakeKeyEvent");
  }
  // mod+key pressed and released, sent at once.
  void chord(Display* d, KeySym mod, KeySym key) const {
    const unsigned m = XKeysymToKeycode(d, mod), k = XKeysymToKeycode(d, key);
    if (!m || !k) die("the server's keymap lacks a bench key");
    fake_(d, m, True, 0);
    fake_(d, k, True, 0);
    fake_(d, k, False, 0);
    fake_(d, m, False, 0);
    XFlush(d);
  }

 private:
  using Fake = int (*)(Display*, unsigned, Bool, unsigned long);
  Fake fake_ = nullptr;
};

// A one-item CARDINAL property of w.
inline std::optional<long> cardinalProperty(Display* d, Window w, Atom a) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::optional<long> v;
  if (XGetWindowProperty(d, w, a, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      data && items == 1)
    v = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return v;
}

// The directory of the running program: the build tree's.
inline fs::path here() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A program of the build tree, which must be there.
inline std::string builtProgram(const std::string& name) {
  const std::string path = (here() / name).string();
  if (!fs::exists(path)) die(path + " is not built");
  return path;
}

// The sizes named on the command line, or these.
template <class N>
std::vector<N> sizesFrom(int argc, char** argv, std::vector<N> fallback) {
  std::vector<N> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(N(std::strtoll(argv[i], nullptr, 10)));
  return sizes.empty() ? fallback : sizes;
}

}  // namespace Kestil::Bench

// Whole-manager figures on a private Xvfb: the time to place N new windows,
// the time of 100 workspace switches, and the X requests the manager sends
// per refresh, counted outside the manager by running its connection
// through xtrace. The manager is kestil-refresh-wm from the build tree.
//
//   WmBench [N ...]        (default 10 100 500)
//
// placed: until the manager has mapped the last of N windows mapped at
// once; idle: until it has also handled the events those refreshes caused;
// wm cpu: the manager's processor time meanwhile; switches: 100 workspace
// switches (to an empty workspace and back); requests and replies: per
// switch, seen by xtrace.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PrivateXvfb.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "WmBench: %s\n", what.c_str());
  std::exit(1);
}

// The children's chatter (Xvfb's display probing, xtrace's connection
// notes) would drown the figures.
void quiet() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, 2);
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    quiet();
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

struct Server : Kestil::Bench::PrivateXvfb {
  const std::string display = PrivateXvfb::display();
};

// The bench's own connection: the windows, the commands, the waiting.
class Bench {
 public:
  explicit Bench(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) die("cannot open " + display);
    root_ = DefaultRootWindow(d_);
    XSelectInput(d_, root_, PropertyChangeMask);
    ack_ = XInternAtom(d_, "_TEST_ACK", False);
    refreshes_ = XInternAtom(d_, "_TEST_REFRESHES", False);
    cmd_ = XInternAtom(d_, "_TEST_CMD", False);
  }
  ~Bench() { XCloseDisplay(d_); }

  void waitReady() {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!property(refreshes_)) {
      if (Clock::now() > end) die("the manager did not start");
      XEvent e;
      if (XPending(d_)) XNextEvent(d_, &e);
      else usleep(2000);
    }
  }

  void send(long command, long arg) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root_;
    e.xclient.message_type = cmd_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = command;
    e.xclient.data.l[1] = arg;
    XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }

  // Returns once the manager has handled everything sent before.
  void sync() {
    const long seq = ++seq_;
    send(4, seq);
    XFlush(d_);
    while (property(ack_) != seq) {
      XEvent e;
      XNextEvent(d_, &e);
    }
  }

  // Seconds until the manager has mapped every one of n new windows.
  double mapWindows(int n) {
    std::vector<Window> ws;
    for (int i = 0; i < n; ++i) {
      const Window w = XCreateSimpleWindow(d_, root_, 0, 0, 100, 100, 0, 0, 0);
      XSelectInput(d_, w, StructureNotifyMask);
      ws.push_back(w);
    }
    XSync(d_, False);
    const auto t0 = Clock::now();
    for (Window w : ws) XMapWindow(d_, w);
    XFlush(d_);
    for (int mapped = 0; mapped < n;) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == MapNotify) ++mapped;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }

  // Seconds for k switches, alternating between workspace 2 (empty) and 1.
  double switches(int k) {
    const auto t0 = Clock::now();
    for (int i = 0; i < k; ++i) send(5, i % 2 == 0 ? 1 : 0);
    sync();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }

 private:
  std::optional<long> property(Atom a) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::optional<long> v;
    if (XGetWindowProperty(d_, root_, a, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1)
      v = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return v;
  }

  Display* d_;
  Window root_;
  Atom ack_, refreshes_, cmd_;
  long seq_ = 0;
};

struct Counts {
  long requests = 0, replies = 0;
};

// Requests and replies in the trace from offset on.
Counts countTrace(const std::string& path, std::streamoff from) {
  std::ifstream in(path);
  in.seekg(from);
  Counts c;
  for (std::string line; std::getline(in, line);) {
    // "000:<:0012: 20: Request(..." and "000:>:0012:32: Reply to ..."
    if (line.size() < 7 || line[3] != ':' || line[5] != ':') continue;
    if (line[4] == '<' && line.find("Request(") != std::string::npos) ++c.requests;
    if (line[4] == '>' && line.find(": Reply to ") != std::string::npos) ++c.replies;
  }
  return c;
}

std::streamoff traceSize(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : std::streamoff(n);
}

std::string freeDisplay() {
  for (int n = 200; n < 400; ++n)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + std::to_string(n);
  die("no free display number for xtrace");
}

struct Manager {
  pid_t pid = -1;
  fs::path home;
  Manager(const std::string& program, const std::string& display, const std::string& trace = {}) {
    char tmpl[] = "/tmp/kestil-bench-XXXXXX";
    if (!mkdtemp(tmpl)) die("mkdtemp failed");
    home = tmpl;
    std::vector<std::string> env = {"KESTIL_DATA_DIR=" + home.string(), "KESTIL_CONFIG_DIR=" + home.string(),
                                    "KESTIL_CACHE_DIR=" + home.string()};
    if (trace.empty()) {
      env.push_back("DISPLAY=" + display);
      pid = spawn({program}, env);
    } else {
      pid = spawn({"xtrace", "-n", "-d", display, "-D", freeDisplay(), "-o", trace, "--", program}, env);
    }
  }
  ~Manager() {
    stop(pid);
    fs::remove_all(home);
  }
};

// User plus system CPU seconds a process has used so far.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

fs::path here() { return fs::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10, 100, 500};
  const std::string program = (here() / "kestil-refresh-wm").string();
  if (!fs::exists(program)) die(program + " is not built");
  constexpr int switchCount = 100, tracedSwitches = 10;

  std::printf("%5s %10s %9s %11s %14s %11s %12s %13s %12s\n", "N", "placed (s)", "idle (s)", "wm cpu (s)",
              "switches (s)", "wm cpu (s)", "switch (ms)", "requests/ref", "replies/ref");
  for (int n : sizes) {
    double place, idle, switching, placeCpu, switchCpu;
    {
      Server x;
      Manager wm(program, x.display);
      Bench b(x.display);
      b.waitReady();
      const double c0 = cpuSeconds(wm.pid);
      const auto t0 = Clock::now();
      place = b.mapWindows(n);
      b.sync();  // the events the refreshes caused are handled too
      idle = std::chrono::duration<double>(Clock::now() - t0).count();
      const double c1 = cpuSeconds(wm.pid);
      switching = b.switches(switchCount);
      placeCpu = c1 - c0;
      switchCpu = cpuSeconds(wm.pid) - c1;
    }
    Counts perRefresh;
    {
      Server x;
      const std::string trace = fs::temp_directory_path() / ("kestil-bench-trace-" + std::to_string(getpid()));
      Manager wm(program, x.display, trace);
      Bench b(x.display);
      b.waitReady();
      b.mapWindows(n);
      b.sync();
      const auto a = traceSize(trace);
      b.switches(tracedSwitches);  // includes one sync
      const auto m = traceSize(trace);
      b.sync();
      const Counts all = countTrace(trace, a), syncOnly = countTrace(trace, m);
      perRefresh.requests = (all.requests - 2 * syncOnly.requests) / tracedSwitches;
      perRefresh.replies = (all.replies - 2 * syncOnly.replies) / tracedSwitches;
      fs::remove(trace);
    }
    std::printf("%5d %10.3f %9.3f %11.3f %14.3f %11.3f %12.2f %13ld %12ld\n", n, place, idle, placeCpu, switching,
                switchCpu, 1000 * switching / switchCount, perRefresh.requests, perRefresh.replies);
    std::fflush(stdout);
  }
}

// Whole-manager figures on a private Xvfb, for kestil (the test manager's
// "refresh" setup from the build tree: equal columns) and for the reference manager
// (ReferenceWm: equal columns, no borders, nothing else), run in the same
// pass through the same client:
//
//   WmBench [-b PIXELS] [N ...]        (default 50 200 500 1000)
//
// kestil's borders are as wide as the reference's (none) unless -b says
// otherwise: the server's painting of one-pixel borders alone doubles its
// work as the columns move.
//
// placed: N windows mapped one by one, each once the manager has handled
// the one before, until the last is mapped and in its column; switches: 100 workspace
// switches (to an empty workspace and back); cpu: the manager's and the X
// server's processor time over both; requests and replies per refresh for
// one new window, a switch and a focus change, counted outside the manager
// by running its connection through xtrace; resident memory idle, with the
// N windows placed, after the switches (all 100 are queued at once, so the
// notifications of each wait behind the rest: a burst), after the windows
// are closed again, and the highest it reached.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "XBench.hpp"

namespace {

using namespace Kestil::Bench;
using Clock = std::chrono::steady_clock;

// The bench's own connection: the windows, the commands, the waiting.
class Bench : public Watcher {
 public:
  explicit Bench(const std::string& display)
      : Watcher(display),
        ack_(atom("_KESTIL_TEST_ACK")),
        refreshes_(atom("_KESTIL_TEST_REFRESHES")),
        cmd_(atom("_KESTIL_TEST_CMD")) {}

  void waitReady() {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!property(refreshes_)) {
      if (Clock::now() > end) die("the manager did not start");
      XEvent e;
      if (XPending(d_)) XNextEvent(d_, &e);
      else usleep(2000);
    }
  }

  void send(long command, long arg) { sendToRoot(cmd_, {command, arg}); }

  // Returns once the manager has handled everything sent before.
  void sync() {
    const long seq = ++seq_;
    send(9, seq);
    XFlush(d_);
    while (property(ack_) != seq) {
      XEvent e;
      XNextEvent(d_, &e);
    }
  }

  // Seconds to place n new windows one by one.
  double placeWindows(int n) {
    return placeOneByOne(n, windows_, [this] { sync(); });
  }

  // Seconds for k switches, alternating between workspace 2 (empty) and 1.
  double switches(int k) {
    const auto t0 = Clock::now();
    for (int i = 0; i < k; ++i) send(5, i % 2 == 0 ? 1 : 0);
    sync();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }

  void focus(std::size_t i) {
    send(8, long(windows_.at(i)));
    sync();
  }

  void closeAll() {
    for (Window w : windows_) XDestroyWindow(d_, w);
    windows_.clear();
    sync();
  }

 private:
  std::optional<long> property(Atom a) { return cardinalProperty(d_, root_, a); }

  Atom ack_, refreshes_, cmd_;
  long seq_ = 0;
  std::vector<Window> windows_;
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

// Resident memory in MB: now (VmRSS) or the highest so far (VmHWM).
double residentMB(pid_t pid, const std::string& field = "VmRSS:") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024;
  return 0;
}

struct Figures {
  double place = 0, switching = 0, wmCpu = 0, xCpu = 0;
  double rssIdle = 0, rssFull = 0, rssSwitched = 0, rssAfter = 0, rssPeak = 0;
  Counts fresh, change, focus;
};

Counts operator-(Counts a, Counts b) { return {a.requests - b.requests, a.replies - b.replies}; }

// One manager's figures with n windows.
Figures measure(const std::string& program, int n, const std::vector<std::string>& env) {
  constexpr int switchCount = 100;
  Figures f;
  {
    Server x;
    Manager wm(program, x.display, {}, env);
    Bench b(x.display);
    b.waitReady();
    // Memory is read once the manager has been idle between two commands.
    const auto settled = [&] {
      b.sync();
      b.sync();
      return residentMB(wm.pid);
    };
    f.rssIdle = settled();
    const double c0 = cpuSeconds(wm.pid), s0 = cpuSeconds(x.pid);
    f.place = b.placeWindows(n);
    f.rssFull = settled();
    f.switching = b.switches(switchCount);
    f.wmCpu = cpuSeconds(wm.pid) - c0;
    f.xCpu = cpuSeconds(x.pid) - s0;
    f.rssSwitched = settled();
    b.closeAll();
    f.rssAfter = settled();
    f.rssPeak = residentMB(wm.pid, "VmHWM:");
  }
  {
    Server x;
    const std::string trace = fs::temp_directory_path() / ("kestil-bench-trace-" + std::to_string(getpid()));
    Manager wm(program, x.display, trace, env);
    Bench b(x.display);
    b.waitReady();
    b.placeWindows(n);
    // Each step is followed by one acknowledgement; a bare one is taken off.
    const auto t0 = traceSize(trace);
    b.sync();
    const auto t1 = traceSize(trace);
    b.placeWindows(1);
    const auto t2 = traceSize(trace);
    b.switches(2);
    const auto t3 = traceSize(trace);
    b.focus(1);
    const auto t4 = traceSize(trace);
    b.sync();
    const auto segment = [&](std::streamoff from, std::streamoff to) {
      Counts c = countTrace(trace, from);
      return c - countTrace(trace, to);
    };
    const Counts ack = segment(t0, t1);
    f.fresh = segment(t1, t2) - ack;
    const Counts two = segment(t2, t3) - ack;
    f.change = {two.requests / 2, two.replies / 2};
    f.focus = segment(t3, t4) - ack;
    fs::remove(trace);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::string border = "0";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-b" && i + 1 < argc) border = argv[++i];
    else sizes.push_back(std::atoi(argv[i]));
  }
  const std::vector<std::string> kestilEnv{"KESTIL_TEST_BORDER=" + border, "KESTIL_TEST_SETUP=refresh"};
  if (sizes.empty()) sizes = {50, 200, 500, 1000};
  const std::string kestil = (here() / "kestil-test-wm").string(), reference = (here() / "ReferenceWm").string();
  for (const auto& p : {kestil, reference})
    if (!fs::exists(p)) die(p + " is not built");

  std::printf("kestil's borders: %s pixels; the reference's: 0\n", border.c_str());
  std::printf("%-9s %5s %10s %9s %9s %9s %18s %18s %18s %20s\n", "manager", "N", "placed(s)", "100 sw(s)",
              "wm cpu", "X cpu", "new win req/rep", "switch req/rep", "focus req/rep",
              "RSS MB idle/N/sw/closed/peak");
  for (int n : sizes) {
    const Figures r = measure(reference, n, {}), k = measure(kestil, n, kestilEnv);
    const auto row = [n](const char* name, const Figures& f) {
      std::printf("%-9s %5d %10.3f %9.3f %9.3f %9.3f %12ld/%-5ld %12ld/%-5ld %12ld/%-5ld %6.1f/%.1f/%.1f/%.1f/%.1f\n",
                  name, n, f.place, f.switching, f.wmCpu, f.xCpu, f.fresh.requests, f.fresh.replies,
                  f.change.requests, f.change.replies, f.focus.requests, f.focus.replies, f.rssIdle, f.rssFull,
                  f.rssSwitched, f.rssAfter, f.rssPeak);
    };
    row("reference", r);
    row("kestil", k);
    std::printf("%-9s %5d %10.2f %9.2f %9.2f %9.2f\n", "ratio", n, k.place / r.place, k.switching / r.switching,
                k.wmCpu / std::max(r.wmCpu, 0.001), k.xCpu / std::max(r.xCpu, 0.001));
    std::fflush(stdout);
  }
}

// Whole-program figures of the stock configuration: the built kestil on a
// private Xvfb with a private session bus, as a user runs it.
//
//   StockBench [--stock PROGRAM] [N ...]        (default 10 100 1000)
//
// PROGRAM: another build tree's stock program, for comparing builds.
// placed: N windows mapped one by one, each once the refresh for the one
// before has ended (its _KESTIL_LOG write, the refresh's last step); 100
// switches: _NET_CURRENT_DESKTOP requests to an empty workspace and back,
// each waited for; requests, replies and round trips of the manager's X
// connection per refresh (one new window, one switch), counted outside it
// through xtrace; Update signals per refresh over the switches, counted by
// dbus-monitor on the bus; the same traffic per directional focus key
// (mod4+h and mod4+l in turn, sent through XTEST) with the N+1 windows shown.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "StockRun.hpp"
#include "XBench.hpp"
#include "support/Bus.hpp"
#include "support/Files.hpp"
#include "support/Runner.hpp"

namespace {

using namespace Kestil::Bench;
namespace T = Kestil::Test;
using Clock = std::chrono::steady_clock;

// The bench's own connection: the windows, the requests, the waiting.
class Desk : public Watcher {
 public:
  explicit Desk(const std::string& display)
      : Watcher(display),
        log_(atom("_KESTIL_LOG")),
        clients_(atom("_NET_CLIENT_LIST")),
        desktop_(atom("_NET_CURRENT_DESKTOP")) {
    // Out of every window's way: no crossing event moves the focus.
    XWarpPointer(d_, None, root_, 0, 0, 0, 0, 1020, 764);
    XFlush(d_);
  }

  void waitReady() {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!hasLog()) {
      if (Clock::now() > end) die("the manager did not start");
      next(end);
    }
    // Whatever the start-up still does ends before the first figure.
    view(1);
    view(0);
  }

  // Refreshes seen so far: each ends with one _KESTIL_LOG write.
  long refreshes() const { return refreshes_; }

  // Seconds to place n new windows one by one.
  double placeWindows(int n) {
    return placeOneByOne(n, windows_, [this] { refreshAfter(clients_); });
  }

  // Seconds for k switches, alternating between workspace 2 (empty) and 1.
  double switches(int k) {
    const auto t0 = Clock::now();
    for (int i = 0; i < k; ++i) view(i % 2 == 0 ? 1 : 0);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }

  void view(long desktop) {
    sendToRoot(desktop_, {desktop});
    refreshAfter(desktop_);
  }

  void key(const FakeKeys& keys, KeySym mod, KeySym sym) { keys.chord(d_, mod, sym); }

 private:
  bool hasLog() {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, root_, log_, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
    if (data) XFree(data);
    return type != None;
  }

  // One event, or none once the deadline has passed.
  void next(Clock::time_point end) {
    XFlush(d_);
    if (!XPending(d_)) {
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || poll(&p, 1, int(std::min<long long>(left, 100))) <= 0) return;
    }
    XEvent e;
    XNextEvent(d_, &e);
    if (e.type == PropertyNotify && e.xproperty.atom == log_) ++refreshes_;
    if (e.type == PropertyNotify) last_ = e.xproperty.atom;
  }

  // Returns once the refresh that writes marker has ended.
  void refreshAfter(Atom marker) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    bool marked = false;
    for (;;) {
      last_ = None;
      next(end);
      if (Clock::now() > end) die("no refresh came");
      if (last_ == marker) marked = true;
      if (marked && last_ == log_) return;
    }
  }

  Atom log_, clients_, desktop_, last_ = None;
  long refreshes_ = 0;
  std::vector<Window> windows_;
};

// The trace's length once xtrace has written what came so far.
std::streamoff settledTraceSize(const std::string& path) {
  std::streamoff size = traceSize(path);
  for (;;) {
    usleep(50000);
    const std::streamoff now = traceSize(path);
    if (now == size) return size;
    size = now;
  }
}

struct Figures {
  double place = 0, switching = 0, updatesPerRefresh = 0;
  long refreshes = 0, updates = 0;
  Traffic fresh, change, navigation;
};

Figures measure(int n, const fs::path& built) {
  constexpr int switchCount = 100;
  Figures f;
  {
    Server x;
    Stock stock(built);
    T::Process monitor("/usr/bin/dbus-monitor",
                       {.args = {"--address", stock.bus.address(), "type='signal',member='Update'"}});
    if (!monitor.waitForStdout("NameAcquired")) die("dbus-monitor did not start");
    Manager wm(stock.program, x.display, {}, stock.env());
    Desk desk(x.display);
    desk.waitReady();
    f.place = desk.placeWindows(n);
    // A visit to workspace 3 sends a line no other step sends: the Updates
    // between two such lines belong to the steps between the two visits.
    const std::string visit = "   string \"1 [3] : Spacing BSP\"\n";
    const auto mark = [&](std::size_t from) {
      desk.view(2);
      desk.view(0);
      std::size_t at = std::string::npos;
      if (!T::waitUntil([&] { return (at = monitor.stdoutText().find(visit, from)) != std::string::npos; },
                        std::chrono::seconds(30)))
        die("the Update signals stopped");
      return at;
    };
    const std::size_t from = mark(0) + visit.size();
    const long r0 = desk.refreshes();
    f.switching = desk.switches(switchCount);
    // The phase's refreshes, and the two on either side: back to workspace
    // 1 after the first visit, the second visit.
    f.refreshes = desk.refreshes() - r0 + 2;
    const std::size_t to = mark(from);
    f.updates = long(T::count(monitor.stdoutText().substr(from, to - from), "member=Update"));
    f.updatesPerRefresh = double(f.updates) / double(f.refreshes);
  }
  {
    Server x;
    Stock stock(built);
    const std::string trace = fs::temp_directory_path() / ("kestil-stock-trace-" + std::to_string(getpid()));
    Manager wm(stock.program, x.display, trace, stock.env());
    Desk desk(x.display);
    desk.waitReady();
    desk.placeWindows(n);
    // A refresh's last requests may follow its last property write; they
    // count towards the next one, as much as the one before gives this one.
    desk.view(1);
    desk.view(0);
    const auto t0 = settledTraceSize(trace);
    desk.placeWindows(1);
    const auto t1 = settledTraceSize(trace);
    constexpr int rounds = 10;
    desk.switches(2 * rounds);
    const auto t2 = settledTraceSize(trace);
    const FakeKeys keys;
    constexpr int presses = 10;
    for (int i = 0; i < presses; ++i) {
      desk.key(keys, XK_Super_L, i % 2 == 0 ? XK_h : XK_l);
      settledTraceSize(trace);
    }
    const auto t3 = settledTraceSize(trace);
    f.fresh = countTrace(trace, t0, t1);
    f.change = countTrace(trace, t1, t2) / (2 * rounds);
    f.navigation = countTrace(trace, t2, t3) / presses;
    fs::remove(trace);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path built = here() / "kestil";
  if (argc > 2 && std::string(argv[1]) == "--stock") {
    built = argv[2];
    argc -= 2;
    argv += 2;
  }
  const std::vector<int> sizes = sizesFrom<int>(argc, argv, {10, 100, 1000});
  if (!fs::exists(built)) die(built.string() + " is not built");
  std::printf("%5s %10s %10s %24s %24s %24s %22s\n", "N", "placed(s)", "100 sw(s)", "new win req/rep/waits",
              "switch req/rep/waits", "nav key req/rep/waits", "Update/refresh");
  for (int n : sizes) {
    const Figures f = measure(n, built);
    std::printf("%5d %10.3f %10.3f %12ld/%ld/%-6ld %12ld/%ld/%-6ld %12ld/%ld/%-6ld %10ld/%ld = %.2f\n", n, f.place,
                f.switching, f.fresh.requests, f.fresh.replies, f.fresh.roundTrips, f.change.requests,
                f.change.replies, f.change.roundTrips, f.navigation.requests, f.navigation.replies,
                f.navigation.roundTrips, f.updates, f.refreshes, f.updatesPerRefresh);
    std::fflush(stdout);
  }
}

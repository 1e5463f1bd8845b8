// Directional navigation figures. Whole manager: the time of one windowGo
// (its window reads, the strategy and the refresh it ends with) with N
// floating windows spread over two heads of one Xvfb, the manager being
// the test manager's "scratch" setup from the build tree. Pure: each strategy over N
// candidates.
//
//   NavBench [N ...]        (default 100 250 500 1000)
//
// windowGo: 40 presses of mod4+l sent at once by xdotool, until the last
// refresh; per press. refresh: the same for mod4+x, a refresh alone, which
// windowGo ends with. wm cpu: the manager's processor time per press.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Kestil/Actions/Navigation2D.hpp"
#include "XBench.hpp"

namespace {

using namespace Kestil::Bench;
namespace Nav = Kestil::Actions::Navigation2D;
using Clock = std::chrono::steady_clock;

class Client {
 public:
  explicit Client(const std::string& display) : d_(openWatching(display)), root_(DefaultRootWindow(d_)) {
    refreshes_ = XInternAtom(d_, "_KESTIL_TEST_REFRESHES", False);
    ready_ = XInternAtom(d_, "_KESTIL_TEST_READY", False);
  }
  ~Client() { XCloseDisplay(d_); }

  void waitFor(Atom a, long atLeast) {
    const auto end = Clock::now() + std::chrono::seconds(900);
    while (property(a).value_or(-1) < atLeast) {
      if (Clock::now() > end) die("the manager did not answer");
      XEvent e;
      if (XPending(d_)) XNextEvent(d_, &e);
      else usleep(500);
    }
  }
  void waitReady() { waitFor(ready_, 0); }
  long refreshes() { return property(refreshes_).value_or(0); }
  void waitRefreshes(long n) { waitFor(refreshes_, n); }

  // n floating windows (class Floaty, title tl); until all are managed.
  void addWindows(int n) {
    const long before = refreshes();
    for (int i = 0; i < n; ++i) {
      const Window w = XCreateSimpleWindow(d_, root_, 0, 0, 100, 100, 0, 0, 0);
      XClassHint hint{const_cast<char*>("floaty"), const_cast<char*>("Floaty")};
      XSetClassHint(d_, w, &hint);
      XStoreName(d_, w, "tl");
      XMapWindow(d_, w);
    }
    XFlush(d_);
    waitRefreshes(before + n);
  }

 private:
  std::optional<long> property(Atom a) { return cardinalProperty(d_, root_, a); }

  Display* d_;
  Window root_;
  Atom refreshes_, ready_;
};

struct GoFigures {
  double perPress, cpuPerPress, refreshPerPress, refreshCpuPerPress;
};

GoFigures timeWindowGo(const std::string& program, int n) {
  Server x("3200x1080x24");
  // Two heads side by side: 1920x1080 and 1280x1024.
  if (run({"xrandr", "-d", x.display, "--setmonitor", "h0", "1920/508x1080/286+0+0", "screen"}) != 0 ||
      run({"xrandr", "-d", x.display, "--setmonitor", "h1", "1280/339x1024/271+1920+0", "none"}) != 0)
    die("xrandr --setmonitor failed");
  Manager wm(program, x.display);
  Client c(x.display);
  c.waitReady();
  c.addWindows(n / 2);  // on the left head
  long before = c.refreshes();
  run({"xdotool", "key", "super+2"}, {"DISPLAY=" + x.display});  // the windows go right
  c.waitRefreshes(before + 1);
  c.addWindows(n - n / 2);
  constexpr int presses = 40;
  // Seconds and manager cpu per press of the key.
  const auto timeKey = [&](const char* key) {
    const long first = c.refreshes();
    const double cpu0 = cpuSeconds(wm.pid);
    const auto t0 = Clock::now();
    run({"xdotool", "key", "--delay", "0", "--repeat", std::to_string(presses), key}, {"DISPLAY=" + x.display});
    c.waitRefreshes(first + presses);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return std::pair{wall / presses, (cpuSeconds(wm.pid) - cpu0) / presses};
  };
  const auto go = timeKey("super+l");
  const auto refresh = timeKey("super+x");
  return {go.first, go.second, refresh.first, refresh.second};
}

// Seconds per call of choose over n random candidates.
double timeStrategy(const Nav::Chooser& choose, int n) {
  std::mt19937 rng(n);
  std::uniform_int_distribution<int> pos(-4000, 4000);
  std::uniform_int_distribution<unsigned> size(50, 800);
  std::vector<Nav::Entry> es;
  for (int i = 0; i < n; ++i) es.push_back({{pos(rng), pos(rng), size(rng), size(rng)}, i == 0});
  const Nav::Rectangle current = es[0].rect;
  const auto dirs = Kestil::Util::Types::allDirection2D();
  int rounds = 0;
  std::size_t sink = 0;
  const auto t0 = Clock::now();
  double elapsed = 0;
  do {
    for (auto d : dirs) sink += choose(d, current, es).value_or(0);
    rounds += static_cast<int>(dirs.size());
    elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  } while (elapsed < 0.2);
  if (sink == static_cast<std::size_t>(-1)) std::puts("");
  return elapsed / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = sizesFrom<int>(argc, argv, {100, 250, 500, 1000});
  const std::string program = builtProgram("kestil-test-wm");
  setenv("KESTIL_TEST_SETUP", "scratch", 1);

  const auto side = [](Nav::Direction2D d, const Nav::Rectangle& c, const std::vector<Nav::Entry>& es) {
    return Nav::sideIndex(1, d, c, es);
  };
  std::printf("%5s %14s %12s %13s %12s %10s %12s %10s\n", "N", "windowGo (ms)", "wm cpu (ms)", "refresh (ms)",
              "wm cpu (ms)", "line (us)", "center (us)", "side (us)");
  for (int n : sizes) {
    const GoFigures go = timeWindowGo(program, n);
    std::printf("%5d %14.3f %12.3f %13.3f %12.3f %10.2f %12.2f %10.2f\n", n, 1000 * go.perPress,
                1000 * go.cpuPerPress, 1000 * go.refreshPerPress, 1000 * go.refreshCpuPerPress,
                1e6 * timeStrategy(Nav::lineIndex, n), 1e6 * timeStrategy(Nav::centerIndex, n),
                1e6 * timeStrategy(side, n));
    std::fflush(stdout);
  }
}

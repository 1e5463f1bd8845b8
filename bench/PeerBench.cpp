// kestil beside a peer manager, measured from outside by one client on a
// fresh 1280x800 Xvfb per run, with keys sent through XTEST as a user types
// them:
//
//   PeerBench [-r REPETITIONS] [-m] [--map] [--stock PROGRAM ...]   (default 5)
//
// Rows: dwm (when it is on PATH; bench/deps.sh installs it), kestil's bench
// configuration (kestil-test-wm's refresh setup: equal columns, keys mod+1..4) and the
// stock program (config/Main.cpp). Columns:
//   map N       N windows mapped at once, until every one is mapped and has
//               been configured by the manager;
//   100 sw, N   N windows mapped, then 100 switches by key to an empty
//               workspace and back, each until every window is hidden (or
//               shown again);
//   key         20 windows on a workspace: from the key press that shows it
//               to the first of them shown (median and 99th percentile of
//               every press of every repetition).
// A window counts as shown while it is mapped and on the screen: a manager
// may hide a window by moving it off the screen instead of unmapping it.
// The repetitions interleave the managers; each figure is the median of
// its repetitions, in milliseconds.
// -m adds each manager's resident memory in MB (medians) with 500 windows
// mapped at once: idle after the map, idle after 100 switches, and the
// highest it reached.
// --stock PROGRAM (repeated) gives the rows instead: stock programs of
// several build trees, compared in one interleaved run. --map measures
// only the map of 200, with the processor time the manager spent on it.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "StockRun.hpp"
#include "XBench.hpp"

namespace {

using namespace Kestil::Bench;
using Clock = std::chrono::steady_clock;

constexpr int screenWidth = 1280, screenHeight = 800;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The bench's client: its windows and what the manager did to them.
class Client {
 public:
  Client(const std::string& display, const FakeKeys& keys, KeySym mod)
      : d_(XOpenDisplay(display.c_str())), keys_(keys), mod_(mod) {
    if (!d_) die("cannot open " + display);
    root_ = DefaultRootWindow(d_);
    // Out of every window's way: no crossing event moves the focus.
    XWarpPointer(d_, None, root_, 0, 0, 0, 0, screenWidth - 2, screenHeight - 2);
    XSync(d_, False);
  }
  ~Client() { XCloseDisplay(d_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Until the root has the property the manager writes once it is running.
  void waitFor(const char* property) {
    const Atom a = XInternAtom(d_, property, False);
    const auto end = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      Atom type = None;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(d_, root_, a, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
      if (data) XFree(data);
      if (type != None) return;
      if (Clock::now() > end) die(std::string("the manager did not write ") + property);
      usleep(5000);
    }
  }

  // Milliseconds to map n new windows at once until all are placed.
  double mapAll(int n) {
    std::vector<Window> fresh;
    XSetWindowAttributes a{};
    a.event_mask = StructureNotifyMask;
    for (int i = 0; i < n; ++i) {
      const Window w = XCreateWindow(d_, root_, 0, 0, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWEventMask, &a);
      fresh.push_back(w);
      seen_[w] = {};
    }
    XSync(d_, False);
    const auto t0 = Clock::now();
    for (Window w : fresh) XMapWindow(d_, w);
    XFlush(d_);
    waitUntil([&] {
      return std::all_of(fresh.begin(), fresh.end(), [&](Window w) { return seen_[w].mapped && seen_[w].configured; });
    });
    return msSince(t0);
  }

  // Workspace 1 (index) by mod+1, 2 by mod+2, ...
  void view(int workspace) { keys_.chord(d_, mod_, XK_1 + workspace); }

  bool allShown() const { return std::all_of(seen_.begin(), seen_.end(), [](auto& s) { return s.second.shown(); }); }
  bool noneShown() const { return std::none_of(seen_.begin(), seen_.end(), [](auto& s) { return s.second.shown(); }); }
  bool anyShown() const { return !noneShown(); }

  // Milliseconds for k switches, alternating between workspace 2 (empty) and 1.
  double switches(int k) {
    const auto t0 = Clock::now();
    for (int i = 0; i < k; ++i) {
      const bool away = i % 2 == 0;
      view(away ? 1 : 0);
      waitUntil([&] { return away ? noneShown() : allShown(); });
    }
    return msSince(t0);
  }

  // Milliseconds from the key that shows workspace 1 to its first window
  // shown, once for each of k presses.
  std::vector<double> firstShown(int k) {
    std::vector<double> out;
    for (int i = 0; i < k; ++i) {
      view(1);
      waitUntil([&] { return noneShown(); });
      const auto t0 = Clock::now();
      view(0);
      waitUntil([&] { return anyShown(); });
      out.push_back(msSince(t0));
      waitUntil([&] { return allShown(); });
    }
    return out;
  }

 private:
  struct Seen {
    bool mapped = false, configured = false;
    int x = 0, y = 0, width = 100, height = 100;
    bool shown() const {
      return mapped && x < screenWidth && y < screenHeight && x + width > 0 && y + height > 0;
    }
  };

  void handle(const XEvent& e) {
    switch (e.type) {
      case MapNotify:
        if (auto it = seen_.find(e.xmap.window); it != seen_.end()) it->second.mapped = true;
        break;
      case UnmapNotify:
        if (auto it = seen_.find(e.xunmap.window); it != seen_.end()) it->second.mapped = false;
        break;
      case ConfigureNotify:
        if (auto it = seen_.find(e.xconfigure.window); it != seen_.end()) {
          const XConfigureEvent& c = e.xconfigure;
          it->second.configured = true;
          it->second.x = c.x;
          it->second.y = c.y;
          it->second.width = c.width + 2 * c.border_width;
          it->second.height = c.height + 2 * c.border_width;
        }
        break;
    }
  }

  void waitUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    XFlush(d_);
    while (!done()) {
      if (!XPending(d_)) {
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        if (Clock::now() > end) die("the manager stopped answering");
        poll(&p, 1, 100);
        if (!XPending(d_)) continue;
      }
      XEvent e;
      XNextEvent(d_, &e);
      handle(e);
    }
  }

  Display* d_;
  Window root_;
  const FakeKeys& keys_;
  KeySym mod_;
  std::map<Window, Seen> seen_;
};

// A started manager: kept running while `keep` lives.
struct Running {
  std::shared_ptr<void> keep;
  pid_t pid;
};

struct Peer {
  std::string name;
  KeySym mod;
  const char* ready;  // a root property the manager writes once running
  std::function<Running(const std::string& display)> start;
};

Running running(std::shared_ptr<Manager> wm) { return {wm, wm->pid}; }

Peer stockPeer(const std::string& name, const fs::path& built) {
  return {name, XK_Super_L, "_KESTIL_LOG", [built](const std::string& display) {
            auto stock = std::make_shared<Stock>(built);
            auto wm = std::make_shared<Manager>(stock->program, display, std::string{}, stock->env());
            return Running{std::shared_ptr<void>(new std::pair(stock, wm)), wm->pid};
          }};
}

std::vector<Peer> peers() {
  std::vector<Peer> out;
  if (run({"sh", "-c", "command -v dwm"}) == 0)
    out.push_back({"dwm", XK_Alt_L, "_NET_SUPPORTING_WM_CHECK",
                   [](const std::string& display) { return running(std::make_shared<Manager>("dwm", display)); }});
  const std::string columns = builtProgram("kestil-test-wm");
  out.push_back({"kestil, bench config", XK_Super_L, "_KESTIL_TEST_REFRESHES", [columns](const std::string& display) {
                   return running(std::make_shared<Manager>(
                       columns, display, std::string{},
                       std::vector<std::string>{"KESTIL_TEST_SETUP=refresh", "KESTIL_TEST_VIEW_KEYS=1"}));
                 }});
  out.push_back(stockPeer("kestil, stock", builtProgram("kestil")));
  return out;
}

// One run: a fresh server and manager, the client's step on them (and on
// the manager's process id).
template <class Step>
auto onFresh(const Peer& p, const FakeKeys& keys, Step step) {
  Server x(std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24");
  const Running wm = p.start(x.display);
  Client c(x.display, keys, p.mod);
  c.waitFor(p.ready);
  if constexpr (std::is_invocable_v<Step, Client&, pid_t>) return step(c, wm.pid);
  else return step(c);
}

// A field of /proc/PID/status in MB: VmRSS now, VmHWM the highest so far.
double residentMB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024;
  return 0;
}

// Resident memory once the manager has stopped changing it: whatever it
// gives back after a burst counts.
double settledMB(pid_t pid) {
  double last = -1;
  for (int i = 0; i < 50; ++i) {
    usleep(100000);
    const double now = residentMB(pid, "VmRSS:");
    if (now == last) return now;
    last = now;
  }
  return last;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double percentile99(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

struct Samples {
  std::vector<double> map200, map500, switch50, switch200, key, rssMapped, rssSwitched, rssPeak, mapCpu;
};

// Processor seconds once the process has stopped using any: what it does
// after the last window is placed counts.
double settledCpu(pid_t pid) {
  double last = -1;
  for (int i = 0; i < 50; ++i) {
    const double now = cpuSeconds(pid);
    if (now == last) return now;
    last = now;
    usleep(100000);
  }
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 5;
  bool memory = false, mapOnly = false;
  std::vector<Peer> ps;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-r" && i + 1 < argc) repetitions = std::max(1, std::atoi(argv[++i]));
    else if (std::string(argv[i]) == "-m") memory = true;
    else if (std::string(argv[i]) == "--map") mapOnly = true;
    else if (std::string(argv[i]) == "--stock" && i + 1 < argc) ps.push_back(stockPeer(argv[i + 1], argv[i + 1])), ++i;
    else
      die(std::string("unknown argument ") + argv[i] +
          " (usage: PeerBench [-r REPETITIONS] [-m] [--map] [--stock PROGRAM ...])");
  }
  constexpr int switchCount = 100, keyWindows = 20, keyPresses = 40;
  const FakeKeys keys;
  if (ps.empty()) ps = peers();
  if (ps.front().name != "dwm" && ps.back().name == "kestil, stock")
    std::printf("dwm is not installed (bench/deps.sh installs it): no dwm row\n");
  std::vector<Samples> s(ps.size());
  for (int r = 0; r < repetitions; ++r) {
    for (std::size_t i = 0; i < ps.size(); ++i) {
      const Peer& p = ps[i];
      if (mapOnly) {
        onFresh(p, keys, [&](Client& c, pid_t pid) {
          const double cpu = settledCpu(pid);
          s[i].map200.push_back(c.mapAll(200));
          s[i].mapCpu.push_back(settledCpu(pid) - cpu);
          return 0;
        });
        continue;
      }
      s[i].map200.push_back(onFresh(p, keys, [](Client& c) { return c.mapAll(200); }));
      s[i].map500.push_back(onFresh(p, keys, [](Client& c) { return c.mapAll(500); }));
      for (auto [n, out] : {std::pair{50, &s[i].switch50}, std::pair{200, &s[i].switch200}})
        out->push_back(onFresh(p, keys, [n](Client& c) {
          c.mapAll(n);
          return c.switches(switchCount);
        }));
      const auto presses = onFresh(p, keys, [](Client& c) {
        c.mapAll(keyWindows);
        return c.firstShown(keyPresses);
      });
      s[i].key.insert(s[i].key.end(), presses.begin(), presses.end());
      if (memory)
        onFresh(p, keys, [&](Client& c, pid_t pid) {
          c.mapAll(500);
          s[i].rssMapped.push_back(settledMB(pid));
          c.switches(switchCount);
          s[i].rssSwitched.push_back(settledMB(pid));
          s[i].rssPeak.push_back(residentMB(pid, "VmHWM:"));
          return 0;
        });
    }
    std::fprintf(stderr, "repetition %d of %d done\n", r + 1, repetitions);
  }
  if (mapOnly) {
    std::printf("medians of %d repetitions: map 200 (ms), the manager's processor time for it (s)\n", repetitions);
    for (std::size_t i = 0; i < ps.size(); ++i)
      std::printf("%-40s %9.0f %9.3f\n", ps[i].name.c_str(), median(s[i].map200), median(s[i].mapCpu));
    return 0;
  }
  std::printf("medians of %d repetitions, ms; key: %d presses each, median / p99\n", repetitions, keyPresses);
  std::printf("%-22s %9s %9s %16s %17s %22s\n", "", "map 200", "map 500", "100 sw, 50 win", "100 sw, 200 win",
              "key to first shown");
  for (std::size_t i = 0; i < ps.size(); ++i)
    std::printf("%-22s %9.0f %9.0f %16.0f %17.0f %13.2f / %.2f\n", ps[i].name.c_str(), median(s[i].map200),
                median(s[i].map500), median(s[i].switch50), median(s[i].switch200), median(s[i].key),
                percentile99(s[i].key));
  if (!memory) return 0;
  std::printf("\nresident MB, 500 windows mapped at once: idle / after 100 switches / peak\n");
  for (std::size_t i = 0; i < ps.size(); ++i)
    std::printf("%-22s %6.1f / %.1f / %.1f\n", ps[i].name.c_str(), median(s[i].rssMapped),
                median(s[i].rssSwitched), median(s[i].rssPeak));
}

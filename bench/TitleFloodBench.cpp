// A burst of title changes against the stock configuration: the built kestil
// on a private Xvfb and bus, N windows placed, then 3000 WM_NAME changes of
// one window sent at once, followed by a key. Printed per N and per window
// (the focused one, whose title is in the status line, and one behind it,
// whose title is not): the manager's CPU seconds for the burst and the key,
// the delay of that key (super+2 until _NET_CURRENT_DESKTOP says 1), and
// the _KESTIL_LOG writes and the bus's Update signals the burst caused.
// "no burst" is the key alone; "both names" is the focused window's 1500
// titles, each written as WM_NAME and then _NET_WM_NAME, as toolkits do.
//
//   TitleFloodBench [N ...]        (default 10 100)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "XBench.hpp"
#include "support/Bus.hpp"
#include "support/Files.hpp"
#include "support/Runner.hpp"

namespace {

using namespace Kestil::Bench;
namespace T = Kestil::Test;
using Clock = std::chrono::steady_clock;

constexpr int burst = 3000;

// The status signals on the bus, as dbus-monitor shows them.
class Signals {
 public:
  explicit Signals(const std::string& address)
      : monitor_("/usr/bin/dbus-monitor", {.args = {"--address", address, "type='signal',member='Update'"}}) {
    if (!monitor_.waitForStdout("NameAcquired")) die("dbus-monitor did not start");
  }
  std::size_t mark() const { return monitor_.stdoutText().size(); }
  // Those after the mark, up to the first that shows workspace 2 current
  // (the key's refresh), that one left out.
  long before2(std::size_t from) const {
    const std::string shown = "   string \"1 [2]";
    std::string text;
    if (!T::waitUntil([&] { return (text = monitor_.stdoutText().substr(from)).find(shown) != std::string::npos; },
                      std::chrono::seconds(60)))
      die("the bus did not show the key");
    text.resize(text.find(shown));
    return long(T::count(text, "member=Update")) - 1;
  }

 private:
  T::Process monitor_;
};

class Desk : public Watcher {
 public:
  explicit Desk(const std::string& display)
      : Watcher(display), log_(atom("_KESTIL_LOG")), clients_(atom("_NET_CLIENT_LIST")),
        desktop_(atom("_NET_CURRENT_DESKTOP")), active_(atom("_NET_ACTIVE_WINDOW")) {
    // Out of every window's way: no crossing event moves the focus.
    XWarpPointer(d_, None, root_, 0, 0, 0, 0, 1020, 764);
    XFlush(d_);
  }

  void place(int n) {
    waitFor([&] { return cardinalProperty(d_, root_, desktop_).has_value(); }, "the manager did not start");
    placeOneByOne(n, windows_, [&] {
      const std::size_t want = windows_.size() + 1;
      waitFor([&] { return clientCount() >= want; }, "a window was not managed");
    });
    drain();
  }

  // The manager's focus, as it publishes it, and another window.
  Window focused() {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    Window w = None;
    XGetWindowProperty(d_, root_, active_, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data);
    if (data && items == 1) w = Window(*reinterpret_cast<long*>(data));
    if (data) XFree(data);
    if (w == None) die("nothing has the focus");
    return w;
  }
  Window behind() { return windows_.front() == focused() ? windows_.back() : windows_.front(); }

  // Sends the burst to w (none when w is None), then the key; the seconds
  // from the key's sending to its effect, and the log writes meanwhile.
  std::pair<double, long> burstThenKey(Window w, bool bothNames) {
    drain();
    logWrites_ = 0;
    const Atom net = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
    for (int i = 0; i < burst && w != None; i += bothNames ? 2 : 1) {
      const std::string title = "title " + std::to_string(i);
      XStoreName(d_, w, title.c_str());
      if (bothNames)
        XChangeProperty(d_, w, net, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                        int(title.size()));
    }
    XSync(d_, False);  // every change is in the server's hands before the key
    const auto t0 = Clock::now();
    if (run({"xdotool", "key", "super+2"}, {"DISPLAY=" + display()}) != 0) die("xdotool failed");
    waitFor([&] { return cardinalProperty(d_, root_, desktop_) == 1; }, "the key had no effect");
    const double delay = std::chrono::duration<double>(Clock::now() - t0).count();
    const long writes = logWrites_;
    run({"xdotool", "key", "super+1"}, {"DISPLAY=" + display()});
    waitFor([&] { return cardinalProperty(d_, root_, desktop_) == 0; }, "the way back had no effect");
    return {delay, writes};
  }

 private:
  std::string display() const { return DisplayString(d_); }

  std::size_t clientCount() {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, root_, clients_, 0, 1 << 16, False, XA_WINDOW, &type, &format, &items, &after, &data);
    if (data) XFree(data);
    return items;
  }

  // The events so far, counting the log writes.
  void drain() {
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == PropertyNotify && e.xproperty.atom == log_) ++logWrites_;
    }
  }

  template <class Done>
  void waitFor(Done done, const char* what) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (Clock::now() > end) die(what);
      drain();
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, 1);
    }
    drain();
  }

  Atom log_, clients_, desktop_, active_;
  long logWrites_ = 0;
  std::vector<Window> windows_;
};

// Until the manager has used no processor time for a while: what placing
// the windows left queued is not the burst's.
void settle(pid_t pid) {
  for (double before = -1, now = cpuSeconds(pid); now - before > 0.005; now = cpuSeconds(pid)) {
    before = now;
    usleep(300000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = sizesFrom<int>(argc, argv, {10, 100});
  const std::string kestil = builtProgram("kestil");
  std::printf("%5s %-10s %8s %10s %12s %8s\n", "N", "burst to", "CPU(s)", "key (s)", "log writes", "signals");
  for (int n : sizes) {
    Server x;
    T::TempDir dir;
    T::Bus bus;
    // Under the compiled configuration's own name: no hand-over at start.
    const std::string program = dir.path() + "/kestil-x86_64-linux";
    fs::create_symlink(kestil, program);
    Signals signals(bus.address());
    Manager wm(program, x.display, {}, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    Desk desk(x.display);
    desk.place(n);
    struct Case {
      const char* name;
      Window (Desk::*to)();
      bool bothNames;
    };
    const std::vector<Case> cases{{"no burst", nullptr, false},
                                  {"focused", &Desk::focused, false},
                                  {"behind", &Desk::behind, false},
                                  {"both names", &Desk::focused, true}};
    for (const Case& c : cases) {
      settle(wm.pid);
      const Window w = c.to ? (desk.*c.to)() : None;
      const double c0 = cpuSeconds(wm.pid);
      const std::size_t mark = signals.mark();
      const auto [delay, writes] = desk.burstThenKey(w, c.bothNames);
      std::printf("%5d %-10s %8.2f %10.3f %12ld %8ld\n", n, c.name, cpuSeconds(wm.pid) - c0, delay, writes,
                  signals.before2(mark));
      std::fflush(stdout);
    }
  }
}

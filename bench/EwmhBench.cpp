// The EWMH properties a refresh rewrites, counted outside the manager: the
// test manager with the desktop-standard wrappers (its "ewmh" setup from
// the build tree) runs through xtrace on a private Xvfb, and for each change
// the bench counts the ChangeProperty requests of _NET_* properties and the
// refreshes the change caused.
//
//   EwmhBench [N ...]      (default 10 100 1000)
//
// title: a client renames its window; focus: _NET_ACTIVE_WINDOW for
// another window of the current desktop; switch: _NET_CURRENT_DESKTOP to
// an empty desktop and back (per switch); move: _NET_WM_DESKTOP of one
// window to another desktop.
//
// The N windows exist before the manager starts and reach it through a
// state file, so the whole set is placed by one refresh: placing them one
// by one would rewrite every window's desktop at every map.
#include <unistd.h>

#include "Kestil/Operations.hpp"
#include "XBench.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Kestil::Bench;

// ChangeProperty requests of _NET_* properties in the trace past offset.
long netWrites(const std::string& trace, std::streamoff offset) {
  std::ifstream in(trace);
  in.seekg(offset);
  long n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("ChangeProperty") != std::string::npos && line.find("(\"_NET_") != std::string::npos) ++n;
  return n;
}

class Pager {
 public:
  explicit Pager(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) die("cannot open " + display);
    root_ = DefaultRootWindow(d_);
  }
  ~Pager() { XCloseDisplay(d_); }

  long cardinal(const char* name, std::size_t index = 0) {
    const auto v = longs(root_, name);
    return index < v.size() ? v[index] : -1;
  }
  std::vector<long> longs(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, name, False), 0, 1 << 20, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        format == 32)
      out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
    if (data) XFree(data);
    return out;
  }

  template <class P>
  void waitFor(P done, const char* what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) die(std::string("timed out waiting for ") + what);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void message(Window w, const char* type, long l0, long l1 = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d_);
  }
  // Everything sent before has been handled.
  void sync() {
    message(root_, "_KESTIL_TEST_CMD", 9, ++seq_);  // Ack
    waitFor([&] { return cardinal("_KESTIL_TEST_ACK") == seq_; }, "the manager");
  }

  std::vector<Window> windows(int n) {
    std::vector<Window> ws;
    for (int i = 0; i < n; ++i) ws.push_back(XCreateSimpleWindow(d_, root_, 0, 0, 50, 50, 0, 0, 0));
    for (Window w : ws) XMapWindow(d_, w);
    XSync(d_, False);
    return ws;
  }
  void rename(Window w, const std::string& title) {
    XStoreName(d_, w, title.c_str());
    XFlush(d_);
  }
  Window root() const { return root_; }

 private:
  Display* d_;
  Window root_;
  long seq_ = 0;
};

struct Figures {
  long writes = 0, hookRuns = 0;
};

// The state file of a manager that held ws on desktop "1", focus first.
std::string stateFile(const std::vector<Window>& ws) {
  namespace Ops = Kestil::Operations;
  using Kestil::Core::ScreenDetail;
  auto set = Kestil::StackSet::new_<Ops::StoredStackSet>("ModifiedLayout (AvoidStruts (fromList [U,D,R,L])) Full",
                                                          {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
                                                          {ScreenDetail{{0, 0, 1024, 768}}});
  set.current.workspace.stack = Kestil::StackSet::Stack<Window>{ws.front(), {}, {ws.begin() + 1, ws.end()}};
  std::string text;
  Ops::showsPrec(text, 0, Ops::StateFile{set, {}});
  return text;
}

void run(int n, const std::string& program) {
  Server x;
  const std::string& display = x.display;
  const std::string trace = fs::temp_directory_path() / ("kestil-ewmh-bench-" + std::to_string(getpid()) + ".trace");
  Pager p(display);
  const auto ws = p.windows(n);
  Manager wm(program, display, trace, {}, stateFile(ws));
  p.waitFor([&] { return p.longs(p.root(), "_NET_SUPPORTED").size() == 16; }, "the start-up");
  p.sync();
  p.waitFor([&] { return p.longs(p.root(), "_NET_CLIENT_LIST").size() == ws.size(); }, "the windows");

  const auto measure = [&](auto&& change, int times) {
    p.sync();
    const auto offset = traceSize(trace);
    const long before = p.cardinal("_KESTIL_TEST_REFRESHES");
    for (int i = 0; i < times; ++i) change(i);
    p.sync();
    // xtrace writes as the requests pass; the sync's reply came after them.
    return Figures{netWrites(trace, offset) / times, (p.cardinal("_KESTIL_TEST_REFRESHES") - before) / times};
  };
  const Figures title = measure([&](int i) { p.rename(ws[0], "title " + std::to_string(i)); }, 10);
  const Figures focus = measure([&](int i) { p.message(ws[1 + i % 2], "_NET_ACTIVE_WINDOW", 2); }, 10);
  const Figures view = measure([&](int i) { p.message(p.root(), "_NET_CURRENT_DESKTOP", i % 2 ? 0 : 1); }, 10);
  const Figures move = measure([&](int i) { p.message(ws[0], "_NET_WM_DESKTOP", i % 2 ? 0 : 2); }, 2);
  const auto cell = [](const Figures& f) { return std::to_string(f.writes) + " / " + std::to_string(f.hookRuns); };
  std::printf("%6d %14s %14s %14s %14s\n", n, cell(title).c_str(), cell(focus).c_str(), cell(view).c_str(),
              cell(move).c_str());
  std::fflush(stdout);
  fs::remove(trace);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = sizesFrom<int>(argc, argv, {10, 100, 1000});
  const std::string program = builtProgram("kestil-test-wm");
  setenv("KESTIL_TEST_SETUP", "ewmh", 1);
  std::printf("_NET_* ChangeProperty requests / after-refresh hook runs, per change\n");
  std::printf("%6s %14s %14s %14s %14s\n", "N", "title", "focus", "switch", "move");
  for (int n : sizes) run(n, program);
}

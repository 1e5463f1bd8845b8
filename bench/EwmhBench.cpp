// The EWMH properties a refresh rewrites, counted outside the manager: the
// test manager with the desktop-standard wrappers (kestil-ewmh-wm from the
// build tree) runs through xtrace on a private Xvfb, and for each change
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
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Kestil/Operations.hpp"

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

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<pid_t> children;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "EwmhBench: %s\n", what.c_str());
  for (pid_t pid : children) kill(pid, SIGTERM);
  std::exit(1);
}

// A child with its standard output and error sent away (or to outFd).
struct Child {
  pid_t pid = -1;
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int outFd = -1) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&files, outFd, 3);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : envText) env.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    env.push_back(nullptr);
    if (posix_spawnp(&pid, args[0], &files, nullptr, args.data(), env.data()) != 0) fail("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&files);
    children.push_back(pid);
  }
  ~Child() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

std::string startXvfb(std::optional<Child>& server) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe");
  server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0",
                                          "1024x768x24"},
                 std::vector<std::string>{}, fds[1]);
  close(fds[1]);
  std::string number;
  for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
  close(fds[0]);
  if (number.empty()) fail("Xvfb did not start");
  return ":" + number;
}

std::string unusedDisplay() {
  for (int n = 400; n < 600; ++n)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
  fail("no display number left for xtrace");
}

// ChangeProperty requests of _NET_* properties in the trace past offset.
long netWrites(const std::string& trace, std::uintmax_t offset) {
  std::ifstream in(trace);
  in.seekg(static_cast<std::streamoff>(offset));
  long n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("ChangeProperty") != std::string::npos && line.find("(\"_NET_") != std::string::npos) ++n;
  return n;
}

class Pager {
 public:
  explicit Pager(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) fail("cannot open " + display);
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
      if (std::chrono::steady_clock::now() > end) fail(std::string("timed out waiting for ") + what);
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
    message(root_, "_KESTIL_TEST_SYNC", ++seq_);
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

// The window set of a manager that held ws on desktop "1", focus first.
void writeStateFile(const std::string& dir, const std::vector<Window>& ws) {
  namespace Ops = Kestil::Operations;
  using Kestil::Core::ScreenDetail;
  auto set = Kestil::StackSet::new_<Ops::StoredStackSet>("ModifiedLayout (AvoidStruts (fromList [U,D,R,L])) Full",
                                                          {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
                                                          {ScreenDetail{{0, 0, 1024, 768}}});
  set.current.workspace.stack = Kestil::StackSet::Stack<Window>{ws.front(), {}, {ws.begin() + 1, ws.end()}};
  std::string text;
  Ops::showsPrec(text, 0, Ops::StateFile{set, {}});
  std::ofstream(dir + "/kestil.state") << text;
}

void run(int n, const std::string& program) {
  std::optional<Child> server;
  const std::string display = startXvfb(server);
  const std::string trace = fs::temp_directory_path() / ("kestil-ewmh-bench-" + std::to_string(getpid()) + ".trace");
  char home[] = "/tmp/kestil-ewmh-bench-XXXXXX";
  if (!mkdtemp(home)) fail("mkdtemp");
  const std::string dirs = home;
  Pager p(display);
  const auto ws = p.windows(n);
  writeStateFile(dirs, ws);
  Child wm({"xtrace", "-n", "-d", display, "-D", unusedDisplay(), "-o", trace, "--", program},
           {"KESTIL_DATA_DIR=" + dirs, "KESTIL_CONFIG_DIR=" + dirs, "KESTIL_CACHE_DIR=" + dirs});
  p.waitFor([&] { return p.longs(p.root(), "_NET_SUPPORTED").size() == 16; }, "the start-up");
  p.sync();
  p.waitFor([&] { return p.longs(p.root(), "_NET_CLIENT_LIST").size() == ws.size(); }, "the windows");

  const auto measure = [&](auto&& change, int times) {
    p.sync();
    const auto offset = fs::file_size(trace);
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
  fs::remove_all(dirs);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10, 100, 1000};
  const std::string program = (fs::path(argv[0]).parent_path() / "kestil-ewmh-wm").string();
  if (!fs::exists(program)) fail(program + " is missing: build the tests first");
  std::printf("_NET_* ChangeProperty requests / after-refresh hook runs, per change\n");
  std::printf("%6s %14s %14s %14s %14s\n", "N", "title", "focus", "switch", "move");
  for (int n : sizes) run(n, program);
}

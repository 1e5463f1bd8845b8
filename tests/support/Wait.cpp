/*
 * Runs child processes for tests and looks at an X display through a client connection of its own.
 * The wait methods of XConnection wrap its query methods in predicates for waitUntil, so each
 * attempt asks the server afresh and nothing is cached. Property reads go through readProperty,
 * which sorts the items by format; longProperty and stringProperty then accept or refuse by that
 * format. runCommand stays until its program has ended or been stopped, while startReporting
 * leaves the child running, and its caller has to end and reap it.
 */
#include "support/Wait.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <stdexcept>
#include <thread>

#include "support/Runner.hpp"

namespace Kestil::Test {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& pred, Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  auto pause = 1ms;
  for (;;) {
    if (pred()) return true;
    // The condition may have come true during the last sleep, so it gets one more try after the
    // deadline. Even a zero timeout therefore evaluates pred.
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(pause);
    // The pause runs 1, 2, 4, 8, 16, 32 ms and stays at 32, because 16 is still below the limit
    // when it is doubled.
    if (pause < 20ms) pause *= 2;
  }
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& display, Millis timeout) {
  // Checked first, since front() and begin() + 1 are undefined on an empty vector.
  if (argv.empty()) throw std::invalid_argument("runCommand: no program");
  ProcessOptions options;
  options.args.assign(argv.begin() + 1, argv.end());
  if (!display.empty()) options.env.emplace_back("DISPLAY", display);
  Process p(argv.front(), options);
  p.closeStdin();
  CommandResult r;
  // A timeout and a death by signal both take the else branch, so r.status keeps its initial -1.
  if (auto status = p.waitExit(timeout); status && WIFEXITED(*status))
    r.status = WEXITSTATUS(*status);
  else
    p.stop(1s);
  r.out = p.stdoutText();
  r.err = p.stderrText();
  return r;
}

std::pair<int, std::string> startReporting(std::vector<std::string> argv, Millis timeout) {
  int fds[2];
  // Close-on-exec on both ends keeps the pipe out of programs that other threads may start
  // meanwhile; a stray copy of the write end would hide the end of file from the read loop.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  for (auto& a : argv)
    if (auto at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
  // These pointers lead into argv's strings, so argv must stay unchanged from here to the exec.
  // Building them before the fork spares the child any allocation.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    fcntl(fds[1], F_SETFD, 0);  // the one descriptor the server must keep
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execvp(args[0], args.data());
    // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied
    // from the parent; the closing pipe then ends the parent's read loop before the timeout.
    _exit(127);
  }
  // While the parent held its own write end, read would never report end of file for a child that
  // died early.
  close(fds[1]);
  std::string line;
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The line may come in pieces, so they are joined until a line break appears. The time left is
  // worked out anew for each poll, which bounds the whole wait and not just one read; a negative
  // value must not reach poll, where it means no limit.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now()).count();
    pollfd p{fds[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // On failure the child is ended and reaped here, as the caller never learns its pid.
  if (line.find('\n') == std::string::npos) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error(argv.front() + " did not start");
  }
  line.erase(line.find('\n'));
  return {pid, line};
}

namespace {
int ignoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

XConnection::XConnection(const std::string& display) {
  // Xlib keeps one handler for the whole process, so this covers other connections too and
  // outlives this object. The default handler would exit the test at the first request on a
  // vanished window.
  XSetErrorHandler(ignoreErrors);
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open display " + display);
  root_ = DefaultRootWindow(display_);
}

XConnection::~XConnection() {
  if (display_) XCloseDisplay(display_);
}

// The position is relative to the window's parent, so for a window inside a frame it is the offset
// in that frame; waitGeometry compares the same numbers.
std::optional<WindowInfo> XConnection::info(Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, w, &a)) return std::nullopt;
  return WindowInfo{a.x, a.y, a.width, a.height, a.border_width, a.map_state, a.override_redirect != 0};
}

bool XConnection::viewable(Window w) {
  auto i = info(w);
  return i && i->mapState == IsViewable;
}

namespace {
// Items of format 32 and 16 land in longs, those of format 8 in bytes; the other member stays
// empty.
struct PropertyData {
  Atom type = 0;
  int format = 0;
  std::vector<long> longs;
  std::string bytes;
};

std::optional<PropertyData> readProperty(Display* d, Window w, Atom property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success)
    return std::nullopt;
  // The call succeeds for a property that is not set and says so only by the type None.
  if (type == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  PropertyData p{type, format, {}, {}};
  if (format == 32) {
    // Xlib hands out 32-bit items as C longs, 8 bytes each on 64-bit systems, so a cast to a
    // 32-bit type would read halves of items.
    auto* items = reinterpret_cast<long*>(data);
    p.longs.assign(items, items + count);
  } else if (format == 8) {
    p.bytes.assign(reinterpret_cast<char*>(data), count);
  } else if (format == 16) {
    auto* items = reinterpret_cast<short*>(data);
    for (unsigned long i = 0; i < count; ++i) p.longs.push_back(items[i]);
  }
  if (data) XFree(data);
  return p;
}
}  // namespace

std::optional<long> XConnection::wmState(Window w) {
  auto p = longProperty(w, "WM_STATE");
  if (!p || p->empty()) return std::nullopt;
  return p->front();
}

Window XConnection::inputFocus() {
  ::Window w;
  int revert;
  XGetInputFocus(display_, &w, &revert);
  return w;
}

// A property that is set but has no items gives an empty vector, not nullopt; wmState has to check
// for both.
std::optional<std::vector<long>> XConnection::longProperty(Window w, const std::string& name) {
  auto p = readProperty(display_, w, atom(name));
  if (!p || p->format == 8) return std::nullopt;
  return p->longs;
}

std::optional<std::string> XConnection::stringProperty(Window w, const std::string& name) {
  auto p = readProperty(display_, w, atom(name));
  if (!p || p->format != 8) return std::nullopt;
  return p->bytes;
}

std::optional<std::string> XConnection::propertyType(Window w, const std::string& name) {
  auto p = readProperty(display_, w, atom(name));
  if (!p) return std::nullopt;
  return atomName(static_cast<long>(p->type));
}

// Zero is None and has no name, so it gives an empty string without asking the server.
std::string XConnection::atomName(long a) {
  char* n = a ? XGetAtomName(display_, a) : nullptr;
  if (!n) return {};
  std::string s = n;
  XFree(n);
  return s;
}

std::vector<std::string> XConnection::atomNames(const std::vector<long>& atoms) {
  std::vector<std::string> names;
  for (long a : atoms) names.push_back(atomName(a));
  return names;
}

long XConnection::atom(const std::string& name) { return XInternAtom(display_, name.c_str(), False); }

std::vector<Window> XConnection::rootChildren() {
  ::Window r, parent, *children = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(display_, root_, &r, &parent, &children, &n)) out.assign(children, children + n);
  if (children) XFree(children);
  return out;
}

// Only AlreadyGrabbed counts as a grab; other refusals give false. XSync matters because the
// ungrab is merely buffered until then, and this connection would go on holding the pointer.
bool XConnection::pointerGrabbed() {
  const int r = XGrabPointer(display_, root_, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                             None, CurrentTime);
  if (r == GrabSuccess) XUngrabPointer(display_, CurrentTime);
  XSync(display_, False);
  return r == AlreadyGrabbed;
}

bool XConnection::waitInfo(Window w, const std::function<bool(const WindowInfo&)>& pred, Millis timeout) {
  return waitUntil(
      [&] {
        auto i = info(w);
        return i && pred(*i);
      },
      timeout);
}

bool XConnection::waitGeometry(Window w, int x, int y, int width, int height, int border, Millis timeout) {
  return waitInfo(
      w,
      [&](const WindowInfo& i) {
        return i.x == x && i.y == y && i.width == width && i.height == height &&
               (border < 0 || i.border == border);
      },
      timeout);
}

// A window that does not exist counts as not viewable, so waiting for false also ends when it is
// destroyed.
bool XConnection::waitViewable(Window w, bool v, Millis timeout) {
  return waitUntil([&] { return viewable(w) == v; }, timeout);
}

bool XConnection::waitGone(Window w, Millis timeout) {
  return waitUntil([&] { return !exists(w); }, timeout);
}

// With nullopt as the state this waits until WM_STATE is gone, which a destroyed window satisfies
// too.
bool XConnection::waitWMState(Window w, std::optional<long> state, Millis timeout) {
  return waitUntil([&] { return wmState(w) == state; }, timeout);
}

bool XConnection::waitFocus(Window w, Millis timeout) {
  return waitUntil([&] { return inputFocus() == w; }, timeout);
}

// pred also sees nullopt, for an absent property or one of the wrong format, so a caller can wait
// for a removal.
bool XConnection::waitLongProperty(Window w, const std::string& name,
                                   const std::function<bool(const std::optional<std::vector<long>>&)>& pred,
                                   Millis timeout) {
  return waitUntil([&] { return pred(longProperty(w, name)); }, timeout);
}

bool XConnection::waitStringProperty(Window w, const std::string& name,
                                     const std::function<bool(const std::optional<std::string>&)>& pred,
                                     Millis timeout) {
  return waitUntil([&] { return pred(stringProperty(w, name)); }, timeout);
}

}  // namespace Kestil::Test

#include "Kestil/Operations/Restart.hpp"

#include "Kestil/Operations/Messages.hpp"
#include "Kestil/Operations/Refresh.hpp"
#include "Kestil/Operations/StateFile.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Kestil::Operations {

using namespace Kestil::Core;

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using OwnedDisplay = std::unique_ptr<Display, DisplayCloser>;

OwnedDisplay openDisplay() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw userError("openDisplay");
  return OwnedDisplay(d);
}

// Still here after the release took the layouts' own windows (border
// handles and the like): one refresh brings them back.
void bringBackResources(X& x) {
  windows(x, [](WindowStackSet s) { return s; });
}

// How long --replace waits for the previous manager to leave.
constexpr std::chrono::seconds replaceWait{15};

std::vector<RestartCheck>& restartChecks() {
  static std::vector<RestartCheck> checks;
  return checks;
}

void abandon(const std::string& why) { reportFailure(why + "; restart abandoned, going on as before"); }

}  // namespace

void sendReplace() { sendReplace(replaceWait); }

void sendReplace(std::chrono::seconds giveUpAfter) {
  // Left open on purpose: its helper window holds the selection for as long
  // as this process runs. Held where a leak check sees it kept.
  static auto* const kept = new std::vector<Display*>;
  Display* d = kept->emplace_back(openDisplay().release());
  const int screen = DefaultScreen(d);
  const ::Window root = RootWindow(d, screen);
  const std::string name = "WM_S" + std::to_string(screen);
  const ::Atom selection = XInternAtom(d, name.c_str(), False);
  const ::Window owner = XGetSelectionOwner(d, selection);
  if (owner == None) return;
  // Before taking the selection, so the owner's end cannot be missed.
  XSelectInput(d, owner, StructureNotifyMask);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.event_mask = PropertyChangeMask;
  const ::Window mine = XCreateWindow(d, root, -100, -100, 1, 1, 0, CopyFromParent, CopyFromParent,
                                      XDefaultVisualOfScreen(XDefaultScreenOfDisplay(d)),
                                      CWOverrideRedirect | CWEventMask, &attrs);
  XSetSelectionOwner(d, selection, mine, CurrentTime);
  // A manager that keeps its window after losing the selection would stall
  // this start for ever; give up after a while instead.
  const auto deadline = std::chrono::steady_clock::now() + giveUpAfter;
  for (;;) {
    XEvent e;
    while (XCheckWindowEvent(d, owner, StructureNotifyMask, &e))
      if (e.type == DestroyNotify) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      throw userError("--replace: the owner of " + name + " did not leave within " +
                      std::to_string(giveUpAfter.count()) + " seconds");
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

void sendRestart() {
  const OwnedDisplay display = openDisplay();
  Display* d = display.get();
  const ::Window root = DefaultRootWindow(d);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = root;
  e.xclient.message_type = XInternAtom(d, "KESTIL_RESTART", False);
  e.xclient.format = 32;
  if (!XSendEvent(d, root, False, StructureNotifyMask, &e)) throw userError("Error in function sendEvent");
  XSync(d, False);
}

void addRestartCheck(RestartCheck check) { restartChecks().push_back(std::move(check)); }

void restart(X& x, const std::string& prog, bool resume) {
  // An image that cannot start leaves no manager, and the hidden windows
  // unmapped: first make sure it would.
  for (const RestartCheck& check : restartChecks())
    if (const auto failure = check()) return abandon(*failure);
  broadcastMessage(x, SomeMessage(LayoutMessages{LayoutMessages::ReleaseResources}));
  // What the next image's scan goes by, where a client took it away.
  keepHiddenStates(x, StackSet::allWindows(*x.state().stackSet));
  Display* d = x.conf().displayHandle;
  if (d) XFlush(d);
  // Without its state the next image would start afresh: every window on
  // the first workspace, every layout as configured. Better not to go.
  if (const auto failure = resume ? writeStateFile(x) : std::nullopt) {
    abandon(*failure);
    return bringBackResources(x);
  }
  catchIO([&] {
    std::fflush(nullptr);
    std::string name = prog;
    char* argv[] = {name.data(), nullptr};
    ::execvp(name.c_str(), argv);
    throw Failure(prog + ": executeFile: " + std::strerror(errno));
  });
  bringBackResources(x);
}

}  // namespace Kestil::Operations

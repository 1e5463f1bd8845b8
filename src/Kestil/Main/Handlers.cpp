#include "Kestil/Main/Handlers.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <cstdio>

#include "Kestil/LifeCycle.hpp"
#include "Kestil/Main/Grabs.hpp"
#include "Kestil/Operations/Floating.hpp"
#include "Kestil/Operations/Focus.hpp"
#include "Kestil/Operations/Keyboard.hpp"
#include "Kestil/Operations/Manage.hpp"
#include "Kestil/Operations/Messages.hpp"
#include "Kestil/Operations/Properties.hpp"
#include "Kestil/Operations/Refresh.hpp"
#include "Kestil/Operations/Restart.hpp"
#include "Kestil/Operations/Screens.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::Main {

using namespace Kestil::Core;

using namespace Kestil::LifeCycle;

namespace {

namespace Ops = Kestil::Operations;

void broadcast(X& x, const XEvent& e) { Ops::broadcastMessage(x, eventMessage(e)); }

bool holds(X& x, Window w) { return StackSet::findTag(w, *x.state().stackSet).has_value(); }

// Mouse actions run unguarded; one about a window that has gone meanwhile
// quietly does nothing, any other failure goes on to the event's guard.
void runMouseAction(X& x, const std::function<void(X&, Window)>& action, Window w) {
  const XState before = x.state();
  try {
    action(x, w);
  } catch (const std::exception&) {
    x.state() = before;
    if (w != 0 && !Ops::readWindowAttributes(x, w)) return;
    throw;
  }
}

void onKey(X& x, const XEvent& e) {
  if (e.type != KeyPress) return broadcast(x, e);
  const KeySym sym = Ops::keysymAt0(x.conf().displayHandle, e.xkey.keycode);
  const KeyMask mask = Ops::stripLockModifiers(x, e.xkey.state);
  const auto& keys = *x.conf().keyActionMap;
  if (auto it = keys.find({mask, sym}); it != keys.end()) userCode<void>(x, it->second);
}

void onButtonRelease(X& x, const XEvent& e) {
  if (auto drag = x.state().dragHandler) {
    x.state().dragHandler.reset();
    // The pointer is ungrabbed whatever the release action does: a failure
    // must not put the finished drag back, or no drag could start again.
    userCode<void>(x, drag->release);
  } else {
    broadcast(x, e);
  }
}

void onButtonPress(X& x, const XEvent& e) {
  const auto& b = e.xbutton;
  const auto& buttons = *x.conf().buttonActionMap;
  auto it = buttons.find({Ops::stripLockModifiers(x, b.state), b.button});
  if (it != buttons.end() && b.window == x.conf().rootWindow) {
    runMouseAction(x, it->second, b.subwindow);
  } else {
    Ops::focus(x, b.window);
    if (!x.conf().activeConfig->clickFocusesOnly)
      XAllowEvents(x.conf().displayHandle, ReplayPointer, CurrentTime);
  }
  broadcast(x, e);
}

void onMotion(X& x, const XEvent& e) {
  if (auto drag = x.state().dragHandler)
    drag->motion(x, e.xmotion.x, e.xmotion.y);
  else
    broadcast(x, e);
}

void onEnter(X& x, const XEvent& e) {
  const auto& c = e.xcrossing;
  if (c.mode != NotifyNormal) return broadcast(x, e);
  if (!x.conf().activeConfig->focusFollowsPointer) return;
  ::Window root, child;
  int rx, ry, wx, wy;
  unsigned mask;
  XQueryPointer(x.conf().displayHandle, x.conf().rootWindow, &root, &child, &rx, &ry, &wx, &wy, &mask);
  if (child == None || child == c.window) Ops::focus(x, c.window);
}

void onLeave(X& x, const XEvent& e) {
  const auto& c = e.xcrossing;
  if (c.window == x.conf().rootWindow && !c.same_screen) Ops::setFocusX(x, x.conf().rootWindow);
}

// A window that is gone, or no longer a child of the root: nothing of it is
// kept, not even the unmaps still expected of it.
void release(X& x, Window w) {
  if (!holds(x, w)) return;
  Ops::unmanage(x, w);
  if (x.state().mappedWindows->count(w)) x.state().mappedWindows.mut().erase(w);
  if (x.state().pendingUnmaps->count(w)) x.state().pendingUnmaps.mut().erase(w);
}

void onDestroy(X& x, const XEvent& e) {
  release(x, e.xdestroywindow.window);
  broadcast(x, e);
}

// A client that takes its window into one of its own makes it a part of
// that one: a hidden window gives no unmap to go by.
void onReparent(X& x, const XEvent& e) {
  if (e.xreparent.parent != x.conf().rootWindow) release(x, e.xreparent.window);
  broadcast(x, e);
}

void onUnmap(X& x, const XEvent& e) {
  const Window w = e.xunmap.window;
  if (!holds(x, w)) return;
  if (e.xunmap.send_event) return Ops::unmanage(x, w);
  const auto& pending = *x.state().pendingUnmaps;
  const auto it = pending.find(w);
  if (it == pending.end() || it->second <= 0) {
    Ops::unmanage(x, w);
  } else if (it->second == 1) {
    x.state().pendingUnmaps.mut().erase(w);
  } else {
    --x.state().pendingUnmaps.mut()[w];
  }
}

void onMapRequest(X& x, const XEvent& e) {
  const Window w = e.xmaprequest.window;
  withWindowAttributes(x, x.conf().displayHandle, w, [w](X& x, const WindowAttributes& wa) {
    if (!wa.override_redirect && !holds(x, w)) Ops::manage(x, w);
  });
}

void onConfigureRequest(X& x, const XEvent& e) {
  const auto& ev = e.xconfigurerequest;
  Display* d = x.conf().displayHandle;
  const Window w = ev.window;
  const bool managed = holds(x, w);
  if (x.state().stackSet->floating.count(w) || !managed) {
    Requests::configureAsAsked(x, e, x.conf().activeConfig->borderThickness);
    // A restack alone keeps the floating place as it is: measured again, a
    // full-screen window would come back rounded to its size hints. The
    // refresh still puts the stacking back in the window set's order.
    const bool restackOnly = !(ev.value_mask & ~static_cast<unsigned long>(CWSibling | CWStackMode));
    if (managed && restackOnly) Ops::windows(x, [](WindowStackSet s) { return s; });
    else if (managed) Ops::float_(x, w);
  } else {
    // A tiled window keeps its place; tell the client where it is.
    const int border = ev.border_width;
    withWindowAttributes(x, d, w, [w, border](X& x, const WindowAttributes& wa) {
      Ops::sendConfigureNotify(x.conf().displayHandle, w, wa, border);
    });
  }
  XSync(d, False);
}

// The status lines show the focused window's EWMH name before its WM_NAME:
// a change of either must reach them, though only WM_NAME's of any window.
bool isTitle(X& x, Window w, Core::Atom a) {
  if (a == XA_WM_NAME) return true;
  const auto& stack = x.state().stackSet->current.workspace.stack;
  return stack && stack->focus == w && a == getAtom(x, "_NET_WM_NAME");
}

// Toolkits write both names for one new title, and a flood many titles: the
// lines follow a window's title change only once none of its own is queued
// behind it, the last one of them bringing the lines to the final title.
// The server may send a title's second name a moment after its first, so
// a change that looks like the last is trusted only after a round trip:
// one per title, never one per notification of a flood.
bool retitles(X& x, const XPropertyEvent& p) {
  if (!isTitle(x, p.window, p.atom)) return false;
  const auto changeBehind = [&] {
    for (const Core::Atom a : {Core::Atom(XA_WM_NAME), getAtom(x, "_NET_WM_NAME")})
      if (isTitle(x, p.window, a) && Requests::propertyChangeQueued(x, p.window, a, p.serial)) return true;
    return false;
  };
  if (changeBehind()) return false;
  XSync(x.conf().displayHandle, False);
  return !changeBehind();
}

void onProperty(X& x, const XEvent& e) {
  if (e.type == PropertyNotify && retitles(x, e.xproperty)) {
    const auto& hook = x.conf().activeConfig->afterRefreshHook;
    if (hook) userCode<void>(x, hook);
  }
  broadcast(x, e);
}

void onClientMessage(X& x, const XEvent& e) {
  if (e.xclient.message_type == getAtom(x, "KESTIL_RESTART"))
    Ops::restart(x, "kestil", true);
  else
    broadcast(x, e);
}

void onMapping(X& x, const XEvent& e) {
  XMappingEvent m{};
  m.type = e.xmapping.type;
  m.serial = e.xmapping.serial;
  m.send_event = e.xmapping.send_event;
  m.display = e.xmapping.display;
  m.window = e.xmapping.window;
  m.request = e.xmapping.request;
  m.first_keycode = e.xmapping.first_keycode;
  m.count = e.xmapping.count;
  XRefreshKeyboardMapping(&m);
  if (m.request == MappingModifier || m.request == MappingKeyboard) {
    Ops::cacheNumlockMask(x);
    grabKeyBindings(x);
  }
}

int onXError(Display* d, XErrorEvent* e) {
  char text[1000];
  XGetErrorText(d, e->error_code, text, sizeof text);
  if (auto line = xErrorLine(text, e->request_code, e->error_code)) {
    std::fputs(line->c_str(), stderr);
    std::fflush(stderr);
  }
  return 0;
}

}  // namespace

void handle(X& x, const XEvent& e) {
  switch (e.type) {
    case KeyPress:
    case KeyRelease: return onKey(x, e);
    case ButtonPress: return onButtonPress(x, e);
    case ButtonRelease: return onButtonRelease(x, e);
    case MotionNotify: return onMotion(x, e);
    case EnterNotify: return onEnter(x, e);
    case LeaveNotify: return onLeave(x, e);
    case DestroyNotify: return onDestroy(x, e);
    case ReparentNotify: return onReparent(x, e);
    case UnmapNotify: return onUnmap(x, e);
    case MapRequest: return onMapRequest(x, e);
    case ConfigureNotify:
      if (e.xconfigure.window == x.conf().rootWindow) Ops::rescreen(x);
      return;
    case ConfigureRequest: return onConfigureRequest(x, e);
    case PropertyNotify: return onProperty(x, e);
    case ClientMessage: return onClientMessage(x, e);
    case MappingNotify: return onMapping(x, e);
    default: return broadcast(x, e);
  }
}

std::optional<std::string> xErrorLine(const std::string& text, int requestCode, int errorCode) {
  if (errorCode == BadWindow || (requestCode == X_ConfigureWindow && errorCode == BadMatch) ||
      (requestCode == X_SetInputFocus && errorCode == BadMatch) ||
      (requestCode == X_GrabKey && errorCode == BadAccess))
    return std::nullopt;
  return "kestil: X11 error: " + text + ", request code=" + std::to_string(requestCode) +
         ", error code=" + std::to_string(errorCode) + "\n";
}

void installXErrorHandler() { XSetErrorHandler(onXError); }

}  // namespace Kestil::Main

#include "Kestil/Operations.hpp"

#include "Kestil/Requests.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace Kestil::Operations {

std::uint32_t takeFocusTime(const XEvent* e) {
  if (!e) return CurrentTime;
  switch (e->type) {
    case KeyPress:
    case KeyRelease: return static_cast<std::uint32_t>(e->xkey.time);
    case ButtonPress:
    case ButtonRelease: return static_cast<std::uint32_t>(e->xbutton.time);
    case EnterNotify:
    case LeaveNotify: return static_cast<std::uint32_t>(e->xcrossing.time);
    case SelectionRequest: return static_cast<std::uint32_t>(e->xselectionrequest.time);
    default: return CurrentTime;
  }
}

namespace {

std::vector<Atom> wmProtocols(Display* d, Window w) {
  ::Atom* list = nullptr;
  int n = 0;
  std::vector<Atom> atoms;
  if (XGetWMProtocols(d, w, &list, &n) && list) atoms.assign(list, list + n);
  if (list) XFree(list);
  return atoms;
}

bool lists(const std::vector<Atom>& atoms, Atom a) { return std::find(atoms.begin(), atoms.end(), a) != atoms.end(); }

void sendProtocolMessage(Display* d, Window w, Atom protocols, Atom protocol, std::uint32_t time) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(protocol);
  e.xclient.data.l[1] = time;
  if (!XSendEvent(d, w, False, NoEventMask, &e)) throw userError("Error in function sendEvent");
}

}  // namespace

void setButtonGrab(X& x, bool grab, Window w) { Requests::setButtonGrab(x, w, grab); }

void setFocusX(X& x, Window w) {
  const WindowStackSet& s = x.state().stackSet;
  // w's grab would go again right below: leaving it out ends the same.
  const auto grab = [&](Window v) {
    if (v != w) setButtonGrab(x, true, v);
  };
  const auto grabShown = [&](const WindowScreen& sc) {
    const auto& st = sc.workspace.stack;
    if (!st) return;
    for (auto it = st->up.rbegin(); it != st->up.rend(); ++it) grab(*it);
    grab(st->focus);
    for (Window v : st->down) grab(v);
  };
  grabShown(s.current);
  for (const WindowScreen& sc : s.visible) grabShown(sc);
  if (w != x.conf().rootWindow) setButtonGrab(x, false, w);

  Display* d = x.conf().displayHandle;
  long flags = 0;
  bool input = false;
  if (XWMHints* hints = XGetWMHints(d, w)) {
    flags = hints->flags;
    input = hints->input != 0;
    XFree(hints);
  }
  const std::vector<Atom> protocols = wmProtocols(d, w);
  const Atom wmProtocolsAtom = atom_WM_PROTOCOLS(x);
  const Atom takeFocus = atom_WM_TAKE_FOCUS(x);
  if (!(flags & InputHint) || input) XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  if (lists(protocols, takeFocus))
    sendProtocolMessage(d, w, wmProtocolsAtom, takeFocus, takeFocusTime(x.conf().eventInFlight));
}

void killWindow(X& x, Window w) {
  Display* d = x.conf().displayHandle;
  const Atom del = atom_WM_DELETE_WINDOW(x);
  const Atom protocols = atom_WM_PROTOCOLS(x);
  if (lists(wmProtocols(d, w), del))
    sendProtocolMessage(d, w, protocols, del, CurrentTime);
  else
    XKillClient(d, w);
}

void kill(X& x) {
  if (const auto& st = x.state().stackSet->current.workspace.stack) killWindow(x, st->focus);
}

}  // namespace Kestil::Operations

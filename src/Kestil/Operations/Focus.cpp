/*
 * Moves the input focus and closes windows, guided by what each client has declared in its
 * properties. Focusing first puts button grabs on the shown windows and lifts them from the
 * focused one, then reads the hints and the protocol list, which decide between setting the input
 * focus, sending a take-focus message, both or neither. Closing consults the same protocol list
 * and shares the message sender.
 */
#include "Kestil/Operations/Focus.hpp"

#include "Kestil/Requests.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <span>

namespace Kestil::Operations {

using namespace Kestil::Core;

// Each event structure keeps its time in its own place, so the type picks the union member; other
// types, motion included, give CurrentTime.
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

Requests::PropertyRead protocolsRead(X& x, Window w) { return {x, w, atom_WM_PROTOCOLS(x), XA_ATOM, 1000000}; }

// An absent list holds nothing, so such a window gets no take-focus message and killWindow takes
// its harsher path.
bool lists(const std::optional<std::vector<long>>& atoms, Atom a) {
  return atoms && std::find(atoms->begin(), atoms->end(), long(a)) != atoms->end();
}

void sendProtocolMessage(Display* d, Window w, Atom protocols, Atom protocol, std::uint32_t time) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(protocol);
  e.xclient.data.l[1] = time;
  // With an empty event mask the server delivers to the client that created the window. A zero
  // result means the event could not be encoded; a window already gone shows up later as an X
  // error instead.
  if (!XSendEvent(d, w, False, NoEventMask, &e)) throw userError("Error in function sendEvent");
}

}  // namespace

void setButtonGrab(X& x, bool grab, Window w) {
  // A click that is to reach the window too holds the pointer until the
  // press handler has focused it and replays the click.
  const bool replayed = !x.conf().activeConfig->clickFocusesOnly;
  const Requests::PassiveGrab buttons[] = {
      {Button1, AnyModifier, replayed}, {Button2, AnyModifier, replayed}, {Button3, AnyModifier, replayed}};
  Requests::setButtonGrabs(x, w, grab ? std::span(buttons) : std::span<const Requests::PassiveGrab>());
}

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
  // The walk above skipped w, so a grab left from when it was unfocused is lifted here.
  if (w != x.conf().rootWindow) setButtonGrab(x, false, w);

  Display* d = x.conf().displayHandle;
  const Atom wmProtocolsAtom = atom_WM_PROTOCOLS(x);
  const Atom takeFocus = atom_WM_TAKE_FOCUS(x);
  // Both reads before either answer: one wait.
  Requests::PropertyRead hints(x, w, XA_WM_HINTS, XA_WM_HINTS, 9);
  Requests::PropertyRead protocols = protocolsRead(x, w);
  // The later answer first: the earlier one has come with it.
  const auto& p = protocols.get();
  // As XGetWMHints reads them: 8 items at least.
  const auto& h = hints.get();
  const bool hinted = h && h->size() >= 8;
  const long flags = hinted ? (*h)[0] : 0;
  const bool input = hinted && (*h)[1] != 0;
  // Only a window that sets InputHint with a zero input field is passed over; missing or short
  // hints leave flags at 0 and so still get the focus.
  if (!(flags & InputHint) || input) Requests::setInputFocus(x, w);
  if (lists(p, takeFocus))
    sendProtocolMessage(d, w, wmProtocolsAtom, takeFocus, takeFocusTime(x.conf().eventInFlight));
}

void killWindow(X& x, Window w) {
  Display* d = x.conf().displayHandle;
  const Atom del = atom_WM_DELETE_WINDOW(x);
  const Atom protocols = atom_WM_PROTOCOLS(x);
  // A client that lists the delete protocol may close the window itself; otherwise XKillClient
  // cuts off the whole client, not just w.
  if (lists(protocolsRead(x, w).get(), del))
    sendProtocolMessage(d, w, protocols, del, CurrentTime);
  else
    XKillClient(d, w);
}

void kill(X& x) {
  // An empty workspace has no stack, and then nothing is closed.
  if (const auto& st = x.state().stackSet->current.workspace.stack) killWindow(x, st->focus);
}

}  // namespace Kestil::Operations

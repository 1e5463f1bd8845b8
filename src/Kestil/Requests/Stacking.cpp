// Following the root's stacking order.
#include "Kestil/Requests/Stacking.hpp"
#include "Kestil/Requests/Detail.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace Kestil::Requests::detail {

// Keeps the order of the root's children by reading it from the server on demand, then carrying it
// forward with events and our own requests. followedStacking does the read and leaves the result
// in the record. noteStacking turns an event into a change of that order, and noteOwnStacking
// enters windows we create or destroy; both do nothing while no order is held. An order that can
// no longer be followed is dropped, and the next followedStacking reads it anew.
Stacking* followedStacking(X& x, Record& r) {
  if (Stacking* s = r.stacking()) return s;
  // Unset means not asked yet, so only a known false ends here.
  if (r.rootFollowed == false) return nullptr;
  Display* d = display(x);
  const Window root = x.conf().rootWindow;
  xcb_connection_t* c = XGetXCBConnection(d);
  std::optional<xcb_get_window_attributes_cookie_t> mask;
  if (!r.rootFollowed) {
    count(x, &Counts::reads);
    // Sent ahead of XQueryTree and collected after it, so both answers cost one wait and the last
    // serial is still that of the tree read.
    mask = xcb_get_window_attributes(c, xcb_window_t(root));
  }
  count(x, &Counts::reads);
  ::Window rootOut, parent, *children = nullptr;
  unsigned n = 0;
  const bool read = XQueryTree(d, root, &rootOut, &parent, &children, &n) != 0;
  awaitingLast(x);
  auto s = std::make_unique<Stacking>();
  s->since = nextSerial(d) - 1;
  for (unsigned i = 0; i < n; ++i) s->order.placeBelow(Window(children[i]), None);  // bottom first
  if (children) XFree(children);
  if (mask) {
    xcb_generic_error_t* err = nullptr;
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, *mask, &err);
    std::free(err);
    r.rootFollowed = a && (a->your_event_mask & SubstructureNotifyMask);
    std::free(a);
  }
  // A failed attributes reply counts as not followed and ends later calls early; a failed tree
  // read alone leaves the next call free to try again.
  if (!read || !*r.rootFollowed) return nullptr;
  r.setStacking(std::move(s));
  return r.stacking();
}

namespace {

// What an event of the root's children does to their order; null for one
// that does not touch it.
std::function<bool(StackOrder&)> stackingChange(const XEvent& ev, Window root) {
  switch (ev.type) {
    case ConfigureNotify: {
      const XConfigureEvent& c = ev.xconfigure;
      if (c.event != root || c.window == root) return nullptr;
      return [w = Window(c.window), lower = Window(c.above)](StackOrder& o) {
        // Without the sibling in the order there is no telling where w went: false makes
        // noteStacking drop the order.
        if (lower != None && !o.holds(lower)) return false;
        o.placeAbove(w, lower);
        return true;
      };
    }
    case CreateNotify:
      if (ev.xcreatewindow.parent != root) return nullptr;
      return [w = Window(ev.xcreatewindow.window)](StackOrder& o) { return o.placeBelow(w, None), true; };
    case DestroyNotify:
      if (ev.xdestroywindow.event != root) return nullptr;
      return [w = Window(ev.xdestroywindow.window)](StackOrder& o) { return o.remove(w), true; };
    case ReparentNotify: {
      const XReparentEvent& p = ev.xreparent;
      if (p.event != root) return nullptr;
      return [w = Window(p.window), in = p.parent == root](StackOrder& o) {
        if (in) o.placeBelow(w, None);
        else o.remove(w);
        return true;
      };
    }
    case CirculateNotify: {
      const XCirculateEvent& c = ev.xcirculate;
      if (c.event != root) return nullptr;
      return [w = Window(c.window), onTop = c.place == PlaceOnTop](StackOrder& o) {
        if (onTop) o.placeBelow(w, None);
        else o.placeAbove(w, None);
        return true;
      };
    }
    default: return nullptr;
  }
}

}  // namespace

void noteStacking(X& x, Record& r, const XEvent& ev) {
  Stacking* s = r.stacking();
  if (!s || ev.xany.serial < s->since) return;
  const auto change = stackingChange(ev, x.conf().rootWindow);
  if (!change) return;
  // Our own window made or destroyed: in the order already, and nothing
  // of ours to take back and play again (which costs every pending move).
  using Kind = Stacking::Move::Kind;
  if (ev.type == CreateNotify && s->confirms(ev.xany.serial, ev.xcreatewindow.window, Kind::created)) return;
  if (ev.type == DestroyNotify && s->confirms(ev.xany.serial, ev.xdestroywindow.window, Kind::destroyed)) return;
  if (ev.type == ConfigureNotify) {
    const Window w = ev.xconfigure.window;
    // A lowered move does not match here: heard drops it by its serial and puts the window where
    // the event says.
    if (s->confirms(ev.xany.serial, w, Kind::below)) return;
    // The answer to our own move or resize: the stacking stays.
    const WindowRecord* e = r.find(w);
    if (e && e->configureSerial == ev.xany.serial) return;
  }
  // With A B C from the top and our pending "A below C" (serial 41) we hold B C A. An event of
  // serial 40 tells that C now sits above A: taking back gives A B C, the change C A B, and
  // playing our move again leaves C A B. Applied straight to B C A, it would have left B on top.
  if (s->overgrown() || !s->heard(ev.xany.serial, change)) r.setStacking(nullptr);
}

void noteOwnStacking(X& x, Window w, Stacking::Move::Kind kind) {
  Record* r = recordOf(x);
  Stacking* s = r ? r->stacking() : nullptr;
  if (!s) return;
  const unsigned long next = nextSerial(display(x));
  // The serial must equal the event's for confirms to match: with next at 51, a window just
  // created gets 50, one about to be destroyed 51.
  Stacking::Move m{kind == Stacking::Move::Kind::created ? next - 1 : next, w, None};
  m.kind = kind;
  s->send(m);
}

}  // namespace Kestil::Requests::detail

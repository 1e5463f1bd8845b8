// What the server tells us, kept in the record: every event passes here
// before it is handled.
#include "Kestil/Requests.hpp"
#include "Kestil/Requests/Detail.hpp"
#include "Kestil/Requests/Stacking.hpp"

#include <X11/Xlib.h>

namespace Kestil::Requests {

using namespace detail;

namespace {

// Focus may have left w, which our last focus request named.
void noteFocusLost(Record& r, const XEvent& ev, Window w) {
  if (w && r.focus == w && ev.xany.serial >= r.focusSerial) r.focus = 0;
}

}  // namespace

void noteEvent(X& x, const XEvent& ev) {
  Record* r = recordOf(x);
  if (!r) return;
  r->handledSerial = ev.xany.serial;
  handledStructure(display(x), ev);
  noteStacking(x, *r, ev);
  switch (ev.type) {
    case ConfigureNotify: {
      const XConfigureEvent& c = ev.xconfigure;
      WindowRecord* e = r->find(c.window);
      if (!e || !current(ev, e->configureSerial)) return;
      e->geometry = Rectangle{c.x, c.y, static_cast<Dimension>(c.width), static_cast<Dimension>(c.height)};
      e->borderWidth = static_cast<Dimension>(c.border_width);
      return;
    }
    case MapNotify:
    case UnmapNotify: {
      const Window w = ev.type == MapNotify ? ev.xmap.window : ev.xunmap.window;
      WindowRecord* e = r->find(w);
      if (e && current(ev, e->mapSerial)) e->mapped = ev.type == MapNotify;
      if (ev.type == UnmapNotify) noteFocusLost(*r, ev, w);
      return;
    }
    case PropertyNotify: {
      const XPropertyEvent& p = ev.xproperty;
      handledProperty(display(x), ev);
      WindowRecord* e = r->find(p.window);
      if (!e || !e->clientIfAny()) return;
      ClientParts& c = e->client();
      if (r->netWmStateAtom && p.atom == r->netWmStateAtom) c.netWmState.reset();
      const auto it = c.properties.find(p.atom);
      if (it == c.properties.end() || p.serial < it->second.serial) return;  // already in what we know
      if (it->second.ownChangeDue && p.serial == it->second.serial) {
        it->second.ownChangeDue = false;  // the notification of our own write
        return;
      }
      c.properties.erase(it);
      return;
    }
    // Pointer details tell where keys would go while the focus follows the
    // pointer, not a change of the focus window.
    case FocusIn:
      handledFocus(display(x), ev);
      if (ev.xfocus.window != r->focus && ev.xfocus.detail != NotifyPointer) noteFocusLost(*r, ev, r->focus);
      return;
    case FocusOut:
      handledFocus(display(x), ev);
      if (ev.xfocus.detail != NotifyPointer) noteFocusLost(*r, ev, ev.xfocus.window);
      return;
    case DestroyNotify:
      noteFocusLost(*r, ev, ev.xdestroywindow.window);
      return r->forget(ev.xdestroywindow.window);
    default: return;
  }
}

void forget(X& x, Window w) {
  if (Record* r = recordOf(x)) r->forget(w);
}

void dropQueuedEnterEvents(X& x) {
  Display* d = display(x);
  Record* r = recordOf(x);
  if (!r) {
    XSync(d, False);
    XEvent e;
    while (XCheckMaskEvent(d, EnterWindowMask, &e)) {
    }
    return;
  }
  // Every event the server made before it reached this request carries a
  // lower serial: no need to wait for it, nor to walk the queue.
  r->enterFlushSerial = nextSerial(d);
  XNoOp(d);
  XFlush(d);
}

bool isDroppedEnter(const Core::XConf& c, const XEvent& e) {
  return e.type == EnterNotify && c.record && e.xany.serial < c.record->enterFlushSerial;
}

}  // namespace Kestil::Requests

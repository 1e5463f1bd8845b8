// What is queued behind the event being handled: every property change
// notification is noted as Xlib takes it off the connection, so that an
// answer from the record can tell whether one still to be handled has made
// it old, without a round trip and without walking the queue.
#include "Kestil/Requests.hpp"
#include "Kestil/Requests/Detail.hpp"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

#include <unordered_map>

namespace Kestil::Requests::detail {

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// The notifications of one property of one window not handled yet: their
// serials never decrease, so the latest serial and how many carry it say
// all an answer needs.
struct Pending {
  unsigned long last = 0;
  unsigned atLast = 0, total = 0;
};

struct Watch {
  WireToEvent original = nullptr;
  std::unordered_map<std::uint64_t, Pending> properties;
};

std::unordered_map<Display*, Watch>& watches() {
  static std::unordered_map<Display*, Watch> all;
  return all;
}

Watch* watchOf(Display* d) {
  auto& all = watches();
  const auto it = all.find(d);
  return it == all.end() ? nullptr : &it->second;
}

std::uint64_t key(Window w, Atom a) { return (std::uint64_t(w) << 32) | (std::uint64_t(a) & 0xFFFFFFFFu); }

// Runs inside Xlib with its display locked: no request, only the note.
Bool onArrival(Display* d, XEvent* re, xEvent* event) {
  Watch* watch = watchOf(d);
  if (!watch || !watch->original) return False;
  const Bool kept = watch->original(d, re, event);
  if (kept && re->type == PropertyNotify) {
    Pending& p = watch->properties[key(re->xproperty.window, re->xproperty.atom)];
    if (p.total > 0 && p.last == re->xproperty.serial) {
      ++p.atLast;
    } else {
      p.last = re->xproperty.serial;
      p.atLast = 1;
    }
    ++p.total;
  }
  return kept;
}

}  // namespace

void watchQueue(Record& r, Display* d) {
  if (r.watchedDisplay == d) return;
  r.watchedDisplay = d;
  const WireToEvent before = XESetWireToEvent(d, PropertyNotify, onArrival);
  // Already watched through another record; a display opened anew where a
  // closed one was starts afresh.
  if (before == onArrival) return;
  Watch& watch = watches()[d];
  watch.original = before;
  watch.properties.clear();
}

bool changedBehind(X& x, Window w, Atom property, unsigned long serial, bool ownChangeDue) {
  Display* d = display(x);
  const Watch* watch = watchOf(d);
  if (!watch) return false;
  // What the server has sent already, as a round trip would have read it.
  XEventsQueued(d, QueuedAfterReading);
  const auto it = watch->properties.find(key(w, property));
  if (it == watch->properties.end()) return false;
  const Pending& p = it->second;
  if (p.last != serial) return p.last > serial;
  // The first notification carrying our write's serial is that write's own.
  return p.atLast > (ownChangeDue ? 1u : 0u);
}

void handledProperty(Display* d, const XEvent& ev) {
  const XPropertyEvent& e = ev.xproperty;
  Watch* watch = watchOf(d);
  if (!watch) return;
  const auto it = watch->properties.find(key(e.window, e.atom));
  if (it == watch->properties.end()) return;
  Pending& p = it->second;
  if (e.serial >= p.last) {
    // The latest ones: any before them left the queue unhandled.
    if (e.serial > p.last || p.atLast <= 1) {
      watch->properties.erase(it);
      return;
    }
    p.total = --p.atLast;
    return;
  }
  if (--p.total == 0) watch->properties.erase(it);
  else if (p.total < p.atLast) p.atLast = p.total;
}

}  // namespace Kestil::Requests::detail

// What is queued behind the event being handled: every property change and
// focus notification is noted as Xlib takes it off the connection, so that
// an answer from the record can tell whether one still to be handled has
// made it old, without a round trip and without walking the queue.
#include "Kestil/Requests.hpp"
#include "Kestil/Requests/Detail.hpp"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

#include <deque>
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

struct FocusNote {
  int type = 0, detail = 0;
  Window window = 0;
  unsigned long serial = 0;
};

constexpr int watchedTypes[] = {PropertyNotify, FocusIn, FocusOut};

struct Watch {
  WireToEvent original[LASTEvent] = {};
  std::unordered_map<std::uint64_t, Pending> properties;
  std::deque<FocusNote> focus;  // in the order they came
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
  const WireToEvent original = watch ? watch->original[event->u.u.type & 0x7F] : nullptr;
  if (!original) return False;
  const Bool kept = original(d, re, event);
  if (kept && (re->type == FocusIn || re->type == FocusOut))
    watch->focus.push_back({re->type, re->xfocus.detail, Window(re->xfocus.window), re->xfocus.serial});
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
  WireToEvent before[LASTEvent] = {};
  for (int type : watchedTypes) before[type] = XESetWireToEvent(d, type, onArrival);
  // Already watched through another record; a display opened anew where a
  // closed one was starts afresh.
  if (before[PropertyNotify] == onArrival) return;
  Watch& watch = watches()[d] = Watch{};
  for (int type : watchedTypes) watch.original[type] = before[type];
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

bool focusMovedBehind(X& x, const Record& r) {
  Display* d = display(x);
  const Watch* watch = watchOf(d);
  if (!watch) return false;
  XEventsQueued(d, QueuedAfterReading);
  // As the event loop will take them: pointer details tell where keys
  // would go, not a change of the focus window.
  for (const FocusNote& n : watch->focus)
    if (n.serial >= r.focusSerial && n.detail != NotifyPointer &&
        (n.type == FocusIn ? n.window != r.focus : n.window == r.focus))
      return true;
  return false;
}

void handledFocus(Display* d, const XEvent& ev) {
  Watch* watch = watchOf(d);
  if (!watch) return;
  auto& queue = watch->focus;
  // Any older ones left the queue unhandled.
  while (!queue.empty() && queue.front().serial < ev.xfocus.serial) queue.pop_front();
  const FocusNote* n = queue.empty() ? nullptr : &queue.front();
  if (n && n->serial == ev.xfocus.serial && n->type == ev.type && n->window == Window(ev.xfocus.window))
    queue.pop_front();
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

namespace Kestil::Requests {

bool propertyChangeQueued(X& x, Window w, Atom property, unsigned long serial) {
  return detail::changedBehind(x, w, property, serial, false);
}

}  // namespace Kestil::Requests

// What is queued behind the event being handled: every property change,
// focus and structure notification is noted as Xlib takes it off the
// connection, so that an answer from the record can tell whether one still
// to be handled has made it old, without a round trip and without walking
// the queue.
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

constexpr int watchedTypes[] = {PropertyNotify, FocusIn,      FocusOut,        ConfigureNotify, MapNotify,
                                 UnmapNotify,    DestroyNotify, ReparentNotify, GravityNotify};

struct Watch {
  WireToEvent original[LASTEvent] = {};
  std::unordered_map<std::uint64_t, Pending> properties;
  std::deque<FocusNote> focus;  // in the order they came
  // By window: its geometry, border, map state or parent changed.
  std::unordered_map<Window, Pending> structure;
  unsigned long readInHandling = 0;  // the handling that read it last
};

// The handling of the event in progress, counted from 1; 0 outside one.
unsigned long handling = 0, handlings = 0;
int handlingDepth = 0;

std::unordered_map<Display*, Watch>& watches() {
  static std::unordered_map<Display*, Watch> all;
  return all;
}

// Asked for at every answer from the record: the last one found is kept.
// A watch is never removed, and stays where it is as others are added.
Watch* watchOf(Display* d) {
  static Display* lastDisplay = nullptr;
  static Watch* last = nullptr;
  if (d == lastDisplay) return last;
  auto& all = watches();
  const auto it = all.find(d);
  if (it == all.end()) return nullptr;
  lastDisplay = d;
  return last = &it->second;
}

std::uint64_t key(Window w, Atom a) { return (std::uint64_t(w) << 32) | (std::uint64_t(a) & 0xFFFFFFFFu); }

void arrived(Pending& p, unsigned long serial) {
  if (p.total > 0 && p.last == serial) {
    ++p.atLast;
  } else {
    p.last = serial;
    p.atLast = 1;
  }
  ++p.total;
}

// One more of them was handled; any before it left the queue unhandled.
// Answers whether none is left.
bool handled(Pending& p, unsigned long serial) {
  if (serial >= p.last) {
    if (serial > p.last || p.atLast <= 1) return true;
    p.total = --p.atLast;
    return false;
  }
  if (--p.total == 0) return true;
  if (p.total < p.atLast) p.atLast = p.total;
  return false;
}

bool structureType(int type) {
  return type == ConfigureNotify || type == MapNotify || type == UnmapNotify || type == DestroyNotify ||
         type == ReparentNotify || type == GravityNotify;
}

// The window a structure notification is about (not the one it reached).
Window subject(const XEvent& e) {
  switch (e.type) {
    case ConfigureNotify: return e.xconfigure.window;
    case MapNotify: return e.xmap.window;
    case UnmapNotify: return e.xunmap.window;
    case DestroyNotify: return e.xdestroywindow.window;
    case ReparentNotify: return e.xreparent.window;
    default: return e.xgravity.window;
  }
}

// Runs inside Xlib with its display locked: no request, only the note.
Bool onArrival(Display* d, XEvent* re, xEvent* event) {
  Watch* watch = watchOf(d);
  const WireToEvent original = watch ? watch->original[event->u.u.type & 0x7F] : nullptr;
  if (!original) return False;
  const Bool kept = original(d, re, event);
  if (kept && (re->type == FocusIn || re->type == FocusOut))
    watch->focus.push_back({re->type, re->xfocus.detail, Window(re->xfocus.window), re->xfocus.serial});
  if (kept && re->type == PropertyNotify) arrived(watch->properties[key(re->xproperty.window, re->xproperty.atom)], re->xproperty.serial);
  if (kept && structureType(re->type)) arrived(watch->structure[subject(*re)], re->xany.serial);
  return kept;
}

// What the server has sent already, as a round trip would have read it.
// XEventsQueued reads nothing while Xlib's queue holds an event, and the
// queue mostly does behind the event being handled. Within the handling of
// one event the first answer reads: the others follow within moments, and
// any wait for the server reads again.
void readArrived(Display* d, Watch& watch) {
  if (handling != 0 && watch.readInHandling == handling) return;
  watch.readInHandling = handling;
  LockDisplay(d);
  _XEventsQueued(d, QueuedAfterReading);
  UnlockDisplay(d);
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
  Watch* watch = watchOf(d);
  if (!watch) return false;
  readArrived(d, *watch);
  if (watch->properties.empty()) return false;
  const auto it = watch->properties.find(key(w, property));
  if (it == watch->properties.end()) return false;
  const Pending& p = it->second;
  if (p.last != serial) return p.last > serial;
  // The first notification carrying our write's serial is that write's own.
  return p.atLast > (ownChangeDue ? 1u : 0u);
}

bool focusMovedBehind(X& x, const Record& r) {
  Display* d = display(x);
  Watch* watch = watchOf(d);
  if (!watch) return false;
  readArrived(d, *watch);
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
  if (it != watch->properties.end() && handled(it->second, e.serial)) watch->properties.erase(it);
}

void handledStructure(Display* d, const XEvent& ev) {
  Watch* watch = watchOf(d);
  if (!watch || !structureType(ev.type)) return;
  const auto it = watch->structure.find(subject(ev));
  if (it != watch->structure.end() && handled(it->second, ev.xany.serial)) watch->structure.erase(it);
}

bool structureChangedBehind(X& x, Window w, unsigned long handledThrough) {
  Display* d = display(x);
  Watch* watch = watchOf(d);
  if (!watch) return true;
  readArrived(d, *watch);
  const auto it = watch->structure.find(w);
  if (it == watch->structure.end()) return false;
  // All older than the event being handled: they left the queue unhandled.
  if (it->second.last < handledThrough) {
    watch->structure.erase(it);
    return false;
  }
  return true;
}

}  // namespace Kestil::Requests::detail

namespace Kestil::Requests {

HandlingEvent::HandlingEvent() {
  if (detail::handlingDepth++ == 0) detail::handling = ++detail::handlings;
}

HandlingEvent::~HandlingEvent() {
  if (--detail::handlingDepth == 0) detail::handling = 0;
}

bool propertyChangeQueued(X& x, Window w, Atom property, unsigned long serial) {
  return detail::changedBehind(x, w, property, serial, false);
}

}  // namespace Kestil::Requests

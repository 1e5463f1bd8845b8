#include "Kestil/Requests.hpp"
#include "Kestil/Requests/Detail.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>

namespace Kestil::Requests {

// ---- shared by the record's sources (Requests/Detail.hpp) ----
namespace detail {

Record* recordOf(const X& x) { return x.conf().record.get(); }
Display* display(const X& x) { return x.conf().displayHandle; }

WindowRecord* entryOf(X& x, Window w) {
  Record* r = recordOf(x);
  return r ? &r->entry(w) : nullptr;
}

void count(X& x, long Counts::*kind) {
  if (Record* r = recordOf(x); r && kind) ++(r->counts().*kind);
}

std::string colourKey(const std::string& name, std::uint64_t colormap) {
  return std::to_string(colormap) + ':' + name;
}

bool current(const XEvent& e, unsigned long ourSerial) { return e.xany.serial >= ourSerial; }

void awaiting(Record* r, std::uint32_t sequence) {
  if (!r || static_cast<std::int32_t>(sequence - r->waitedThrough) <= 0) return;
  r->waitedThrough = sequence;
  ++r->counts().waits;
}
unsigned long nextSerial(Display* d) { return XNextRequest(d); }
void awaitingLast(X& x) { awaiting(recordOf(x), static_cast<std::uint32_t>(nextSerial(display(x)) - 1)); }

bool selects(const WindowRecord& e, long mask) { return e.inputMask && (*e.inputMask & EventMask(mask)); }

WindowRecord* followedProperties(X& x, Window w) {
  Record* r = recordOf(x);
  WindowRecord* e = r ? r->find(w) : nullptr;
  return e && selects(*e, PropertyChangeMask) ? e : nullptr;
}

}  // namespace detail

using namespace detail;

namespace {

// A property write or delete: sent unless the record holds known, then
// recorded as what the server has once it is done.
template <class Send>
void changeProperty(X& x, Window w, Atom property, KnownProperty known, Send&& send) {
  WindowRecord* e = followedProperties(x, w);
  auto* props = e ? &e->client().properties : nullptr;
  const auto it = props ? props->find(property) : decltype(props->end()){};
  const bool held = props && it != props->end();
  if (held && it->second.itemsKnown && it->second.complete && it->second.type == known.type &&
      (known.type == 0 || (it->second.format == known.format && it->second.items == known.items &&
                           it->second.bytes == known.bytes)) &&
      !changedBehind(x, w, property, it->second.serial, it->second.ownChangeDue))
    return;
  Display* d = display(x);
  known.serial = nextSerial(d);
  // Deleting a missing property tells no one: only a known one is followed.
  known.ownChangeDue = known.type != 0 || (held && it->second.type != 0);
  if (props) {
    if (known.ownChangeDue) props->insert_or_assign(property, std::move(known));
    else props->erase(property);
  }
  send(d);
}

}  // namespace

namespace detail {

KnownProperty known(Atom type, int format) {
  KnownProperty k;
  k.type = type;
  k.format = format;
  return k;
}

std::vector<long> asStored(const std::vector<long>& items) {
  std::vector<long> out;
  out.reserve(items.size());
  for (long v : items) out.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  return out;
}

}  // namespace detail

const WindowRecord* Record::find(Window w) const {
  const auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

WindowRecord* Record::find(Window w) {
  const auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

void Record::forget(Window w) {
  windows_.erase(w);
  // A restack list naming a gone window can never match again; drop it.
  for (auto it = restacks_.begin(); it != restacks_.end();) {
    bool names = false;
    for (Window v : it->second) names = names || v == w;
    it = names ? restacks_.erase(it) : std::next(it);
  }
}

std::optional<std::optional<Pixel>> Record::cachedColour(const std::string& name, std::uint64_t colormap) const {
  const auto it = colours_.find(colourKey(name, colormap));
  if (it == colours_.end()) return std::nullopt;
  return it->second;
}

void Record::cacheColour(const std::string& name, std::uint64_t colormap, std::optional<Pixel> pixel) {
  colours_.insert_or_assign(colourKey(name, colormap), pixel);
}

const std::vector<Window>* Record::lastRestack(std::int64_t group) const {
  const auto it = restacks_.find(group);
  return it == restacks_.end() ? nullptr : &it->second;
}

void Record::setRestack(std::int64_t group, std::vector<Window> ws) { restacks_.insert_or_assign(group, std::move(ws)); }

void Record::forgetStacking() {
  restacks_.clear();
  stacking_.reset();
}

// ---- the root's stacking order ----

// A doubly linked order of windows, top first; None ends it both ways.
struct StackOrder {
  struct Link {
    Window above = None, below = None;
  };
  std::unordered_map<Window, Link> links;
  Window top = None, bottom = None;

  bool holds(Window w) const { return links.count(w) != 0; }
  Window below(Window w) const {
    const auto it = links.find(w);
    return it == links.end() ? Window(None) : it->second.below;
  }
  void remove(Window w) {
    const auto it = links.find(w);
    if (it == links.end()) return;
    const Link l = it->second;
    (l.above ? links[l.above].below : top) = l.below;
    (l.below ? links[l.below].above : bottom) = l.above;
    links.erase(it);
  }
  // w directly between upper and lower, which are neighbours (None: an end).
  void insertBetween(Window w, Window upper, Window lower) {
    (upper ? links[upper].below : top) = w;
    (lower ? links[lower].above : bottom) = w;
    links[w] = Link{upper, lower};
  }
  // Directly above lower; None: at the bottom.
  void placeAbove(Window w, Window lower) {
    remove(w);
    insertBetween(w, lower ? links[lower].above : bottom, lower);
  }
  // Directly below upper; None: on top.
  void placeBelow(Window w, Window upper) {
    remove(w);
    insertBetween(w, upper, upper ? links[upper].below : top);
  }
};

// The server's order as our requests so far leave it: the order its events
// told, with our own moves not yet confirmed played on top. A change made by
// someone else before our moves reached the server is put under them: the
// moves are taken back, the change made, the moves played again.
struct Stacking {
  struct Move {
    unsigned long serial;
    Window window, sibling;  // window directly below sibling
    bool done = false, held = false;
    Window formerBelow = None;
    // Made anew (on top of its siblings), or destroyed, rather than moved.
    enum class Kind { below, created, destroyed } kind = Kind::below;
  };
  StackOrder order;
  std::deque<Move> pending;
  unsigned long since = 0;  // events older than the read of the order are in it

  void play(Move& m) {
    switch (m.kind) {
      case Move::Kind::below: m.done = order.holds(m.sibling) && m.window != m.sibling; break;  // else refused
      case Move::Kind::created: m.done = true; break;
      case Move::Kind::destroyed: m.done = order.holds(m.window); break;
    }
    if (!m.done) return;
    m.held = order.holds(m.window);
    m.formerBelow = order.below(m.window);
    if (m.kind == Move::Kind::destroyed) order.remove(m.window);
    else order.placeBelow(m.window, m.kind == Move::Kind::below ? m.sibling : Window(None));
  }
  void takeBack(const Move& m) {
    if (!m.done) return;
    order.remove(m.window);
    if (m.held) order.placeAbove(m.window, m.formerBelow);
  }
  void send(Move m) {
    play(m);
    pending.push_back(m);
  }
  // Moves that no event confirms (the server answered them with an error,
  // or events stopped) would pile up for good, and every change heard plays
  // them all again: past this many the order is read anew instead.
  bool overgrown() const { return pending.size() > 8 * order.links.size() + 1024; }
  // A change someone else made, told by an event with this serial; false
  // when the order can no longer be followed.
  template <class Change>
  bool heard(unsigned long serial, Change&& change) {
    while (!pending.empty() && pending.front().serial <= serial) pending.pop_front();
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) takeBack(*it);
    const bool ok = change(order);
    for (Move& m : pending) play(m);
    return ok;
  }
  // Our own move confirmed: its effect is in the order already.
  bool confirms(unsigned long serial, Window w, Move::Kind kind) {
    while (!pending.empty() && pending.front().serial < serial) pending.pop_front();
    if (pending.empty() || pending.front().serial != serial || pending.front().window != w ||
        pending.front().kind != kind)
      return false;
    pending.pop_front();
    return true;
  }
};

Record::Record() = default;
Record::~Record() = default;
void Record::setStacking(std::unique_ptr<Stacking> s) { stacking_ = std::move(s); }

namespace {

// The root's children, read from the server with the serial of the read,
// when our connection is told of their changes; null otherwise.
Stacking* followedStacking(X& x, Record& r) {
  if (Stacking* s = r.stacking()) return s;
  if (r.rootFollowed == false) return nullptr;
  Display* d = display(x);
  const Window root = x.conf().rootWindow;
  xcb_connection_t* c = XGetXCBConnection(d);
  std::optional<xcb_get_window_attributes_cookie_t> mask;
  if (!r.rootFollowed) {
    count(x, &Counts::reads);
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
  if (!read || !*r.rootFollowed) return nullptr;
  r.setStacking(std::move(s));
  return r.stacking();
}

// What an event of the root's children does to their order; null for one
// that does not touch it.
std::function<bool(StackOrder&)> stackingChange(const XEvent& ev, Window root) {
  switch (ev.type) {
    case ConfigureNotify: {
      const XConfigureEvent& c = ev.xconfigure;
      if (c.event != root || c.window == root) return nullptr;
      return [w = Window(c.window), lower = Window(c.above)](StackOrder& o) {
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
    if (s->confirms(ev.xany.serial, w, Kind::below)) return;
    // The answer to our own move or resize: the stacking stays.
    const WindowRecord* e = r.find(w);
    if (e && e->configureSerial == ev.xany.serial) return;
  }
  if (s->overgrown() || !s->heard(ev.xany.serial, change)) r.setStacking(nullptr);
}

}  // namespace

// Sends the request unless the record holds value in field; records what
// was sent, with the request's serial where notifications may overtake it.
template <class T, class Send>
void unlessThere(X& x, Window w, std::optional<T> WindowRecord::*field, const T& value, long Counts::*kind,
                 unsigned long WindowRecord::*serial, Send&& send) {
  WindowRecord* e = entryOf(x, w);
  if (e && e->*field == value) return;
  if (e) {
    e->*field = value;
    if (serial) e->*serial = nextSerial(display(x));
  }
  count(x, kind);
  send(display(x));
}

void configure(X& x, Window w, const Rectangle& r) {
  unlessThere(x, w, &WindowRecord::geometry, r, &Counts::configure, &WindowRecord::configureSerial,
              [&](Display* d) { XMoveResizeWindow(d, w, r.rect_x, r.rect_y, r.rect_width, r.rect_height); });
}

void setBorderWidth(X& x, Window w, Dimension width) {
  unlessThere(x, w, &WindowRecord::borderWidth, width, &Counts::borderWidth, &WindowRecord::configureSerial,
              [&](Display* d) { XSetWindowBorderWidth(d, w, width); });
}

void setBorderPixel(X& x, Window w, Pixel pixel) {
  unlessThere(x, w, &WindowRecord::borderPixel, pixel, &Counts::borderPixel, nullptr,
              [&](Display* d) { XSetWindowBorder(d, w, pixel); });
}

void setWMState(X& x, Window w, long state) {
  const Core::Atom a = Core::atom_WM_STATE(x);
  const long items[2] = {state, None};
  KnownProperty k = known(a, 32);
  k.items = asStored({items[0], items[1]});
  // A client may delete or rewrite it: it is kept as any property is.
  changeProperty(x, w, a, std::move(k), [&](Display* d) {
    count(x, &Counts::wmState);
    XChangeProperty(d, w, a, a, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(items), 2);
  });
}

void map(X& x, Window w) {
  unlessThere(x, w, &WindowRecord::mapped, true, &Counts::map, &WindowRecord::mapSerial,
              [&](Display* d) { XMapWindow(d, w); });
}

void unmap(X& x, Window w) {
  // Always sent: the caller counts the UnmapNotify it is to cause.
  Display* d = display(x);
  if (WindowRecord* e = entryOf(x, w)) {
    e->mapSerial = nextSerial(d);
    e->mapped = false;
  }
  count(x, &Counts::unmap);
  XUnmapWindow(d, w);
}

void restack(X& x, std::int64_t group, const std::vector<Window>& ws) {
  Record* r = recordOf(x);
  Display* d = display(x);
  Stacking* s = r ? followedStacking(x, *r) : nullptr;
  if (!s) {
    const std::vector<Window>* last = r ? r->lastRestack(group) : nullptr;
    if (last && *last == ws) return;
    for (std::size_t i = 1; i < ws.size(); ++i) count(x, &Counts::restack);
    std::vector<::Window> list(ws.begin(), ws.end());
    XRestackWindows(d, list.data(), static_cast<int>(list.size()));
    if (r) r->setRestack(group, ws);
    return;
  }
  // XRestackWindows moves each window directly below the one before it; a
  // window already there needs no request.
  bool lost = false;
  for (std::size_t i = 1; i < ws.size(); ++i) {
    const Window prev = ws[i - 1], w = ws[i];
    if (s->order.holds(prev) && s->order.below(prev) == w) continue;
    count(x, &Counts::restack);
    XWindowChanges wc{};
    wc.sibling = static_cast<::Window>(prev);
    wc.stack_mode = Below;
    XConfigureWindow(d, w, CWSibling | CWStackMode, &wc);
    lost = lost || !s->order.holds(prev);
    s->send(Stacking::Move{nextSerial(d) - 1, w, prev});
  }
  // Below a window we do not know of: where it went is not known either.
  if (lost || s->overgrown()) r->setStacking(nullptr);
}

void setButtonGrab(X& x, Window w, bool on) {
  unlessThere(x, w, &WindowRecord::buttonsGrabbed, on, nullptr, nullptr, [&](Display* d) {
    if (!on) {
      count(x, &Counts::ungrabButton);
      XUngrabButton(d, AnyButton, AnyModifier, w);
      return;
    }
    const int pointerMode = x.conf().activeConfig->clickFocusesOnly ? GrabModeAsync : GrabModeSync;
    for (unsigned b : {Button1, Button2, Button3}) {
      count(x, &Counts::grabButton);
      XGrabButton(d, b, AnyModifier, w, False, ButtonPressMask, pointerMode, GrabModeSync, None, None);
    }
  });
}

void selectInput(X& x, Window w, EventMask mask) {
  WindowRecord* e = entryOf(x, w);
  if (e && e->inputMask == mask) return;
  if (e) {
    // Before any of its properties or focus changes can be followed.
    if (mask & (PropertyChangeMask | FocusChangeMask)) watchQueue(*recordOf(x), display(x));
    e->inputMask = mask;
    // What is known of them stays true only while their changes reach us.
    if (!(mask & PropertyChangeMask) && e->clientIfAny()) e->client().properties.clear();
    if (!(mask & FocusChangeMask) && recordOf(x)->focus == w) recordOf(x)->focus = 0;
  }
  count(x, &Counts::selectInput);
  XSelectInput(display(x), w, static_cast<long>(mask));
}

void setLongProperty(X& x, Window w, Atom property, Atom type, const std::vector<long>& items) {
  KnownProperty k = known(type, 32);
  k.items = asStored(items);
  changeProperty(x, w, property, std::move(k), [&](Display* d) {
    count(x, &Counts::property);
    XChangeProperty(d, w, property, type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
  });
}

void setByteProperty(X& x, Window w, Atom property, Atom type, std::string_view bytes) {
  KnownProperty k = known(type, 8);
  k.bytes = bytes;
  changeProperty(x, w, property, std::move(k), [&](Display* d) {
    count(x, &Counts::property);
    XChangeProperty(d, w, property, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  });
}

void deleteProperty(X& x, Window w, Atom property) {
  changeProperty(x, w, property, KnownProperty{}, [&](Display* d) {
    count(x, &Counts::deleteProperty);
    XDeleteProperty(d, w, property);
  });
}


namespace {

// A window of ours made or destroyed by the request just sent (created) or
// about to be sent (destroyed).
void noteOwnStacking(X& x, Window w, Stacking::Move::Kind kind) {
  Record* r = recordOf(x);
  Stacking* s = r ? r->stacking() : nullptr;
  if (!s) return;
  const unsigned long next = nextSerial(display(x));
  Stacking::Move m{kind == Stacking::Move::Kind::created ? next - 1 : next, w, None};
  m.kind = kind;
  s->send(m);
}

}  // namespace

Window createWindow(X& x, const DecorationAttributes& a) {
  Display* d = display(x);
  XSetWindowAttributes attrs{};
  unsigned long mask = CWOverrideRedirect | CWEventMask;
  attrs.override_redirect = a.overrideRedirect ? True : False;
  attrs.event_mask = static_cast<long>(a.eventMask);
  if (a.background) {
    attrs.background_pixel = *a.background;
    mask |= CWBackPixel;
  }
  if (a.border) {
    attrs.border_pixel = *a.border;
    mask |= CWBorderPixel;
  }
  if (a.cursor) {
    attrs.cursor = *a.cursor;
    mask |= CWCursor;
  }
  if (a.inputOnly) mask &= ~(CWBackPixel | CWBorderPixel);
  // The server has no empty window: what it makes is what the record holds.
  const Rectangle g{a.geometry.rect_x, a.geometry.rect_y, std::max<Dimension>(a.geometry.rect_width, 1),
                    std::max<Dimension>(a.geometry.rect_height, 1)};
  count(x, &Counts::create);
  const Window w = XCreateWindow(d, x.conf().rootWindow, g.rect_x, g.rect_y, g.rect_width, g.rect_height,
                                 a.inputOnly ? 0 : a.borderWidth,
                                 CopyFromParent, a.inputOnly ? InputOnly : InputOutput, CopyFromParent, mask, &attrs);
  // Known in the stacking before its CreateNotify: a restack naming it
  // right away must not lose the order.
  noteOwnStacking(x, w, Stacking::Move::Kind::created);
  if (WindowRecord* e = entryOf(x, w)) {
    e->geometry = g;
    e->borderWidth = a.borderWidth;
    e->borderPixel = a.border;
    e->mapped = false;
    e->inputMask = a.eventMask;
    e->configureSerial = e->mapSerial = nextSerial(d) - 1;
    e->ours = true;
  }
  return w;
}

bool isOurs(X& x, Window w) {
  const Record* r = recordOf(x);
  const WindowRecord* e = r ? r->find(w) : nullptr;
  return e && e->ours;
}

void destroyWindow(X& x, Window w) {
  forget(x, w);
  noteOwnStacking(x, w, Stacking::Move::Kind::destroyed);
  count(x, &Counts::destroy);
  XDestroyWindow(display(x), w);
}

namespace {

// Focus may have left w, which our last focus request named.
void noteFocusLost(Record& r, const XEvent& ev, Window w) {
  if (w && r.focus == w && ev.xany.serial >= r.focusSerial) r.focus = 0;
}

}  // namespace

void noteEvent(X& x, const XEvent& ev) {
  Record* r = recordOf(x);
  if (!r) return;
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

void forgetGeometry(X& x, Window w) {
  Record* r = recordOf(x);
  if (!r) return;
  if (WindowRecord* e = r->find(w)) {
    e->geometry.reset();
    e->borderWidth.reset();
  }
}

void forgetStacking(X& x) {
  if (Record* r = recordOf(x)) r->forgetStacking();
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

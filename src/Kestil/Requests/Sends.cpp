// The requests sent through the record: each only when the server may
// lack its effect, and our own decoration windows.
#include "Kestil/Requests.hpp"
#include "Kestil/Requests/Detail.hpp"
#include "Kestil/Requests/Stacking.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace Kestil::Requests {

using namespace detail;

namespace {

// What a write or delete leaves: the type (0: no property), and the items
// (format 32, as the caller gives them) or the bytes (format 8).
struct Written {
  Atom type = 0;
  int format = 0;
  std::span<const long> items;
  std::string_view bytes;
};

bool holds(const KnownProperty& k, const Written& w) {
  if (!k.itemsKnown || !k.complete || k.type != w.type) return false;
  if (w.type == 0) return true;
  return k.format == w.format && k.bytes == w.bytes &&
         std::equal(k.items.begin(), k.items.end(), w.items.begin(), w.items.end(),
                    [](long held, long v) { return held == stored(v); });
}

// A property write or delete: sent unless the record holds what it leaves,
// then recorded as what the server has once it is done. Nothing is made
// for a write that is not sent: the refresh writes every shown window's
// WM_STATE each time.
// e: w's entry when its property changes reach us, or null.
template <class Send>
void changeProperty(X& x, WindowRecord* e, Window w, Atom property, const Written& written, Send&& send) {
  auto* props = e ? &e->client().properties : nullptr;
  const auto it = props ? props->find(property) : decltype(props->end()){};
  const bool held = props && it != props->end();
  if (held && holds(it->second, written) &&
      !changedBehind(x, w, property, it->second.serial, it->second.ownChangeDue))
    return;
  Display* d = display(x);
  KnownProperty known = detail::known(written.type, written.format);
  for (long v : written.items) known.items.push_back(stored(v));
  known.bytes = written.bytes;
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

namespace {

// Sends part of w's geometry unless the record holds it already; the
// record keeps the rest of what it knew (nothing, when it knew nothing).
template <class Apply, class Send>
void partOfGeometry(X& x, Window w, Apply&& apply, Send&& send) {
  Record* r = recordOf(x);
  WindowRecord* e = r ? r->find(w) : nullptr;
  Display* d = display(x);
  if (e) {
    if (e->geometry) {
      Rectangle g = *e->geometry;
      apply(g);
      if (g == *e->geometry) return;
      e->geometry = g;
    }
    e->configureSerial = nextSerial(d);
  }
  count(x, &Counts::configure);
  send(d);
}

}  // namespace

void move(X& x, Window w, Position px, Position py) {
  partOfGeometry(
      x, w, [&](Rectangle& g) { g.rect_x = px, g.rect_y = py; }, [&](Display* d) { XMoveWindow(d, w, px, py); });
}

void resize(X& x, Window w, Dimension width, Dimension height) {
  partOfGeometry(
      x, w, [&](Rectangle& g) { g.rect_width = width, g.rect_height = height; },
      [&](Display* d) { XResizeWindow(d, w, width, height); });
}

void configureAsAsked(X& x, const XEvent& request, Dimension borderWidth) {
  const XConfigureRequestEvent& c = request.xconfigurerequest;
  const unsigned mask = static_cast<unsigned>(c.value_mask);
  Display* d = display(x);
  Record* r = recordOf(x);
  if (WindowRecord* e = r ? r->find(c.window) : nullptr; e && (mask & ~unsigned(CWSibling | CWStackMode))) {
    // The server refuses the whole request for an empty size or a sibling
    // that is none: then nothing of it can be taken as done.
    const bool sure = !(mask & CWSibling) && !((mask & CWWidth) && c.width <= 0) && !((mask & CWHeight) && c.height <= 0);
    if (sure && e->geometry) {
      if (mask & CWX) e->geometry->rect_x = c.x;
      if (mask & CWY) e->geometry->rect_y = c.y;
      if (mask & CWWidth) e->geometry->rect_width = static_cast<Dimension>(c.width);
      if (mask & CWHeight) e->geometry->rect_height = static_cast<Dimension>(c.height);
    } else if (mask & (CWX | CWY | CWWidth | CWHeight)) {
      e->geometry.reset();
    }
    if (mask & CWBorderWidth) e->borderWidth = sure ? std::optional<Dimension>(borderWidth) : std::nullopt;
    e->configureSerial = nextSerial(d);
  }
  if (r && (mask & CWStackMode)) r->forgetStacking();
  XWindowChanges wc{};
  wc.x = c.x;
  wc.y = c.y;
  wc.width = c.width;
  wc.height = c.height;
  wc.border_width = static_cast<int>(borderWidth);
  wc.sibling = c.above;
  wc.stack_mode = c.detail;
  XConfigureWindow(d, c.window, mask, &wc);
}

void setBorderWidth(X& x, Window w, Dimension width) {
  unlessThere(x, w, &WindowRecord::borderWidth, width, &Counts::borderWidth, &WindowRecord::configureSerial,
              [&](Display* d) { XSetWindowBorderWidth(d, w, width); });
}

void setBorderPixel(X& x, Window w, Pixel pixel) {
  unlessThere(x, w, &WindowRecord::borderPixel, pixel, &Counts::borderPixel, nullptr,
              [&](Display* d) { XSetWindowBorder(d, w, pixel); });
}

namespace {

void writeWMState(X& x, Window w, Atom a, long state) {
  const long items[2] = {state, None};
  const auto put = [&](Display* d) {
    XChangeProperty(d, w, a, a, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(items), 2);
  };
  // A decoration of ours that hears of no property change: only we write
  // its properties, so what we wrote last is there.
  WindowRecord* e = entryOf(x, w);
  const bool followed = e && selects(*e, PropertyChangeMask);
  if (e && e->ours && !followed)
    return unlessThere(x, w, &WindowRecord::ownWMState, state, &Counts::wmState, nullptr, put);
  // A client may delete or rewrite it: it is kept as any property is.
  changeProperty(x, followed ? e : nullptr, w, a, Written{a, 32, items, {}}, [&](Display* d) {
    count(x, &Counts::wmState);
    put(d);
  });
}

// Asked for at every placed window of every refresh: the record keeps it.
Atom wmStateAtom(X& x) {
  Record* r = recordOf(x);
  if (!r) return Core::atom_WM_STATE(x);
  if (!r->wmStateAtom) r->wmStateAtom = std::uint32_t(Core::atom_WM_STATE(x));
  return r->wmStateAtom;
}

}  // namespace

void setWMState(X& x, Window w, long state) { writeWMState(x, w, wmStateAtom(x), state); }

void restoreWMStates(X& x, const std::vector<Window>& ws, long state) {
  const Atom a = wmStateAtom(x);
  const long items[2] = {state, None};
  const Written want{a, 32, items, {}};
  for (Window w : ws) {
    const WindowRecord* e = followedProperties(x, w);
    if (!e) continue;
    const ClientParts* c = e->clientIfAny();
    const auto it = c ? c->properties.find(a) : decltype(c->properties.end()){};
    if (!c || it == c->properties.end() || !holds(it->second, want)) writeWMState(x, w, a, state);
  }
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

void lower(X& x, Window w) {
  Record* r = recordOf(x);
  Display* d = display(x);
  count(x, &Counts::restack);
  XLowerWindow(d, w);
  if (!r) return;
  if (Stacking* s = r->stacking()) {
    Stacking::Move m{nextSerial(d) - 1, w, None};
    m.kind = Stacking::Move::Kind::lowered;
    s->send(m);
  } else {
    // The last restack lists are all there is to go by: one naming w may
    // no longer hold.
    r->forgetStacking();
  }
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

std::shared_ptr<Record> selectRootInput(Display* d, Window root, EventMask mask) {
  auto r = std::make_shared<Record>();
  ++r->counts().selectInput;
  r->rootFollowed = (mask & SubstructureNotifyMask) != 0;
  // Before any event comes: every one that is queued is noted.
  watchQueue(*r, d);
  XSelectInput(d, root, static_cast<long>(mask));
  return r;
}

void setLongProperty(X& x, Window w, Atom property, Atom type, const std::vector<long>& items) {
  changeProperty(x, followedProperties(x, w), w, property, Written{type, 32, items, {}}, [&](Display* d) {
    count(x, &Counts::property);
    XChangeProperty(d, w, property, type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
  });
}

void setByteProperty(X& x, Window w, Atom property, Atom type, std::string_view bytes) {
  changeProperty(x, followedProperties(x, w), w, property, Written{type, 8, {}, bytes}, [&](Display* d) {
    count(x, &Counts::property);
    XChangeProperty(d, w, property, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  });
}

void deleteProperty(X& x, Window w, Atom property) {
  changeProperty(x, followedProperties(x, w), w, property, Written{}, [&](Display* d) {
    count(x, &Counts::deleteProperty);
    XDeleteProperty(d, w, property);
  });
}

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
    if (a.eventMask & (PropertyChangeMask | FocusChangeMask)) watchQueue(*recordOf(x), d);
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

}  // namespace Kestil::Requests

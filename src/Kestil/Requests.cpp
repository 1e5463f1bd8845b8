#include "Kestil/Requests.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace Kestil::Requests {

namespace {

Record* recordOf(const X& x) { return x.conf().record.get(); }
Display* display(const X& x) { return x.conf().displayHandle; }

// The record's entry for w when there is a record; null otherwise.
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

// A notification newer than our last request of its kind: it tells what the
// server has now. One older than that request tells what it has replaced.
bool current(const XEvent& e, unsigned long ourSerial) { return e.xany.serial >= ourSerial; }

}  // namespace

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

// Sends the request unless the record holds value in field; records what
// was sent, with the request's serial where notifications may overtake it.
template <class T, class Send>
void unlessThere(X& x, Window w, std::optional<T> WindowRecord::*field, const T& value, long Counts::*kind,
                 unsigned long WindowRecord::*serial, Send&& send) {
  WindowRecord* e = entryOf(x, w);
  if (e && e->*field == value) return;
  if (e) {
    e->*field = value;
    if (serial) e->*serial = NextRequest(display(x));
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
  unlessThere(x, w, &WindowRecord::wmState, state, &Counts::wmState, nullptr, [&](Display* d) {
    long items[2] = {state, None};
    XChangeProperty(d, w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(items), 2);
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
    e->mapSerial = NextRequest(d);
    e->mapped = false;
  }
  count(x, &Counts::unmap);
  XUnmapWindow(d, w);
}

void restack(X& x, std::int64_t group, const std::vector<Window>& ws) {
  Record* r = recordOf(x);
  const std::vector<Window>* last = r ? r->lastRestack(group) : nullptr;
  if (last && *last == ws) return;
  Display* d = display(x);
  if (!last) {
    // Nothing to go by: the whole list, as XRestackWindows sends it.
    for (std::size_t i = 1; i < ws.size(); ++i) count(x, &Counts::restack);
    std::vector<::Window> list(ws.begin(), ws.end());
    XRestackWindows(d, list.data(), static_cast<int>(list.size()));
  } else {
    // The last list lies in the server's stacking order as one run, in its
    // order (nothing gets between since: a request that could forgets it).
    // XRestackWindows would move each window directly below the one before
    // it; a window already there needs no request. Walking a model of that
    // run, and moving in it as the server would, leaves out exactly those.
    std::unordered_map<Window, Window> below;  // in the run: the next window down
    below.reserve(last->size());
    for (std::size_t i = 0; i + 1 < last->size(); ++i) below[(*last)[i]] = (*last)[i + 1];
    std::unordered_map<Window, Window> above;
    above.reserve(last->size());
    for (const auto& [upper, lower] : below) above[lower] = upper;
    const auto unlink = [&](Window w) {
      const auto up = above.find(w), down = below.find(w);
      const bool hasUp = up != above.end(), hasDown = down != below.end();
      if (hasUp && hasDown) {
        below[up->second] = down->second;
        above[down->second] = up->second;
      } else if (hasUp) {
        below.erase(up->second);
      } else if (hasDown) {
        above.erase(down->second);
      }
      if (hasUp) above.erase(w);
      if (hasDown) below.erase(w);
    };
    for (std::size_t i = 1; i < ws.size(); ++i) {
      const Window prev = ws[i - 1], w = ws[i];
      const auto next = below.find(prev);
      if (next != below.end() && next->second == w) continue;
      unlink(w);
      if (next != below.end()) {
        below[w] = next->second;
        above[next->second] = w;
      }
      below[prev] = w;
      above[w] = prev;
      count(x, &Counts::restack);
      XWindowChanges wc{};
      wc.sibling = static_cast<::Window>(prev);
      wc.stack_mode = Below;
      XConfigureWindow(d, w, CWSibling | CWStackMode, &wc);
    }
  }
  if (r) r->setRestack(group, ws);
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

void selectInput(X& x, Window w, EventMask mask) { XSelectInput(display(x), w, static_cast<long>(mask)); }

std::optional<Pixel> namedColour(X& x, Window w, const std::string& name) {
  Display* d = display(x);
  WindowRecord* e = entryOf(x, w);
  std::optional<std::uint64_t> colormap = e ? e->colormap : std::nullopt;
  if (!colormap) {
    // The attributes alone: XGetWindowAttributes would wait for the geometry too.
    count(x, &Counts::reads);
    xcb_connection_t* c = XGetXCBConnection(d);
    xcb_generic_error_t* err = nullptr;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(w)), &err);
    std::free(err);
    if (!a) return std::nullopt;
    colormap = a->colormap;
    std::free(a);
    if (e) e->colormap = colormap;
  }
  Record* r = recordOf(x);
  if (r)
    if (auto cached = r->cachedColour(name, *colormap)) return *cached;
  XColor screen, exact;
  std::optional<Pixel> pixel;
  count(x, &Counts::reads);
  if (XAllocNamedColor(d, *colormap, name.c_str(), &screen, &exact)) pixel = Pixel(screen.pixel) | 0xFF000000UL;
  if (r) r->cacheColour(name, *colormap, pixel);
  return pixel;
}

std::vector<std::optional<Dimension>> borderWidths(X& x, const std::vector<Window>& ws) {
  std::vector<std::optional<Dimension>> out(ws.size());
  Record* r = recordOf(x);
  std::vector<std::size_t> unknown;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    const WindowRecord* e = r ? r->find(ws[i]) : nullptr;
    if (e && e->borderWidth) out[i] = *e->borderWidth;
    else unknown.push_back(i);
  }
  if (unknown.empty()) return out;
  xcb_connection_t* c = XGetXCBConnection(display(x));
  std::vector<xcb_get_geometry_cookie_t> cookies;
  cookies.reserve(unknown.size());
  for (std::size_t i : unknown) {
    count(x, &Counts::reads);
    cookies.push_back(xcb_get_geometry(c, static_cast<xcb_drawable_t>(ws[i])));
  }
  for (std::size_t k = 0; k < unknown.size(); ++k) {
    xcb_generic_error_t* err = nullptr;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, cookies[k], &err);
    std::free(err);  // a vanished window: absent
    if (!g) continue;
    const std::size_t i = unknown[k];
    out[i] = g->border_width;
    if (r) r->entry(ws[i]).borderWidth = g->border_width;
    std::free(g);
  }
  return out;
}

std::vector<bool> netWmStateHolds(X& x, const std::vector<Window>& ws, std::uint32_t state) {
  std::vector<bool> out(ws.size(), false);
  if (ws.empty()) return out;
  xcb_connection_t* c = XGetXCBConnection(display(x));
  const auto& cfg = x.conf().activeConfig;
  Record* r = cfg && (cfg->clientEventMask & PropertyChangeMask) ? recordOf(x) : nullptr;
  // Xlib keeps interned atoms: one round trip per connection.
  const auto property = static_cast<std::uint32_t>(Core::getAtom(x, "_NET_WM_STATE"));
  if (r) r->netWmStateAtom = property;
  const auto holds = [state](const std::vector<std::uint32_t>& atoms) {
    return std::find(atoms.begin(), atoms.end(), state) != atoms.end();
  };
  std::vector<std::size_t> unknown;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    const WindowRecord* e = r ? r->find(ws[i]) : nullptr;
    if (e && e->netWmState) out[i] = holds(*e->netWmState);
    else unknown.push_back(i);
  }
  if (unknown.empty()) return out;
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(unknown.size());
  for (std::size_t i : unknown) {
    count(x, &Counts::reads);
    cookies.push_back(
        xcb_get_property(c, 0, static_cast<xcb_window_t>(ws[i]), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20));
  }
  for (std::size_t k = 0; k < unknown.size(); ++k) {
    xcb_generic_error_t* err = nullptr;
    xcb_get_property_reply_t* p = xcb_get_property_reply(c, cookies[k], &err);
    std::free(err);  // a vanished window: nothing listed, nothing kept
    if (!p) continue;
    std::vector<std::uint32_t> atoms;
    if (p->format == 32) {
      const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(p));
      atoms.assign(items, items + xcb_get_property_value_length(p) / 4);
    }
    std::free(p);
    const std::size_t i = unknown[k];
    out[i] = holds(atoms);
    if (r) r->entry(ws[i]).netWmState = std::move(atoms);
  }
  return out;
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
  const Rectangle& g = a.geometry;
  count(x, &Counts::create);
  const Window w = XCreateWindow(d, x.conf().rootWindow, g.rect_x, g.rect_y, std::max<Dimension>(g.rect_width, 1),
                                 std::max<Dimension>(g.rect_height, 1), a.inputOnly ? 0 : a.borderWidth,
                                 CopyFromParent, a.inputOnly ? InputOnly : InputOutput, CopyFromParent, mask, &attrs);
  if (WindowRecord* e = entryOf(x, w)) {
    e->geometry = g;
    e->borderWidth = a.borderWidth;
    e->borderPixel = a.border;
    e->mapped = false;
    e->configureSerial = e->mapSerial = NextRequest(d) - 1;
  }
  return w;
}

void destroyWindow(X& x, Window w) {
  forget(x, w);
  count(x, &Counts::destroy);
  XDestroyWindow(display(x), w);
}

void noteEvent(X& x, const XEvent& ev) {
  Record* r = recordOf(x);
  if (!r) return;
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
      return;
    }
    case PropertyNotify: {
      if (!r->netWmStateAtom || ev.xproperty.atom != r->netWmStateAtom) return;
      if (WindowRecord* e = r->find(ev.xproperty.window)) e->netWmState.reset();
      return;
    }
    case DestroyNotify: return r->forget(ev.xdestroywindow.window);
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
  r->enterFlushSerial = NextRequest(d);
  XNoOp(d);
  XFlush(d);
}

bool isDroppedEnter(const Core::XConf& c, const XEvent& e) {
  return e.type == EnterNotify && c.record && e.xany.serial < c.record->enterFlushSerial;
}

}  // namespace Kestil::Requests

// Focus, grabs and colours, sent through the record.
#include "Kestil/Requests.hpp"
#include "Kestil/Requests/Detail.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Kestil::Requests {

using namespace detail;

// Sends nothing only when the record names w as focused, w's entry selects FocusChangeMask and no
// queued notification says the focus moved; without that mask a loss would go unheard. The serial
// is taken before the request goes out, so notifications from before it carry a lower one and
// noteFocusLost leaves the new focus alone.
void setInputFocus(X& x, Window w) {
  Record* r = recordOf(x);
  const WindowRecord* e = r ? r->find(w) : nullptr;
  if (r && r->focus == w && e && selects(*e, FocusChangeMask) && !focusMovedBehind(x, *r)) return;
  Display* d = display(x);
  if (r) {
    r->focus = w;
    r->focusSerial = nextSerial(d);
  }
  count(x, &Counts::focus);
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
}

namespace {

// w's grabs of one kind become grabs. A grab of the same code and
// modifiers replaces ours, so the old ones need not go first when the
// record shows that the new ones cover them; nothing is sent when it shows
// them all.
template <class UngrabAll, class Grab>
void setGrabs(X& x, Window w, std::optional<std::vector<PassiveGrab>> ClientParts::*field,
              std::span<const PassiveGrab> grabs, long Counts::*ungrabKind, long Counts::*grabKind,
              UngrabAll&& ungrabAll, Grab&& grab) {
  WindowRecord* e = entryOf(x, w);
  std::optional<std::vector<PassiveGrab>> held;
  if (e) {
    auto& known = e->client().*field;
    // The comparison goes by position: the same grabs in another order do not return here, but
    // being covered they are only grabbed again, not ungrabbed first.
    if (known && std::ranges::equal(*known, grabs)) return;
    held = std::exchange(known, std::vector<PassiveGrab>(grabs.begin(), grabs.end()));
  }
  const auto covered = [&](const PassiveGrab& old) {
    return std::any_of(grabs.begin(), grabs.end(),
                       [&](const PassiveGrab& g) { return g.code == old.code && g.modifiers == old.modifiers; });
  };
  // No held list means the grabs on w are unknown, so all are cleared first. A held but empty list
  // passes all_of and needs no clearing. Going from {A, B} to {A} leaves B uncovered, so
  // everything is ungrabbed and A grabbed again.
  if (!held || !std::all_of(held->begin(), held->end(), covered)) {
    count(x, ungrabKind);
    ungrabAll(display(x));
  }
  for (const PassiveGrab& g : grabs) {
    count(x, grabKind);
    grab(display(x), g);
  }
}

}  // namespace

// Both modes are asynchronous, so a grabbed key press freezes neither the pointer nor the
// keyboard.
void setKeyGrabs(X& x, Window w, std::span<const PassiveGrab> keys) {
  setGrabs(
      x, w, &ClientParts::keyGrabs, keys, &Counts::ungrabKey, &Counts::grabKey,
      [w](Display* d) { XUngrabKey(d, AnyKey, AnyModifier, w); },
      [w](Display* d, const PassiveGrab& k) {
        XGrabKey(d, static_cast<int>(k.code), k.modifiers, w, True, GrabModeAsync, GrabModeAsync);
      });
}

// With syncPointer a press freezes the pointer until events are allowed again or the grab ends.
// The keyboard mode is synchronous either way.
void setButtonGrabs(X& x, Window w, std::span<const PassiveGrab> buttons) {
  setGrabs(
      x, w, &ClientParts::buttonGrabs, buttons, &Counts::ungrabButton, &Counts::grabButton,
      [w](Display* d) { XUngrabButton(d, AnyButton, AnyModifier, w); },
      [w](Display* d, const PassiveGrab& b) {
        XGrabButton(d, b.code, b.modifiers, w, False, ButtonPressMask, b.syncPointer ? GrabModeSync : GrabModeAsync,
                    GrabModeSync, None, None);
      });
}

// Waits for the server and returns its status; GrabSuccess is the only one that means the pointer
// is held.
int grabPointer(X& x, Window w, EventMask mask, std::uint64_t cursor) {
  count(x, &Counts::activeGrab);
  const int status = XGrabPointer(display(x), w, False, static_cast<unsigned>(mask), GrabModeAsync, GrabModeAsync,
                                  None, cursor, CurrentTime);
  awaitingLast(x);
  return status;
}

int grabKeyboard(X& x, Window w) {
  count(x, &Counts::activeGrab);
  const int status = XGrabKeyboard(display(x), w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  awaitingLast(x);
  return status;
}

void ungrabPointer(X& x) {
  count(x, &Counts::ungrab);
  XUngrabPointer(display(x), CurrentTime);
}

void ungrabKeyboard(X& x) {
  count(x, &Counts::ungrab);
  XUngrabKeyboard(display(x), CurrentTime);
}

// Absent when the server does not know the name or cannot allocate the cell. The top byte is
// forced on: pixel 0x336699 comes back as 0xFF336699.
std::optional<Pixel> allocNamedColour(Display* d, std::uint64_t colormap, const std::string& name) {
  XColor screen, exact;
  if (!XAllocNamedColor(d, colormap, name.c_str(), &screen, &exact)) return std::nullopt;
  return Pixel(screen.pixel) | 0xFF000000UL;
}

// May wait twice: for w's colormap, then for the colour itself. Each answer goes into the record,
// so a repeated name on the same colormap needs neither.
std::optional<Pixel> namedColour(X& x, Window w, const std::string& name) {
  Display* d = display(x);
  WindowRecord* e = entryOf(x, w);
  std::optional<std::uint64_t> colormap = e && e->clientIfAny() ? e->clientIfAny()->colormap : std::nullopt;
  if (!colormap) {
    // The attributes alone: XGetWindowAttributes would wait for the geometry too.
    count(x, &Counts::reads);
    xcb_connection_t* c = XGetXCBConnection(d);
    xcb_generic_error_t* err = nullptr;
    const auto cookie = xcb_get_window_attributes(c, xcb_window_t(w));
    awaiting(recordOf(x), cookie.sequence);
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, cookie, &err);
    std::free(err);
    // No reply means the request failed, as for a window that is gone; nothing is noted then.
    if (!a) return std::nullopt;
    colormap = a->colormap;
    std::free(a);
    if (e) e->client().colormap = colormap;
  }
  Record* r = recordOf(x);
  if (r)
    if (auto cached = r->cachedColour(name, *colormap)) return *cached;
  count(x, &Counts::reads);
  const std::optional<Pixel> pixel = allocNamedColour(d, *colormap, name);
  awaitingLast(x);
  if (r) r->cacheColour(name, *colormap, pixel);
  return pixel;
}

}  // namespace Kestil::Requests

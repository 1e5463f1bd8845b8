#include "Kestil/Operations.hpp"

#include "Kestil/Requests.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Kestil::Operations {

std::optional<WindowAttributes> readWindowAttributes(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
  return WindowAttributes{a.x, a.y, a.width, a.height, a.border_width, a.map_state, a.override_redirect != 0,
                          a.colormap, static_cast<EventMask>(a.your_event_mask)};
}

void sendConfigureNotify(Display* d, Window w, const WindowAttributes& wa, int borderWidth) {
  XEvent e{};
  auto& c = e.xconfigure;
  c.type = ConfigureNotify;
  c.event = w;
  c.window = w;
  c.x = wa.x;
  c.y = wa.y;
  c.width = wa.width;
  c.height = wa.height;
  c.border_width = borderWidth;
  c.above = None;
  c.override_redirect = wa.override_redirect ? True : False;
  if (!XSendEvent(d, w, False, NoEventMask, &e)) throw userError("Error in function sendEvent");
}

void setWMState(X& x, Window w, int state) { Requests::setWMState(x, w, state); }

void setInitialProperties(X& x, Window w) {
  const XConfig<Layout>& c = *x.conf().activeConfig;
  setWMState(x, w, IconicState);
  Requests::selectInput(x, w, c.clientEventMask);
  Requests::setBorderWidth(x, w, c.borderThickness);
  Requests::setBorderPixel(x, w, x.conf().normalBorderPixel);
}

void setWindowBorderWithFallback(X& x, Display*, Window w, const std::string& colour, Pixel fallback) {
  Requests::setBorderPixel(x, w, Requests::namedColour(x, w, colour).value_or(fallback));
}

bool isFixedSizeOrTransient(X&, Display* d, Window w) {
  const SizeHints h = getWMNormalHints(d, w);
  ::Window owner = None;
  const bool transient = XGetTransientForHint(d, w, &owner) != 0;
  return (h.minSize && h.maxSize && *h.minSize == *h.maxSize) || transient;
}

bool isMapped(const XState& s, Window w) { return s.mappedWindows->count(w) != 0; }

}  // namespace Kestil::Operations

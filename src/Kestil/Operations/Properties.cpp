/*
 * Carries window state between the manager, the server and the client: attributes and hints are
 * read, while WM_STATE, event mask and borders are set through Requests. Newly managed windows get
 * their initial properties before they are placed, and later steps change the state and border
 * colour again.
 */
#include "Kestil/Operations/Properties.hpp"

#include "Kestil/Operations/Placement.hpp"
#include "Kestil/Operations/Reads.hpp"
#include "Kestil/Requests.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Kestil::Operations {

using namespace Kestil::Core;

std::optional<WindowAttributes> readWindowAttributes(X& x, Window w) {
  return readAttributes(x.conf().displayHandle, w);
}

// With no event mask, X delivers the event to the client that created the window.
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
  // Zero from XSendEvent means the event could not be put into wire form.
  if (!XSendEvent(d, w, False, NoEventMask, &e)) throw userError("Error in function sendEvent");
}

void setWMState(X& x, Window w, int state) { Requests::setWMState(x, w, state); }

// The state starts Iconic because the window is not shown yet; revealing it sets NormalState. The
// border width has to be set before tileWindows reads it to work out the client size.
void setInitialProperties(X& x, Window w) {
  const XConfig<Layout>& c = *x.conf().activeConfig;
  setWMState(x, w, IconicState);
  Requests::selectInput(x, w, c.clientEventMask);
  Requests::setBorderWidth(x, w, c.borderThickness);
  Requests::setBorderPixel(x, w, x.conf().normalBorderPixel);
}

// The fallback pixel serves when the colour name yields none.
void setWindowBorderWithFallback(X& x, Window w, const std::string& colour, Pixel fallback) {
  Requests::setBorderPixel(x, w, Requests::namedColour(x, w, colour).value_or(fallback));
}

Requests::PropertyRead transientForRead(Display* d, Window w) { return {d, w, XA_WM_TRANSIENT_FOR, XA_WINDOW, 1}; }

bool fixedSizeOrTransientFrom(Requests::PropertyRead& hints, Requests::PropertyRead& transientFor) {
  const SizeHints h = sizeHintsFrom(hints.get());
  const auto& owner = transientFor.get();
  const bool transient = owner && !owner->empty();
  // Equal sizes count only when both were given; two absent ones do not make a window fixed.
  return (h.minSize && h.maxSize && *h.minSize == *h.maxSize) || transient;
}

bool isFixedSizeOrTransient(Display* d, Window w) {
  Requests::PropertyRead hints = normalHintsRead(d, w);
  Requests::PropertyRead transientFor = transientForRead(d, w);
  return fixedSizeOrTransientFrom(hints, transientFor);
}

}  // namespace Kestil::Operations

#include "Kestil/Util/XUtils.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "Kestil/Util/Font.hpp"

namespace Kestil::Util::XUtils {

Core::Window createNewWindow(Core::X& x, const Core::Rectangle& r, std::optional<Core::EventMask> mask,
                             const std::string& colour, bool overrideRedirect) {
  Core::Display* d = x.conf().displayHandle;
  const Core::Pixel pixel = Font::stringToPixel(d, colour);
  Screen* screen = DefaultScreenOfDisplay(d);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = overrideRedirect ? True : False;
  attrs.background_pixel = pixel;
  attrs.border_pixel = pixel;
  // A zero size would make the request fail and leave the id naming nothing.
  const ::Window w = XCreateWindow(d, x.conf().rootWindow, r.rect_x, r.rect_y, std::max<Core::Dimension>(r.rect_width, 1),
                                   std::max<Core::Dimension>(r.rect_height, 1), 0, DefaultDepthOfScreen(screen),
                                   InputOutput, DefaultVisualOfScreen(screen),
                                   CWOverrideRedirect | CWBorderPixel | CWBackPixel, &attrs);
  XSelectInput(d, w, static_cast<long>(mask.value_or(ExposureMask)));
  if (mask) {
    Core::catchX<void>(
        x,
        [w](Core::X& x) {
          const Core::Atom type = Core::getAtom(x, "_NET_WM_WINDOW_TYPE");
          const long desktop = static_cast<long>(Core::getAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP"));
          XChangeProperty(x.conf().displayHandle, w, type, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&desktop), 1);
        },
        [](Core::X&) {});
  }
  return w;
}

}  // namespace Kestil::Util::XUtils

/*
 * Looks up a colour name in the default screen's default colormap; without a display there is no
 * pixel.
 */
#include "Kestil/Operations/Colors.hpp"

#include <X11/Xlib.h>

#include "Kestil/Requests.hpp"

namespace Kestil::Operations {

std::optional<Pixel> initColor(Display* d, const std::string& name) {
  if (!d) return std::nullopt;
  return Requests::allocNamedColour(d, DefaultColormap(d, DefaultScreen(d)), name);
}

}  // namespace Kestil::Operations

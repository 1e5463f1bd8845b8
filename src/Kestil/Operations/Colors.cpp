#include "Kestil/Operations/Colors.hpp"

#include <X11/Xlib.h>

namespace Kestil::Operations {

std::optional<Pixel> initColor(Display* d, const std::string& name) {
  if (!d) return std::nullopt;
  XColor screenColour, exactColour;
  const Colormap cmap = DefaultColormap(d, DefaultScreen(d));
  if (!XAllocNamedColor(d, cmap, name.c_str(), &screenColour, &exactColour)) return std::nullopt;
  return Pixel(screenColour.pixel) | 0xff000000u;
}

}  // namespace Kestil::Operations

/*
 * Turns a colour name into a pixel through initColor; an empty result becomes black instead of
 * failing.
 */
#include "Kestil/Util/Font.hpp"

#include <X11/Xlib.h>

#include "Kestil/Operations.hpp"

namespace Kestil::Util::Font {

Core::Pixel stringToPixel(Core::Display* d, const std::string& name) {
  if (auto p = Operations::initColor(d, name)) return *p;
  return BlackPixel(d, DefaultScreen(d));
}

}  // namespace Kestil::Util::Font

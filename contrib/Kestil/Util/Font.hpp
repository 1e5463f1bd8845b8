// Colour names to pixel values, black when the server cannot give one.
#pragma once

#include <string>

#include "Kestil/Core.hpp"

namespace Kestil::Util::Font {

// The allocated pixel of the colour, else the default screen's black.
Core::Pixel stringToPixel(Core::Display* d, const std::string& name);

}  // namespace Kestil::Util::Font

// Colours by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::Display;
using Core::Pixel;

// The pixel with its top byte set; absent when it cannot be allocated.
std::optional<Pixel> initColor(Display* d, const std::string& name);

}  // namespace Kestil::Operations

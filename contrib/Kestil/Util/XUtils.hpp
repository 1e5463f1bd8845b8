// Plain solid-coloured helper windows that the server draws alone.
#pragma once

#include <optional>
#include <string>

#include "Kestil/Core.hpp"

namespace Kestil::Util::XUtils {

// An unmapped child of the root at r, background and border the colour,
// border width 0. Without a mask it selects exposure only; with one, that
// mask, and it is typed as a desktop window. A zero width or height is made
// 1, which X accepts.
Core::Window createNewWindow(Core::X& x, const Core::Rectangle& r, std::optional<Core::EventMask> mask,
                             const std::string& colour, bool overrideRedirect);

}  // namespace Kestil::Util::XUtils

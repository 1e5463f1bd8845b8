// Input focus, the button grabs of click focus, and closing windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::Window;
using Core::X;
using Core::XEvent;

// ---- input focus and closing ----
// The time stamp a take-focus message carries while e is handled (null: none).
std::uint32_t takeFocusTime(const XEvent* e);
// Buttons 1 to 3 with any modifier on w, or none of w's button grabs.
void setButtonGrab(X& x, bool grab, Window w);
void setFocusX(X& x, Window w);
void killWindow(X& x, Window w);
void kill(X& x);

}  // namespace Kestil::Operations

// Window state and borders: attributes, WM_STATE and border colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::Atom;
using Core::Display;
using Core::Pixel;
using Core::Window;
using Core::WindowAttributes;
using Core::X;
using Core::XState;

// ---- window state and borders ----
// The attributes of w, or nothing when it cannot be read (a vanished window).
std::optional<WindowAttributes> readWindowAttributes(X& x, Window w);
// Tells the client of w that its window is where wa says, with the given
// border: the answer to a configure request the manager did not carry out.
void sendConfigureNotify(Display* d, Window w, const WindowAttributes& wa, int borderWidth);
void setWMState(X& x, Window w, int state);
void setInitialProperties(X& x, Window w);
void setWindowBorderWithFallback(X& x, Window w, const std::string& colour, Pixel fallback);
bool isFixedSizeOrTransient(Display* d, Window w);

}  // namespace Kestil::Operations

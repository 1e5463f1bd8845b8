// Floating windows and pointer drags.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::Action;
using Core::Position;
using Core::Window;
using Core::X;

// ---- pointer drags ----
// Grabs the pointer on the root and routes its motion to motion until a
// button is released; then ungrabs and runs release. One drag at a time.
void mouseDragCursor(X& x, std::optional<unsigned> glyph,
                     std::function<void(X&, Position, Position)> motion, Action<void> release);

// Floats w where it is now; nothing for a window no workspace holds.
void float_(X& x, Window w);
void mouseMoveWindow(X& x, Window w);
void mouseResizeWindow(X& x, Window w);

}  // namespace Kestil::Operations

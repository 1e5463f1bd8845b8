// The built-in handling of X events, and the X error handler.
#pragma once

#include <optional>
#include <string>

#include "Kestil/Core.hpp"

namespace Kestil::Main {

using Core::X;
using Core::XEvent;

// ---- the handlers ----
// The built-in handling of one event: what processEvent runs after the
// configuration's event hook.
void handle(X& x, const XEvent& e);

// ---- the X error handler ----
// The line the handler prints for an error, or nothing for the errors that
// are expected while windows come and go.
std::optional<std::string> xErrorLine(const std::string& text, int requestCode, int errorCode);
// Installs the process-wide handler: prints, never ends the program.
void installXErrorHandler();

}  // namespace Kestil::Main

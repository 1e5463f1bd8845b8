#include "Kestil/Operations.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Kestil::Operations {

// ==== properties, screens, size hints, placement, focus, state, drags, replacement ====

// ==== refresh, messages, manage, floating, rescreen, grabs, colours, state file, restart ====

}  // namespace Kestil::Operations

// The engine's window operations: the refresh, messages to layouts, manage
// and unmanage, focus, floating and drags, screens, grabs, colours, the
// state file and the restart.
#pragma once

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using namespace Kestil::Core;

// ==== properties, screens, size hints, placement, focus, state, drags, replacement ====

// ==== refresh, messages, manage, floating, rescreen, grabs, colours, state file, restart ====

}  // namespace Kestil::Operations

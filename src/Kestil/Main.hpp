// The program entry, the start-up sequence and the event loop.
#pragma once

#include "Kestil/Core.hpp"

namespace Kestil::Main {

using namespace Kestil::Core;

// ==== entry and command line ====

// ==== start-up, event loop, handlers, grabs, X error handler ====

}  // namespace Kestil::Main

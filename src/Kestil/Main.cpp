#include "Kestil/Main.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Kestil::Main {

// ==== entry and command line ====

// ==== start-up, event loop, handlers, grabs, X error handler ====

}  // namespace Kestil::Main

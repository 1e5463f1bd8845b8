#include "Kestil/Core.hpp"

namespace Kestil::Core {

// ==== text forms of the per-screen values ====

// ==== actions, guards, layouts, messages ====

// ==== life cycle: directories, processes, configuration build ====

}  // namespace Kestil::Core

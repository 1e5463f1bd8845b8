// The passive grabs of the bound keys and buttons on the root window.
#pragma once

#include "Kestil/Core.hpp"

namespace Kestil::Main {

using Core::X;

// ---- grabs ----
// Replace every passive key / button grab on the root by the bound ones,
// each with the four combinations of Num Lock and Lock.
void grabKeyBindings(X& x);
void grabButtonBindings(X& x);

}  // namespace Kestil::Main

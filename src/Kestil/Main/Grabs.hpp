// The passive grabs of the bound keys and buttons, and the lock modifiers
// they must ignore.
#pragma once


#include "Kestil/Core.hpp"

namespace Kestil::Main {

using Core::Display;
using Core::KeyMask;
using Core::KeySym;
using Core::X;

// ---- grabs ----
// The key code's unshifted key symbol, the one bindings name.
KeySym keysymAt0(Display* d, unsigned keycode);
// The event's state without the Num Lock and Lock bits.
KeyMask stripLockModifiers(X& x, KeyMask mask);
// Finds the modifier bits that carry Num_Lock.
void cacheNumlockMask(X& x);
// Replace every passive key / button grab on the root by the bound ones,
// each with the four combinations of Num Lock and Lock.
void grabKeyBindings(X& x);
void grabButtonBindings(X& x);

}  // namespace Kestil::Main

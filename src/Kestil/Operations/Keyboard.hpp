// The keyboard as bindings see it: a key code's unshifted key symbol, the
// lock modifiers a binding ignores, and the key codes to grab for the bound
// key symbols.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::Display;
using Core::KeyMask;
using Core::KeySym;
using Core::X;

// The key code's unshifted key symbol, the one bindings name.
KeySym keysymAt0(Display* d, unsigned keycode);
// Finds the modifier bits that carry Num_Lock.
void cacheNumlockMask(X& x);
// The event's state without the Num Lock and Lock bits.
KeyMask stripLockModifiers(X& x, KeyMask mask);
// What a grab adds to a binding's mask, so that it holds whatever the locks:
// nothing, Num Lock, Lock, both.
std::array<KeyMask, 4> lockCombinations(X& x);
// (mask, key code) pairs to grab for the bound (mask, key symbol) pairs.
std::vector<std::pair<KeyMask, std::uint8_t>> mkGrabs(X& x, const std::vector<std::pair<KeyMask, KeySym>>& keys);

}  // namespace Kestil::Operations

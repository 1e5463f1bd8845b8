// Key submaps: an action that takes the whole keyboard, waits for the next
// key and runs what that key is bound to in its own table.
#pragma once

#include <utility>

#include "Kestil/Core.hpp"

namespace Kestil::Actions::Submap {

// Waits for one key press (modifier keys alone are skipped) or a button
// press, and runs the table's action for the key, if any; a button press
// or an unbound key does nothing. The table's keys are never grabbed one by
// one: the whole keyboard is, while the submap waits.
Core::Action<void> submap(Core::KeyActionMap table);

// The next key press as (mask, key symbol), its mask without Num Lock, Caps
// Lock and the bits above the eight modifiers; a button press gives (0, 0).
// Blocks the engine until then; every other event stays queued for the
// loop. When the keyboard cannot be grabbed (another client holds it) it
// says so on standard error and gives (0, 0) at once.
std::pair<Core::KeyMask, Core::KeySym> waitForKeyPress(Core::X& x);

}  // namespace Kestil::Actions::Submap

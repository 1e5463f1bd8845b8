// Replacing another manager, and restarting this one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/LifeCycle.hpp"

namespace Kestil::Operations {

using Core::X;

// ---- replacement, restart request, whole reads ----
void sendReplace();
// The same, giving up on an owner that stays after giveUpAfter (tests).
void sendReplace(std::chrono::seconds giveUpAfter);
void sendRestart();
using LifeCycle::readWholeHandle;

// Returns only when the program could not be started, or, with resume, the
// state file could not be written (then it is not started at all).
void restart(X& x, const std::string& prog, bool resume);

}  // namespace Kestil::Operations

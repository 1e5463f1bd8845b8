// Replacing another manager, and restarting this one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// What a new image needs from outside to start (the bus it connects to,
// say): the failure's text when it would not start, nothing when it would.
using RestartCheck = std::function<std::optional<std::string>()>;
// Checked in the order added, first thing in every restart.
void addRestartCheck(RestartCheck check);

// Returns only when the program could not be started, or when it is not
// started at all: a restart check failed, or, with resume, the state file
// could not be written.
void restart(X& x, const std::string& prog, bool resume);

}  // namespace Kestil::Operations

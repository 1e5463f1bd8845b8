// Messages to layouts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::SomeMessage;
using Core::WindowWorkspace;
using Core::X;

// To the current workspace's layout; one refresh when it answers.
void sendMessage(X& x, const SomeMessage& m);
// To w's layout (the value given, not the stored one); never refreshes.
void sendMessageWithNoRefresh(X& x, const SomeMessage& m, const WindowWorkspace& w);
// To every workspace's layout, current first; never refreshes.
void broadcastMessage(X& x, const SomeMessage& m);
// Every workspace tagged tag gets l; nothing when l is absent.
void updateLayout(X& x, const std::string& tag, std::optional<Core::Layout> l);

}  // namespace Kestil::Operations

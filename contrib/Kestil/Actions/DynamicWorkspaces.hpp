// Workspaces added to the running window set that no screen shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Actions::DynamicWorkspaces {

// (new workspace, hidden list) -> new hidden list.
using Insertion =
    std::function<std::vector<Core::WindowWorkspace>(Core::WindowWorkspace, std::vector<Core::WindowWorkspace>)>;

// Adds an empty workspace with the configured layout, one refresh; nothing
// (no refresh either) when a workspace of that tag exists.
void addHiddenWorkspaceAt(Core::X& x, const Insertion& f, const std::string& tag);
// In front of the hidden list.
void addHiddenWorkspace(Core::X& x, const std::string& tag);

}  // namespace Kestil::Actions::DynamicWorkspaces

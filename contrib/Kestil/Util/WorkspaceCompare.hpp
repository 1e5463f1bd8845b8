// Workspace order as the configuration lists the tags (unlisted tags after
// them, by text), and filtering workspaces out by tag, for pagers and
// status lines.
#pragma once

#include <compare>
#include <functional>
#include <string>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Util::WorkspaceCompare {

using WorkspaceCompare = std::function<std::strong_ordering(const std::string&, const std::string&)>;
using WorkspaceSort = std::function<std::vector<Core::WindowWorkspace>(std::vector<Core::WindowWorkspace>)>;

// The comparison for a configured tag list (first occurrence counts).
WorkspaceCompare compareByIndex(std::vector<std::string> configured);
// The same for the running configuration's list, read when this runs.
WorkspaceCompare getWsCompare(Core::X& x);
// A stable sort by getWsCompare.
WorkspaceSort getSortByIndex(Core::X& x);
WorkspaceSort sortByIndex(std::vector<std::string> configured);
// Drops the workspaces with any of these tags; the rest keep their order.
WorkspaceSort filterOutWs(std::vector<std::string> tags);

}  // namespace Kestil::Util::WorkspaceCompare

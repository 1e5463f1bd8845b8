// Named scratchpads: programs whose windows a key shows on the current
// workspace and parks again on the hidden workspace "NSP", with exclusive
// groups whose members are not shown together.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Util::NamedScratchpad {

using Core::Window;

struct NS {
  std::string nsName;
  std::string nsCommand;
  Core::Query<bool> nsQuery;
  Core::ManageHook nsHook;
};

using NamedScratchpads = std::vector<NS>;

// Live only: rebuilt after every restart.
struct NSPState {
  // A name to the other members of every group that lists it.
  std::map<std::string, std::vector<NS>> exclusiveGroups;
  std::map<std::string, NS> scratchpadsByName;

  static constexpr Core::TypeId typeId{"Kestil.Util.NamedScratchpad", "NSPState"};
  static NSPState initialValue() { return {}; }
  static std::shared_ptr<const Core::ExtensionValue> extensionType(NSPState v);
};

inline constexpr std::string_view scratchpadWorkspaceTag = "NSP";
// Windows carrying this tag are never parked for a partner's sake.
inline constexpr std::string_view noExclusiveTag = "_NSP_NOEXCLUSIVE";

// Leaves the window as the engine placed it.
Core::WindowSetTransform nonFloating(Core::X& x, Window w);
// Stands for a group member until the configured record is known; matches nothing.
NS placeholderScratchpad(const std::string& name);

// Fills the records from the list once (later records of a name win) and
// puts them in place of the groups' placeholders; afterwards only reads.
// Also marks the parking workspace, so that no new screen is given it.
NSPState fillNSPState(Core::X& x, const NamedScratchpads& scratchpads);

// Runs every record's query (by ascending name) and the hook of each that
// accepts the window; the smallest name's transformation applies last.
Core::ManageHook namedScratchpadManageHook(NamedScratchpads scratchpads);

using WindowAction = std::function<void(Core::X&, Window)>;
// Given the action and the (non-empty) matching windows, decides which get it.
using Selector = std::function<void(Core::X&, const WindowAction&, const std::vector<Window>&)>;
// Run when the scratchpad has no window at all.
using StartAction = std::function<void(Core::X&, const NS&)>;

void onFirstWindow(Core::X& x, const WindowAction& act, const std::vector<Window>& ws);
void spawnScratchpadCommand(Core::X& x, const NS& ns);

// Parks the scratchpad's windows on the current workspace, else brings its
// windows from elsewhere, else starts it; what it brings or starts sends its
// exclusive partners on the current workspace away.
void someNamedScratchpadAction(Core::X& x, const Selector& f, const StartAction& start,
                               const NamedScratchpads& scratchpads, const std::string& name);
void customRunNamedScratchpadAction(Core::X& x, const StartAction& start, const NamedScratchpads& scratchpads,
                                    const std::string& name);

// Replaces the exclusive groups. A name listed twice in a group counts once,
// so no scratchpad is its own partner. Marks the parking workspace too.
void addExclusives(Core::X& x, const std::vector<std::vector<std::string>>& groups);
// Parks the partners of name found on the current workspace.
void hideUnwanted(Core::X& x, const std::string& name);
// Puts the focused scratchpad window back in its place, enforces its group,
// then drops its exemption tag.
void resetFocusedNSP(Core::X& x);
// Creates "NSP" unless one of these workspaces has that tag.
void ensureScratchpadWorkspace(Core::X& x, const std::vector<Core::WindowWorkspace>& workspaces);

// The groups addExclusives stores, as names.
std::map<std::string, std::vector<std::string>> exclusiveNames(const std::vector<std::vector<std::string>>& groups);

}  // namespace Kestil::Util::NamedScratchpad

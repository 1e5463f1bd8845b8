/*
 * Shows and hides scratchpad windows by shifting them between the current workspace and a parking
 * workspace. The shared NSPState holds the records by name and the exclusive groups; fillNSPState
 * loads the records on first use, and later calls work from what is stored.
 * someNamedScratchpadAction parks, fetches or starts a scratchpad, then lets hideUnwanted park its
 * group partners still in view. Groups set before the records are known hold placeholders, which
 * fillNSPState replaces by name.
 */
#include "Kestil/Util/NamedScratchpad.hpp"

#include <algorithm>

#include "Kestil/Actions/DynamicWorkspaces.hpp"
#include "Kestil/Actions/TagWindows.hpp"
#include "Kestil/LifeCycle.hpp"
#include "Kestil/ManageHook.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Util/ExtensibleState.hpp"

namespace Kestil::Util::NamedScratchpad {

namespace ES = Util::ExtensibleState;
using Core::WindowStackSet;

std::shared_ptr<const Core::ExtensionValue> NSPState::extensionType(NSPState v) {
  return std::make_shared<const Core::StateExtension<NSPState>>(std::move(v));
}

Core::WindowSetTransform nonFloating(Core::X&, Window) {
  return [](WindowStackSet s) { return s; };
}

// The query never matches, so a group partner with no record of its name hides nothing.
NS placeholderScratchpad(const std::string& name) {
  return NS{name, "", [](Core::X&, Window) { return false; }, nonFloating};
}

namespace {

// The start-up and every use of the scratchpads mark it, so that it is
// marked before a window is ever parked on it, in every process.
void markParkingWorkspace(Core::X& x) {
  auto parking = ES::get<Core::ParkingWorkspaces>(x);
  if (parking.tags.insert(std::string(scratchpadWorkspaceTag)).second) ES::put(x, std::move(parking));
}

}  // namespace

NSPState fillNSPState(Core::X& x, const NamedScratchpads& scratchpads) {
  markParkingWorkspace(x);
  NSPState st = ES::get<NSPState>(x);
  // A non-empty map counts as filled, so a different list passed later has no effect; an empty
  // list is tried again on each call.
  if (!st.scratchpadsByName.empty()) return st;
  for (const NS& r : scratchpads) st.scratchpadsByName.insert_or_assign(r.nsName, r);
  // By name the last record of the list wins, as in the map.
  for (auto& [name, others] : st.exclusiveGroups)
    for (NS& member : others)
      if (auto it = st.scratchpadsByName.find(member.nsName); it != st.scratchpadsByName.end()) member = it->second;
  ES::put(x, st);
  return st;
}

Core::ManageHook namedScratchpadManageHook(NamedScratchpads scratchpads) {
  return [scratchpads = std::move(scratchpads)](Core::X& x, Window w) -> Core::WindowSetTransform {
    const NSPState st = fillNSPState(x, scratchpads);
    std::vector<Core::WindowSetTransform> fs;
    for (const auto& [name, r] : st.scratchpadsByName)
      if (r.nsQuery(x, w)) fs.push_back(r.nsHook(x, w));
    return [fs = std::move(fs)](WindowStackSet s) {
      // Applied from last to first, like composed functions: with matches a and b the result is
      // a(b(s)), so the first record in the map has the final say.
      for (auto it = fs.rbegin(); it != fs.rend(); ++it) s = (*it)(std::move(s));
      return s;
    };
  };
}

void onFirstWindow(Core::X& x, const WindowAction& act, const std::vector<Window>& ws) {
  if (!ws.empty()) act(x, ws.front());
}

void spawnScratchpadCommand(Core::X& x, const NS& ns) { LifeCycle::spawn(x, ns.nsCommand); }

namespace {

const std::string& nspTag() {
  static const std::string t(scratchpadWorkspaceTag);
  return t;
}

std::vector<Window> windowsOf(const Core::WindowWorkspace& w) {
  return w.stack ? StackSet::integrate(*w.stack) : std::vector<Window>{};
}

std::vector<Window> matching(Core::X& x, const Core::Query<bool>& q, const std::vector<Window>& ws) {
  std::vector<Window> r;
  for (Window w : ws)
    if (q(x, w)) r.push_back(w);
  return r;
}

bool hasNSP(const std::vector<Core::WindowWorkspace>& ws) {
  return std::any_of(ws.begin(), ws.end(), [](const auto& w) { return w.tag == nspTag(); });
}

void shiftTo(Core::X& x, const std::string& tag, Window w) {
  Operations::windows(x, [&](WindowStackSet s) { return StackSet::shiftWin(tag, w, std::move(s)); });
}

// The property read as bytes, each byte one character, split as tags are.
bool exempt(Core::X& x, Window w) {
  const std::string text = ManageHook::stringProperty("_KESTIL_TAGS")(x, w);
  std::wstring wide;
  // unsigned keeps bytes above 127 positive: 0xE9 becomes 233, not a negative value.
  for (unsigned char c : text) wide += static_cast<wchar_t>(c);
  const std::wstring tag(noExclusiveTag.begin(), noExclusiveTag.end());
  const auto words = Actions::TagWindows::splitWords(wide);
  return std::find(words.begin(), words.end(), tag) != words.end();
}

}  // namespace

void ensureScratchpadWorkspace(Core::X& x, const std::vector<Core::WindowWorkspace>& workspaces) {
  if (!hasNSP(workspaces)) Actions::DynamicWorkspaces::addHiddenWorkspace(x, nspTag());
}

void someNamedScratchpadAction(Core::X& x, const Selector& f, const StartAction& start,
                               const NamedScratchpads& scratchpads, const std::string& name) {
  const NSPState st = fillNSPState(x, scratchpads);
  const auto found = st.scratchpadsByName.find(name);
  if (found == st.scratchpadsByName.end()) return;
  const NS& r = found->second;
  // A copy taken before anything moves, so both lists of matches and the tag to fetch windows to
  // describe the same moment.
  const WindowStackSet s = x.state().stackSet;
  const std::string here = s.current.workspace.tag;
  const auto onCurrent = matching(x, r.nsQuery, windowsOf(s.current.workspace));
  const auto everywhere = matching(x, r.nsQuery, StackSet::allWindows(s));
  if (!onCurrent.empty()) {
    ensureScratchpadWorkspace(x, StackSet::workspaces(s));
    f(x, [](Core::X& x, Window w) { shiftTo(x, nspTag(), w); }, onCurrent);
    return;
  }
  // Nothing matched on the current workspace, so each of these windows stands on another one,
  // parked or not.
  if (!everywhere.empty()) f(x, [here](Core::X& x, Window w) { shiftTo(x, here, w); }, everywhere);
  else start(x, r);
  // Runs after a start as well, so partners are parked whether or not the new window is there yet.
  hideUnwanted(x, name);
}

void customRunNamedScratchpadAction(Core::X& x, const StartAction& start, const NamedScratchpads& scratchpads,
                                    const std::string& name) {
  someNamedScratchpadAction(x, onFirstWindow, start, scratchpads, name);
}

std::map<std::string, std::vector<std::string>> exclusiveNames(const std::vector<std::vector<std::string>>& groups) {
  // For the group a, b, c this gives a: b c, b: a c and c: b a. A further group b, d puts d in
  // front for b: d a c. A partner shared by two groups is listed twice.
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& listed : groups) {
    // Repeats are removed first, or a name listed twice would become its own partner.
    std::vector<std::string> g;
    for (const auto& n : listed)
      if (std::find(g.begin(), g.end(), n) == g.end()) g.push_back(n);
    for (std::size_t k = 0; k < g.size(); ++k) {
      // The earlier members nearest first, then the later ones in order.
      std::vector<std::string> others(g.rend() - static_cast<std::ptrdiff_t>(k), g.rend());
      others.insert(others.end(), g.begin() + static_cast<std::ptrdiff_t>(k) + 1, g.end());
      auto& joined = out[g[k]];
      joined.insert(joined.begin(), others.begin(), others.end());  // the later group in front
    }
  }
  return out;
}

void addExclusives(Core::X& x, const std::vector<std::vector<std::string>>& groups) {
  markParkingWorkspace(x);
  const NSPState before = ES::get<NSPState>(x);
  // Starts empty, so these groups replace those set before, and the missing records make
  // fillNSPState do its work below instead of returning early.
  NSPState st;
  for (const auto& [name, others] : exclusiveNames(groups)) {
    auto& members = st.exclusiveGroups[name];
    for (const auto& o : others) members.push_back(placeholderScratchpad(o));
  }
  // Stored before the refill, since fillNSPState reads the state from there and swaps the
  // placeholders for the known records. With no records yet, they stay until the first fill.
  ES::put(x, st);
  if (!before.scratchpadsByName.empty()) {
    NamedScratchpads records;
    for (const auto& [name, r] : before.scratchpadsByName) records.push_back(r);
    fillNSPState(x, records);
  }
}

void hideUnwanted(Core::X& x, const std::string& name) {
  const NSPState st = ES::get<NSPState>(x);
  const auto group = st.exclusiveGroups.find(name);
  if (group == st.exclusiveGroups.end()) return;
  const WindowStackSet s = x.state().stackSet;
  if (!s.current.workspace.stack) return;
  // An exempt focused window stops the whole pass, while an exempt window met in the loop only
  // keeps itself in view.
  if (exempt(x, s.current.workspace.stack->focus)) return;
  const auto all = StackSet::workspaces(s);
  const auto& partners = group->second;
  for (Window w : windowsOf(s.current.workspace)) {
    if (exempt(x, w)) continue;
    const bool partner = std::any_of(partners.rbegin(), partners.rend(), [&](const NS& p) { return p.nsQuery(x, w); });
    if (!partner) continue;
    ensureScratchpadWorkspace(x, all);
    shiftTo(x, nspTag(), w);
  }
}

void resetFocusedNSP(Core::X& x) {
  const NSPState st = ES::get<NSPState>(x);
  const auto& stack = x.state().stackSet->current.workspace.stack;
  if (!stack) return;
  // Taken by value, since windows may replace the stack that the reference looks into.
  const Window w = stack->focus;
  // The first matching record ends the search, so a window that fits several is reset by one only.
  for (const auto& [name, r] : st.scratchpadsByName) {
    if (!r.nsQuery(x, w)) continue;
    Operations::windows(x, r.nsHook(x, w));
    hideUnwanted(x, name);
    Actions::TagWindows::delTag(x, std::string(noExclusiveTag), w);
    return;
  }
}

}  // namespace Kestil::Util::NamedScratchpad

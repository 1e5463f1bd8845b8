/*
 * Adds a workspace without windows to the hidden list in one windows call, leaving its position to
 * an insertion function.
 */
#include "Kestil/Actions/DynamicWorkspaces.hpp"

#include "Kestil/Operations.hpp"

namespace Kestil::Actions::DynamicWorkspaces {

void addHiddenWorkspaceAt(Core::X& x, const Insertion& f, const std::string& tag) {
  auto& s = *x.state().stackSet;
  if (StackSet::forEachWorkspace(s, [&](const auto& w) { return w.tag == tag; })) return;
  Core::WindowWorkspace fresh{tag, x.conf().activeConfig->layoutDefinition, std::nullopt};
  Operations::windows(x, [&](Core::WindowStackSet s) {
    // f receives the old list by move, and what it returns replaces that list, so it must pass on
    // each workspace that is to stay.
    s.hidden = f(fresh, std::move(s.hidden));
    return s;
  });
}

void addHiddenWorkspace(Core::X& x, const std::string& tag) {
  addHiddenWorkspaceAt(
      x,
      [](Core::WindowWorkspace w, std::vector<Core::WindowWorkspace> hidden) {
        hidden.insert(hidden.begin(), std::move(w));
        return hidden;
      },
      tag);
}

}  // namespace Kestil::Actions::DynamicWorkspaces

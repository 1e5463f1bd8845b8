// What the test manager in programs/ uses beside its launch (Launch.hpp)
// and its commands (Commands.hpp): event masks, workspace keys, a column
// arrangement and the texts it reports.
#pragma once

#include <string>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Operations.hpp"
#include "support/Commands.hpp"

#include <X11/X.h>

namespace Kestil::Test {

// Root properties on: the setups whose refresh counter is not to wake
// them (a bench times them) leave it off.
template <class L>
void selectTestMasks(Core::XConfig<L>& conf, bool rootProperties = true) {
  conf.clientEventMask = StructureNotifyMask | EnterWindowMask | PropertyChangeMask;
  conf.rootEventMask = SubstructureRedirectMask | SubstructureNotifyMask | EnterWindowMask | LeaveWindowMask |
                       StructureNotifyMask | ButtonPressMask | (rootProperties ? PropertyChangeMask : 0);
}

// For the refresh hook: its runs so far on the root property name
// (CARDINAL). The program counts under one name.
inline void countRefresh(Core::X& x, const char* name) {
  static long refreshes = 0;
  setRootCardinal(x, name, ++refreshes);
}

// mod + 1..9: greedyView of the workspace with that index.
inline void bindGreedyViews(Core::KeyActionMap& keys, const Core::XConfig<Core::Layout>& conf) {
  for (std::size_t i = 0; i < conf.workspaces.size() && i < 9; ++i) {
    const std::string tag = conf.workspaces[i];
    keys[{conf.modifierMask, 0x31 + i}] = [tag](Core::X& x) {  // XK_1 + i
      Operations::windows(x, [tag](Core::WindowStackSet s) { return StackSet::greedyView(tag, std::move(s)); });
    };
  }
}

// The workspace with index i in the configuration; none out of range.
inline void viewIndex(Core::X& x, long i) {
  const auto& tags = x.conf().activeConfig->workspaces;
  if (i < 0 || std::size_t(i) >= tags.size()) return;
  Operations::windows(x, [t = tags[std::size_t(i)]](Core::WindowStackSet s) {
    return StackSet::view(t, std::move(s));
  });
}

inline void focusWindow(Core::X& x, Core::Window w) {
  Operations::windows(x, [w](Core::WindowStackSet s) { return StackSet::focusWindow(w, std::move(s)); });
}

// Equal columns in screen order.
inline Core::WindowRects equalColumns(const Core::Rectangle& r, const StackSet::Stack<Core::Window>& s) {
  Core::WindowRects out;
  const auto ws = StackSet::integrate(s);
  const Core::Dimension w = r.rect_width / Core::Dimension(ws.size());
  for (std::size_t i = 0; i < ws.size(); ++i)
    out.emplace_back(ws[i], Core::Rectangle{r.rect_x + Core::Position(i * w), r.rect_y, w, r.rect_height});
  return out;
}

// tag=layout lines, in workspaces order.
inline std::string layoutLines(Core::X& x) {
  std::string out;
  for (const auto& w : StackSet::workspaces(*x.state().stackSet)) out += w.tag + "=" + w.layout.show() + "\n";
  return out;
}

// The state file text of this state.
inline std::string stateText(Core::X& x) {
  std::string out;
  Operations::showsPrec(out, 0, Operations::toStateFile(x.state()));
  return out;
}

}  // namespace Kestil::Test

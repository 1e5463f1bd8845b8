// The refresh: the one entry that applies a change of the window set and
// makes the display show it, and its part that needs no server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::Window;
using Core::WindowRects;
using Core::WindowSetTransform;
using Core::WindowStackSet;
using Core::X;

// The one refresh: applies f to the window set and makes the display show
// it. Every shown workspace is laid out with its own windows, also when
// several share a tag.
void windows(X& x, const WindowSetTransform& f);

// ---- the refresh's part that needs no server ----
// What a change of the window set from old to now means, before any layout runs.
struct RefreshPlan {
  std::vector<Window> fresh;      // in now, not in old: initial properties
  std::vector<Window> withdrawn;  // in old, not in now: WM_STATE withdrawn
  std::vector<Window> nowSorted;  // every window of now, sorted, to look up
  // Indices into now.hidden of the workspaces that left the screens.
  std::vector<std::size_t> hiddenNow;
  bool operator==(const RefreshPlan&) const = default;
};
RefreshPlan planRefresh(const WindowStackSet& old, const WindowStackSet& now);

// One shown screen of now (the current first): the stack its layout gets,
// and its floating windows' places.
struct ScreenPlan {
  std::optional<StackSet::Stack<Window>> tiled;
  WindowRects floating;
  bool operator==(const ScreenPlan&) const = default;
};
std::vector<ScreenPlan> planScreens(const WindowStackSet& now);

// Each screen's placements (floating first, then the layout's, in its
// order) make one restack list; all of them in screen order are placed.
struct Placement {
  WindowRects placed;
  std::vector<std::vector<Window>> restacks;
  bool operator==(const Placement&) const = default;
};
Placement placeScreens(const std::vector<ScreenPlan>& screens, const std::vector<WindowRects>& layouts);

// The windows to hide: those of old's shown workspaces, then the fresh
// ones, each once, that got no placement.
std::vector<Window> windowsToHide(const WindowStackSet& old, const std::vector<Window>& fresh,
                                  const WindowRects& placed);
// Shows w; recorded as mapped by us only while it is in the window set.
void reveal(X& x, Window w);
// Unmaps w if we mapped it, counting the unmap event it will cause.
void hide(X& x, Window w);
// Each of windows (the set's) that we have not mapped gets its Iconic WM_STATE
// back where a client changed or deleted it: a restart's scan adopts an
// unmapped window only by that state.
void keepHiddenStates(X& x, const std::vector<Window>& windows);

}  // namespace Kestil::Operations

// The screens: Xinerama's rectangles cleaned, the screen under a point,
// and the workspaces paired with the screens.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::Display;
using Core::Position;
using Core::Rectangle;
using Core::WindowScreen;
using Core::WindowStackSet;
using Core::X;

// ---- screens ----
// Whether inner lies inside outer (edges inclusive) and is not equal to it.
bool containedIn(const Rectangle& inner, const Rectangle& outer);
// Drops rectangles lying inside another one of the list, then duplicates.
std::vector<Rectangle> nubScreens(std::vector<Rectangle> rs);
// The Xinerama screens, or the root window's geometry; cleaned.
std::vector<Rectangle> getCleanedScreenInfo(Display* d);
// Left and top edges belong to the rectangle, right and bottom do not.
bool pointWithin(Position px, Position py, const Rectangle& r);
// The first shown screen (current, then visible) containing the point.
std::optional<WindowScreen> pointScreenOf(const WindowStackSet& s, Position px, Position py);
std::optional<WindowScreen> pointScreen(X& x, Position px, Position py);

// Whether the window set shows exactly these screen rectangles, in any
// order and whichever is current.
bool sameScreens(const WindowStackSet& ws, const std::vector<Rectangle>& rs);
// The workspaces paired with these screen rectangles in order: the current
// one on the first, then the visible and the hidden ones on the rest. A
// hidden workspace whose tag is parking is passed over and stays hidden.
// Every pairing of workspaces with changed screens is this one.
WindowStackSet pairWithScreens(WindowStackSet ws, const std::vector<Rectangle>& rs,
                               const std::set<std::string>& parking);
void rescreen(X& x);

}  // namespace Kestil::Operations

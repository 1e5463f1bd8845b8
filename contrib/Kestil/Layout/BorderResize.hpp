// Makes every tiled window resizable with the mouse from its four edges:
// four invisible border windows lie along the inside of each window, and a
// drag on one asks the layout for a new rectangle with SetGeometry.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Layout/LayoutModifier.hpp"
#include "Kestil/TextForm.hpp"

namespace Kestil::Layout::BorderResize {

using Core::Dimension;
using Core::Position;
using Core::Rectangle;
using Core::SomeMessage;
using Core::Window;
using Core::WindowRects;
using Core::X;
using LayoutModifier::WindowStack;

enum class BorderType { RightSideBorder, LeftSideBorder, TopSideBorder, BottomSideBorder };

struct BorderInfo {
  Window bWin = 0;
  Rectangle bRect;
  BorderType bType = BorderType::RightSideBorder;
  bool operator==(const BorderInfo&) const = default;
};

// Per window the last pass placed: its rectangle and its border windows
// (right, left, top, bottom).
using RectWithBorders = std::pair<Rectangle, std::vector<BorderInfo>>;
using BorderMap = std::map<Window, RectWithBorders>;

struct Placement {
  Rectangle rect;
  unsigned glyph;  // of the standard cursor font
  BorderType side;
  bool operator==(const Placement&) const = default;
};
// Right, left, top, bottom, inside r along its edges, s thick.
std::vector<Placement> borderPlacements(Dimension s, const Rectangle& r);

// Creates, sets up and maps one border window.
BorderInfo openBorderWindow(X& x, const Placement& p);
// Destroys the border windows of the map that this process opened for
// their window and that still exist; ids from elsewhere (a state file) are
// never touched.
void closeBorderWindows(X& x, const BorderMap& m);
// (border window, (side, window, window rectangle)), in map order.
using IndexEntry = std::pair<Window, std::tuple<BorderType, Window, Rectangle>>;
std::vector<IndexEntry> borderIndex(const BorderMap& m);

// The rectangle a drag of side asks for with the pointer at (px, py), from
// the window's rectangle at the press; none when it would not be positive.
std::optional<Rectangle> dragRectangle(BorderType side, const Rectangle& host, Position px, Position py);

struct BorderResize : LayoutModifier::LayoutModifier<BorderResize> {
  Dimension brBorderSize = 2;
  BorderMap brWrsLastTime;

  static constexpr Core::TypeId typeId{"Kestil.Layout.BorderResize", "BorderResize"};
  bool operator==(const BorderResize&) const = default;

  // A press on one of our border windows starts a drag; Hide and
  // ReleaseResources destroy every border window.
  std::optional<BorderResize> handleMess(X& x, const SomeMessage& m) const;
  static bool wantsEvent(int type);  // DestroyNotify and ButtonPress
  // Opens, keeps or destroys border windows to match the placed windows and
  // puts each window's four in front of it.
  std::pair<WindowRects, std::optional<BorderResize>> redoLayout(X& x, const Rectangle& r,
                                                                 const std::optional<WindowStack>& s,
                                                                 const WindowRects& rects) const;

  static auto textForm();  // defined in the source, the one place that prints and reads it
};

BorderResize borderResize(Dimension size = 2);

// The X requests of border windows, sent through the engine's record of
// what the server has; replaceable so that tests can watch them. open
// creates and maps, at least 1x1 whatever the rectangle.
struct BorderWindowRequests {
  std::function<Window(X&, const Rectangle&, unsigned glyph)> open;
  std::function<void(X&, Window)> destroy;
};
BorderWindowRequests& borderWindowRequests();

// Border windows this process has opened and not destroyed, by display.
std::size_t openBorderWindowCount(Core::Display* d);

}  // namespace Kestil::Layout::BorderResize

// Its printer and reader are compiled once, into the library.
extern template class Kestil::Layout::LayoutModifier::LayoutModifier<Kestil::Layout::BorderResize::BorderResize>;

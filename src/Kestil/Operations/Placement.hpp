// Size hints and placement: where tiled and floating windows go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::Dimension;
using Core::Display;
using Core::Rectangle;
using Core::ScreenId;
using Core::Window;
using Core::WindowAttributes;
using Core::WindowRects;
using Core::WindowStackSet;
using Core::X;

// ---- size hints (client sizes, without border) ----
using Size = std::pair<Dimension, Dimension>;
using AspectRange = std::pair<Size, Size>;  // (min x, min y), (max x, max y)
struct SizeHints {
  std::optional<Size> minSize;
  std::optional<Size> maxSize;
  std::optional<Size> resizeInc;
  std::optional<AspectRange> aspect;
  std::optional<Size> baseSize;
  std::optional<std::int32_t> winGravity;
  bool operator==(const SizeHints&) const = default;
};
// WM_NORMAL_HINTS; every group absent when the window has none.
SizeHints getWMNormalHints(Display* d, Window w);
Size applyAspectHint(const AspectRange& range, Size s);
Size applySizeHints_(const SizeHints& hints, Size s);
Size hintedContentSize(const SizeHints& hints, std::int32_t width, std::int32_t height);

// ---- placement (outer rectangles, border included) ----
Rectangle scaleRationalRect(const Rectangle& screen, const StackSet::RationalRect& r);
// The client size that makes the outer size fit, never below 1.
Dimension tiledClientSize(Dimension outer, std::int32_t borderWidth);
void tileWindow(X& x, Window w, const Rectangle& r);
// tileWindow of each placement, in order, with all border widths read in
// one wait.
void tileWindows(X& x, const WindowRects& placements);
// The pure part of floatLocation: fails on a screen without area.
std::pair<ScreenId, StackSet::RationalRect> floatRectangle(const WindowStackSet& s, bool managed,
                                                          const WindowAttributes& wa,
                                                          const SizeHints& hints);
std::pair<ScreenId, StackSet::RationalRect> floatLocation(X& x, Window w);
std::vector<Window> windowListDifference(const std::vector<Window>& xs, const std::vector<Window>& ys);

}  // namespace Kestil::Operations

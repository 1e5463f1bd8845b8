// Gaps around the edge of the rectangle a layout gets (the screen border)
// and around every tiled window (the window border), with a rule that drops
// both while at most one window of the workspace is laid out.
#pragma once

#include <functional>
#include <gmpxx.h>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Layout/LayoutModifier.hpp"
#include "Kestil/TextForm.hpp"

namespace Kestil::Layout::Spacing {

using Core::Rectangle;
using Core::SomeMessage;
using Core::Window;
using Core::WindowRects;
using LayoutModifier::InnerResult;
using LayoutModifier::InnerWorkspace;
using LayoutModifier::WindowStack;

// Gap sizes in pixels, stored as given (negative ones too); every use clamps.
struct Border {
  mpz_class top, bottom, right, left;
  bool operator==(const Border&) const = default;
};
void showsPrec(std::string& out, int prec, const Border& b);
TextForm::Readings<Border> readBorder(int prec, TextForm::Input in);

// A negative size counts as 0.
mpz_class clampBorderSide(const mpz_class& side);
Border nonNegativeBorder(const Border& b);
// The screen rectangle reduced by the clamped border, never below 2 pixels.
Rectangle screenGapRectangle(const Border& screenBorder, const Rectangle& screen);
// The windows of a workspace's stack in screen order; none without a stack.
std::vector<Window> stackWindows(const std::optional<WindowStack>& stack);

// Changes one field of a running spacing modifier by the function it carries.
struct SpacingModifier {
  struct AdjustSmartBorder { std::function<bool(bool)> f; };
  struct AdjustScreenBorder { std::function<Border(Border)> f; };
  struct AdjustScreenBorderEnabled { std::function<bool(bool)> f; };
  struct AdjustWindowBorder { std::function<Border(Border)> f; };
  struct AdjustWindowBorderEnabled { std::function<bool(bool)> f; };
  std::variant<AdjustSmartBorder, AdjustScreenBorder, AdjustScreenBorderEnabled, AdjustWindowBorder,
               AdjustWindowBorderEnabled>
      value;
  static constexpr Core::TypeId typeId{"Kestil.Layout.Spacing", "SpacingModifier"};
};

struct Spacing : LayoutModifier::LayoutModifier<Spacing> {
  bool smartBorder = false;
  Border screenBorder;
  bool screenBorderEnabled = true;
  Border windowBorder;
  bool windowBorderEnabled = true;

  static constexpr Core::TypeId typeId{"Kestil.Layout.Spacing", "Spacing"};
  bool operator==(const Spacing& o) const {
    return smartBorder == o.smartBorder && screenBorder == o.screenBorder &&
           screenBorderEnabled == o.screenBorderEnabled && windowBorder == o.windowBorder &&
           windowBorderEnabled == o.windowBorderEnabled;
  }

  template <class L>
  InnerResult<L> modifyLayout(Core::X& x, const InnerWorkspace<L>& w, const Rectangle& r) const;
  std::optional<Spacing> pureMess(const SomeMessage& m) const;
  static constexpr bool wantsEvent(int) { return false; }
  std::pair<WindowRects, std::optional<Spacing>> pureModifier(const Rectangle& r,
                                                              const std::optional<WindowStack>& s,
                                                              const WindowRects& rects) const;
  std::string modifierDescription() const { return "Spacing"; }

  static auto textForm();  // defined in the source, the one place that prints and reads it

  // The part of modifyLayout after the inner run: with the smart border and
  // at most one stack window laid out, the stack windows grow back over the
  // gap taken and the others move towards the nearer edges; else unchanged.
  WindowRects smartScreenRects(const Rectangle& screen, const Rectangle& reduced,
                               const std::optional<WindowStack>& s, const WindowRects& rects) const;
};

Spacing spacingRaw(bool smart, const Border& screen, bool screenEnabled, const Border& window, bool windowEnabled);
// n on every side.
Border uniformBorder(const mpz_class& n);

template <class L>
InnerResult<L> Spacing::modifyLayout(Core::X& x, const InnerWorkspace<L>& w, const Rectangle& r) const {
  if (!screenBorderEnabled) return ::Kestil::Layout::LayoutModifier::runInner(x, w, r);
  const Rectangle reduced = screenGapRectangle(screenBorder, r);
  InnerResult<L> res = ::Kestil::Layout::LayoutModifier::runInner(x, w, reduced);
  if (smartBorder) res.rects = smartScreenRects(r, reduced, w.stack, res.rects);
  return res;
}

}  // namespace Kestil::Layout::Spacing

// Its printer and reader are compiled once, into the library.
extern template class Kestil::Layout::LayoutModifier::LayoutModifier<Kestil::Layout::Spacing::Spacing>;

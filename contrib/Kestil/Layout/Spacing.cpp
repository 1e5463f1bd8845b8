/*
 * Insets rectangles to leave gaps around the screen and around windows. modifyLayout in the header
 * takes the screen gap through screenGapRectangle and, with the smart border on, passes the inner
 * layout's result to smartScreenRects; pureModifier insets each stack window by the window border.
 * Both sort the rectangles with byMembership, whose count of laid-out stack windows decides the
 * smart case. Borders are stored as given and clamped only when a rectangle is shrunk.
 */
#include "Kestil/Layout/Spacing.hpp"

#include <unordered_set>

#include "Kestil/Util/Rectangle.hpp"

namespace Kestil::Layout::Spacing {

namespace R = Kestil::Util::Rectangle;
using namespace TextForm;

constexpr auto borderForm = TextForm::recordForm<Border>(
    "Border", TextForm::member("top", &Border::top, TextForm::bigIntegerForm),
    TextForm::member("bottom", &Border::bottom, TextForm::bigIntegerForm),
    TextForm::member("right", &Border::right, TextForm::bigIntegerForm),
    TextForm::member("left", &Border::left, TextForm::bigIntegerForm));

auto Spacing::textForm() {
  namespace TF = TextForm;
  return TF::recordForm<Spacing>("Spacing", TF::member("smartBorder", &Spacing::smartBorder, TF::boolForm),
                                 TF::member("screenBorder", &Spacing::screenBorder, borderForm),
                                 TF::member("screenBorderEnabled", &Spacing::screenBorderEnabled, TF::boolForm),
                                 TF::member("windowBorder", &Spacing::windowBorder, borderForm),
                                 TF::member("windowBorderEnabled", &Spacing::windowBorderEnabled, TF::boolForm));
}

mpz_class clampBorderSide(const mpz_class& side) { return side < 0 ? mpz_class(0) : side; }

// The brace order follows the declaration order in Border; swapping two entries would still
// compile and exchange the sides.
Border nonNegativeBorder(const Border& b) {
  return {clampBorderSide(b.top), clampBorderSide(b.bottom), clampBorderSide(b.right), clampBorderSide(b.left)};
}

namespace {

// Clamping comes first because a negative side would enlarge the rectangle, which smartScreenRects
// does on purpose by calling withBorder directly.
Rectangle shrink(const Border& b, const Rectangle& r) {
  const Border c = nonNegativeBorder(b);
  return R::withBorder(c.top, c.bottom, c.right, c.left, 2, r);
}

// Each pair through member or other by whether its window is in the stack,
// with the count of member pairs.
template <class FM, class FO>
std::pair<WindowRects, std::size_t> byMembership(const std::optional<WindowStack>& s, const WindowRects& rects,
                                                 FM&& member, FO&& other) {
  // Without a stack the set is empty, so every pair goes to other and the count stays 0.
  const std::vector<Window> ws = stackWindows(s);
  const std::unordered_set<Window> in(ws.begin(), ws.end());
  std::pair<WindowRects, std::size_t> out;
  out.first.reserve(rects.size());
  for (const auto& [w, rect] : rects) {
    if (in.count(w)) {
      // Counts laid-out pairs, not stack entries: three stacked windows of which the layout
      // returns one give 1.
      ++out.second;
      out.first.emplace_back(w, member(rect));
    } else {
      out.first.emplace_back(w, other(rect));
    }
  }
  return out;
}

// Low 32 bits, two's complement, added to a coordinate with wrap-around.
Core::Position moved(Core::Position p, const mpz_class& by) {
  // Unsigned addition keeps overflow defined: moving 5 by -10 adds 4294967286, and the sum
  // 4294967291 is -5 as a signed 32-bit value.
  return static_cast<Core::Position>(static_cast<std::uint32_t>(p) + R::low32(by));
}

}  // namespace

Rectangle screenGapRectangle(const Border& screenBorder, const Rectangle& screen) { return shrink(screenBorder, screen); }

std::vector<Window> stackWindows(const std::optional<WindowStack>& stack) {
  if (!stack) return {};
  return StackSet::integrate(*stack);
}

WindowRects Spacing::smartScreenRects(const Rectangle& screen, const Rectangle& reduced,
                                      const std::optional<WindowStack>& s, const WindowRects& rects) const {
  // With 10 pixels taken from every side, t, b, r and l are all -10, and withBorder then grows a
  // stack window by 10 each way.
  const auto outer = R::toPointRectangle(screen);
  const auto inner = R::toPointRectangle(reduced);
  // The gap actually taken off each side, as non-positive amounts.
  const mpz_class t = outer.corner_y1 - inner.corner_y1;
  const mpz_class b = inner.corner_y2 - outer.corner_y2;
  const mpz_class r = inner.corner_x2 - outer.corner_x2;
  const mpz_class l = outer.corner_x1 - inner.corner_x1;
  const auto mid = R::center(screen);
  auto [out, counted] = byMembership(
      s, rects, [&](const Rectangle& rect) { return R::withBorder(t, b, r, l, 2, rect); },
      [&](const Rectangle& rect) {
        // Windows outside the stack keep their size: with a gap of 10, a centre left of the
        // screen's moves 10 left (l), one to the right moves 10 right (-r), and an equal one stays
        // on that axis.
        const auto c = R::center(rect);
        Rectangle m = rect;
        if (c.first < mid.first) m.rect_x = moved(m.rect_x, l);
        else if (c.first > mid.first) m.rect_x = moved(m.rect_x, -r);
        if (c.second < mid.second) m.rect_y = moved(m.rect_y, t);
        else if (c.second > mid.second) m.rect_y = moved(m.rect_y, -b);
        return m;
      });
  return counted <= 1 ? out : rects;
}

std::pair<WindowRects, std::optional<Spacing>> Spacing::pureModifier(const Rectangle&,
                                                                     const std::optional<WindowStack>& s,
                                                                     const WindowRects& rects) const {
  if (!windowBorderEnabled) return {rects, std::nullopt};
  auto [out, counted] = byMembership(
      s, rects, [&](const Rectangle& rect) { return shrink(windowBorder, rect); },
      [](const Rectangle& rect) { return rect; });
  // The count comes from the pass that builds out, so the smart rule can only be checked
  // afterwards; it then drops the shrunken rectangles.
  if (smartBorder && counted <= 1) return {rects, std::nullopt};
  return {std::move(out), std::nullopt};
}

std::optional<Spacing> Spacing::pureMess(const SomeMessage& m) const {
  const SpacingModifier* sm = Core::castMessage<SpacingModifier>(m);
  if (!sm) return std::nullopt;
  Spacing n = *this;
  std::visit(
      [&n](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // The final else takes whatever the tests before it leave, at present
        // AdjustWindowBorderEnabled; a new alternative needs its own test ahead of it.
        if constexpr (std::is_same_v<A, SpacingModifier::AdjustSmartBorder>) n.smartBorder = a.f(n.smartBorder);
        else if constexpr (std::is_same_v<A, SpacingModifier::AdjustScreenBorder>) n.screenBorder = a.f(n.screenBorder);
        else if constexpr (std::is_same_v<A, SpacingModifier::AdjustScreenBorderEnabled>)
          n.screenBorderEnabled = a.f(n.screenBorderEnabled);
        else if constexpr (std::is_same_v<A, SpacingModifier::AdjustWindowBorder>) n.windowBorder = a.f(n.windowBorder);
        else n.windowBorderEnabled = a.f(n.windowBorderEnabled);
      },
      sm->value);
  return n;
}

// ---- text forms ----

void showsPrec(std::string& out, int prec, const Border& b) { borderForm.show(out, prec, b); }
Readings<Border> readBorder(int prec, Input in) { return borderForm.read(prec, in); }

Spacing spacingRaw(bool smart, const Border& screen, bool screenEnabled, const Border& window, bool windowEnabled) {
  Spacing s;
  s.smartBorder = smart;
  s.screenBorder = screen;
  s.screenBorderEnabled = screenEnabled;
  s.windowBorder = window;
  s.windowBorderEnabled = windowEnabled;
  return s;
}

Border uniformBorder(const mpz_class& n) { return {n, n, n, n}; }

}  // namespace Kestil::Layout::Spacing

// Answers the extern template in the header. It has to follow the body of textForm, whose deduced
// return type is unknown before that point.
template class Kestil::Layout::LayoutModifier::LayoutModifier<Kestil::Layout::Spacing::Spacing>;

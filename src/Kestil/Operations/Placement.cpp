/*
 * Turns size hints and screen fractions into rectangles, in both directions: a tiled placement
 * shrinks by its borders and goes to the server, while a floating window's geometry becomes
 * fractions of a screen. Hints arrive as raw property items, are parsed into optional groups, and
 * then cut a wanted size down. Reads are objects that are built first and asked for their answers
 * later, so both reads of a floating window exist before either answer is taken. The arithmetic
 * between reads and requests needs no server and uses 64 bits or exact rationals before narrowing
 * to 32.
 */
#include "Kestil/Operations/Placement.hpp"

#include "Kestil/Operations/Reads.hpp"
#include "Kestil/Operations/Screens.hpp"
#include "Kestil/Requests.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <unordered_map>

namespace Kestil::Operations {

using namespace Kestil::Core;

// XGetWMNormalHints's reading of the items: 15 of them at least; base size
// and gravity only in the longer form of 18.
SizeHints sizeHintsFrom(const std::optional<std::vector<long>>& items) {
  SizeHints h;
  if (!items || items->size() < 15) return h;
  const auto& v = *items;
  // The mask drops the base size and gravity bits from a form of 15 to 17 items, so v[15] to v[17]
  // are not read from a list that may lack them, whatever the client's flags claim.
  long flags = v[0] & (USPosition | USSize | PAllHints | (v.size() >= 18 ? PBaseSize | PWinGravity : 0));
  // Hint values are C ints read as unsigned: a negative one becomes huge.
  const auto size = [&](std::size_t i) {
    return Size{static_cast<Dimension>(int(v[i])), static_cast<Dimension>(int(v[i + 1]))};
  };
  // A group whose flag is clear stays absent instead of becoming zero, so later steps can tell
  // "not given" from a given 0.
  if (flags & PMinSize) h.minSize = size(5);
  if (flags & PMaxSize) h.maxSize = size(7);
  if (flags & PResizeInc) h.resizeInc = size(9);
  if (flags & PAspect) h.aspect = AspectRange{size(11), size(13)};
  if (flags & PBaseSize) h.baseSize = size(15);
  if (flags & PWinGravity) h.winGravity = int(v[17]);
  return h;
}

Requests::PropertyRead normalHintsRead(Display* d, Window w) { return {d, w, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, 18}; }

SizeHints getWMNormalHints(Display* d, Window w) { return sizeHintsFrom(normalHintsRead(d, w).get()); }

namespace {

// Sizes are worked on in 64 bits: products of two 32-bit values fit, and no
// step below makes a dimension larger than 32 bits hold.
using Size64 = std::pair<std::uint64_t, std::uint64_t>;

// Cross products compare the ratios without rounding. Only one side is cut and neither grows: with
// a maximum of 2:1, 300x100 gives 300*1 > 100*2 and becomes 200x100; with a minimum of 1:1,
// 100x300 becomes 100x100. A range with a zero term leaves the size as it is, which also keeps the
// divisors above zero.
Size64 aspectCut(const AspectRange& range, Size64 s) {
  const std::uint64_t minX = range.first.first, minY = range.first.second;
  const std::uint64_t maxX = range.second.first, maxY = range.second.second;
  if (minX < 1 || minY < 1 || maxX < 1 || maxY < 1) return s;
  const auto [w, h] = s;
  if (w * maxY > h * maxX) return {h * maxX / maxY, h};
  if (w * minY < h * minX) return {w, w * minY / minX};
  return s;
}

// Division in aspectCut and the subtraction of the base can both end at 0, a size X refuses for a
// window.
Size atLeastOne(Size64 s) {
  return {static_cast<Dimension>(std::max<std::uint64_t>(s.first, 1)),
          static_cast<Dimension>(std::max<std::uint64_t>(s.second, 1))};
}

}  // namespace

Size applyAspectHint(const AspectRange& range, Size s) { return atLeastOne(aspectCut(range, s)); }

// Aspect and increments apply to the part above the base, so the base comes off first and goes
// back on before the maximum is applied. With base 10x10 and increments 7x7, 100x50 leaves 90x40,
// rounds down to 84x35 and returns as 94x45.
Size applySizeHints_(const SizeHints& hints, Size s) {
  Size64 r = s;
  // A base written as a negative C int arrives at 2^31 or above: it is no base.
  const auto baseOf = [](Dimension v) -> std::uint64_t { return v >= 0x80000000U ? 0 : v; };
  const Size b = hints.baseSize.value_or(Size{0, 0});
  const Size64 base{baseOf(b.first), baseOf(b.second)};
  // A size below the base leaves nothing above it, rather than wrapping.
  r = {r.first > base.first ? r.first - base.first : 0, r.second > base.second ? r.second - base.second : 0};
  if (hints.aspect) r = aspectCut(*hints.aspect, r);
  // A zero increment would divide by zero in the remainder, so one bad axis turns rounding off for
  // both.
  if (hints.resizeInc && hints.resizeInc->first > 0 && hints.resizeInc->second > 0)
    r = {r.first - r.first % hints.resizeInc->first, r.second - r.second % hints.resizeInc->second};
  // A size that started below the base comes back as the base itself: 40 with a base of 100 leaves
  // 0, then gives 100.
  r = {r.first + base.first, r.second + base.second};
  // The maximum bounds the whole client size, hence its place after the base is added; the capped
  // size need not fall on an increment.
  if (hints.maxSize && hints.maxSize->first > 0 && hints.maxSize->second > 0)
    r = {std::min<std::uint64_t>(r.first, hints.maxSize->first), std::min<std::uint64_t>(r.second, hints.maxSize->second)};
  return atLeastOne(r);
}

// The clamp works on the signed values: cast first, a width of -5 would become a huge one instead
// of 1.
Size hintedContentSize(const SizeHints& hints, std::int32_t width, std::int32_t height) {
  return applySizeHints_(hints, {static_cast<Dimension>(std::max(width, 1)), static_cast<Dimension>(std::max(height, 1))});
}

namespace {

// The low 32 bits of floor(n * q).
std::uint32_t floorLow32(Dimension n, const mpq_class& q) {
  // Multiplying before dividing leaves a single rounding, towards minus infinity. The remainder by
  // 2^32 is never negative, so 5 * -1/2 floors to -3 and yields 4294967293, which acts as -3 in
  // the caller's unsigned addition.
  mpz_class v = q.get_num() * n;
  mpz_fdiv_q(v.get_mpz_t(), v.get_mpz_t(), q.get_den_mpz_t());
  mpz_fdiv_r_2exp(v.get_mpz_t(), v.get_mpz_t(), 32);
  return static_cast<std::uint32_t>(v.get_ui());
}

// GMP expects rationals in lowest terms with a positive denominator, hence canonicalize; den must
// not be 0.
mpq_class fraction(std::int64_t num, std::uint64_t den) {
  mpq_class q{mpz_class(static_cast<long>(num)), mpz_class(static_cast<unsigned long>(den))};
  q.canonicalize();
  return q;
}

}  // namespace

// Positions are added unsigned, where wrapping is defined, then cast back. Each value is floored
// on its own: a screen at 1920, 1280 wide, with x 1/4 gives 1920 + 320 = 2240, while two halves of
// a width of 1365 take 682 each and leave one pixel over.
Rectangle scaleRationalRect(const Rectangle& s, const StackSet::RationalRect& r) {
  return {static_cast<Position>(static_cast<std::uint32_t>(s.rect_x) + floorLow32(s.rect_width, r.x)),
          static_cast<Position>(static_cast<std::uint32_t>(s.rect_y) + floorLow32(s.rect_height, r.y)),
          floorLow32(s.rect_width, r.width), floorLow32(s.rect_height, r.height)};
}

// The comparison guards the unsigned subtraction: with a border of 2, an outer 100 gives 96, but
// an outer 4 or less gives 1.
Dimension tiledClientSize(Dimension outer, std::int32_t borderWidth) {
  const Dimension b = 2 * static_cast<Dimension>(borderWidth);
  return outer > b ? outer - b : 1;
}

namespace {

// X positions a window by the outer corner of its border, so only the size changes.
Rectangle tiledRectangle(const Rectangle& r, std::int32_t borderWidth) {
  return {r.rect_x, r.rect_y, tiledClientSize(r.rect_width, borderWidth), tiledClientSize(r.rect_height, borderWidth)};
}

// What the failed read of a vanished window's attributes prints.
void reportVanished() { reportFailure(userError("Error in function getWindowAttributes").what()); }

}  // namespace

void tileWindow(X& x, Window w, const Rectangle& r) { tileWindows(x, {{w, r}}); }

void tileWindows(X& x, const WindowRects& placements) {
  std::vector<Window> ws;
  ws.reserve(placements.size());
  for (const auto& p : placements) ws.push_back(p.first);
  // Answers are matched to placements by index, so ws keeps their order and any duplicates.
  const std::vector<std::optional<Dimension>> borders = Requests::borderWidths(x, ws);
  for (std::size_t i = 0; i < placements.size(); ++i) {
    // A window without a border width is reported and passed over; the placements after it still
    // go through.
    if (!borders[i]) {
      reportVanished();
      continue;
    }
    Requests::configure(x, ws[i], tiledRectangle(placements[i].second, std::int32_t(*borders[i])));
  }
}

std::pair<ScreenId, StackSet::RationalRect> floatRectangle(const WindowStackSet& s, bool managed,
                                                          const WindowAttributes& wa,
                                                          const SizeHints& hints) {
  const std::optional<WindowScreen> p = pointScreenOf(s, wa.x, wa.y);
  const Rectangle& currentRect = s.current.screenDetail.screenRect;
  // p holds its own copy of a screen, so screens are compared by rectangle and not by address.
  const bool onCurrent = p && p->screenDetail.screenRect == currentRect;
  // A managed window belongs to the screen its corner is on. An unmanaged one counts as placed
  // only on the current screen; from elsewhere it is brought to the current screen and centred
  // below.
  const WindowScreen& sc = p && (managed || onCurrent) ? *p : s.current;
  const Rectangle& sr = sc.screenDetail.screenRect;
  // The screen's sides become denominators further down.
  if (sr.rect_width == 0 || sr.rect_height == 0) throw Failure("floatLocation: screen without area");

  const auto [cw, ch] = hintedContentSize(hints, wa.width, wa.height);
  // Fractions describe the outer rectangle, so both borders are added to the client size, the
  // reverse of tiledClientSize: 96 with a border of 2 gives 100.
  const std::uint64_t border = 2 * std::uint64_t{static_cast<Dimension>(wa.border_width)};
  const mpq_class width = fraction(static_cast<std::int64_t>(cw + border), sr.rect_width);
  const mpq_class height = fraction(static_cast<std::int64_t>(ch + border), sr.rect_height);
  // The corner is measured from the screen's own: x 2240 on a screen at 1920, 1280 wide, gives
  // 320/1280 = 1/4. A managed window whose corner is on no screen is measured from the current
  // one, so its fractions may fall outside 0 to 1.
  if (managed || (p && p->screenDetail.screenRect == sr))
    return {sc.screen, {fraction(std::int64_t{wa.x} - sr.rect_x, sr.rect_width),
                        fraction(std::int64_t{wa.y} - sr.rect_y, sr.rect_height), width, height}};
  const mpq_class half(1, 2);
  return {sc.screen, {half - width / 2, half - height / 2, width, height}};
}

std::pair<ScreenId, StackSet::RationalRect> floatLocationFrom(X& x, Window w, Requests::PropertyRead& hints,
                                                              Core::AttributesRead& attributes) {
  using Location = std::pair<ScreenId, StackSet::RationalRect>;
  // On failure, a vanished window or a screen without area included, the window gets the whole
  // current screen.
  return catchX<Location>(
      x,
      [&](X& x) {
        const SizeHints h = sizeHintsFrom(hints.get());
        const std::optional<WindowAttributes>& wa = attributes.get();
        if (!wa) throw userError("Error in function getWindowAttributes");
        const WindowStackSet& s = x.state().stackSet;
        return floatRectangle(s, StackSet::findTag(w, s).has_value(), *wa, h);
      },
      [](X& x) { return Location{x.state().stackSet->current.screen, {0, 0, 1, 1}}; });
}

std::pair<ScreenId, StackSet::RationalRect> floatLocation(X& x, Window w) {
  Display* d = x.conf().displayHandle;
  Requests::PropertyRead hints = normalHintsRead(d, w);
  Core::AttributesRead attributes(d, w);
  return floatLocationFrom(x, w, hints, attributes);
}

// Duplicates count one by one: {1, 2, 1} less {1} is {2, 1}.
std::vector<Window> windowListDifference(const std::vector<Window>& xs, const std::vector<Window>& ys) {
  // Each window of ys takes away the earliest remaining equal one of xs, so
  // counting is enough and the refresh stays linear in its windows.
  std::unordered_map<Window, std::size_t> remove;
  for (Window y : ys) ++remove[y];
  std::vector<Window> rest;
  rest.reserve(xs.size());
  for (Window w : xs) {
    auto it = remove.find(w);
    if (it != remove.end() && it->second > 0)
      --it->second;
    else
      rest.push_back(w);
  }
  return rest;
}

}  // namespace Kestil::Operations

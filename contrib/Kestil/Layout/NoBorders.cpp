/*
 * Decides which windows go without a border and sends the width requests that strip or restore
 * them. A layout pass evaluates a policy tree against the shown screens, adds the always list,
 * takes away the never list and compares the result with the windows stripped before. Border
 * messages only edit those two override lists, so their effect appears at the next pass. The
 * stripped windows are carried in the returned value, which is how a later pass or a release knows
 * whose border to give back.
 */
#include "Kestil/Layout/NoBorders.hpp"

#include <X11/Xlib.h>

#include <unordered_map>
#include <unordered_set>

#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"
#include "Kestil/Util/Rectangle.hpp"

namespace Kestil::Layout::NoBorders {

namespace R = Kestil::Util::Rectangle;
using namespace TextForm;

constexpr auto ambiguityForm = TextForm::form<Ambiguity>(
    [](std::string& out, int prec, const Ambiguity& a) { showsPrec(out, prec, a); }, readAmbiguity);

auto ConfigurableBorder::textForm() {
  namespace TF = TextForm;
  namespace LM = ::Kestil::Layout::LayoutModifier;
  using C = ConfigurableBorder;
  // The member names are part of the printed text, so renaming one here changes what is written
  // and what can be read back.
  return TF::recordForm<C>("ConfigurableBorder", TF::member("_generateHidden", &C::_generateHidden, ambiguityForm),
                           TF::member("alwaysHidden", &C::alwaysHidden, LM::windowsForm),
                           TF::member("neverHidden", &C::neverHidden, LM::windowsForm),
                           TF::member("currentHidden", &C::currentHidden, LM::windowsForm));
}

// ---- policies ----

Ambiguity Ambiguity::combine(With w, Ambiguity a, Ambiguity b) {
  // The operands become shared constant nodes, so copying a policy shares its subtrees. Both
  // pointers are set for Combine, and the code here follows them for that kind alone.
  Ambiguity c;
  c.kind = Combine;
  c.with = w;
  c.first = std::make_shared<const Ambiguity>(std::move(a));
  c.second = std::make_shared<const Ambiguity>(std::move(b));
  return c;
}

// Plain kinds are equal by kind alone. Combine compares its operands by value, down the whole
// tree, not by pointer.
bool Ambiguity::operator==(const Ambiguity& o) const {
  if (kind != o.kind) return false;
  if (kind != Combine) return true;
  return with == o.with && *first == *o.first && *second == *o.second;
}

namespace {

// Indexed by the Kind value, so the order must match the enumeration. Combine stands at 0, and the
// reader starts its loop at 1 because Combine takes operands.
constexpr std::string_view kindNames[] = {"Combine", "OnlyLayoutFloatBelow", "OnlyLayoutFloat",
                                          "OnlyScreenFloat", "Never", "EmptyScreen",
                                          "OtherIndicated", "OnlyFloat", "Screen"};
constexpr auto withForm = enumForm<With>(std::array<std::string_view, 3>{"Union", "Difference", "Intersection"});

}  // namespace

// Operands are printed at precedence 11, which puts parentheses around a nested Combine but not a
// plain name: Combine Union Never (Combine Difference Screen OnlyFloat).
void showsPrec(std::string& out, int prec, const Ambiguity& a) {
  if (a.kind != Ambiguity::Combine) {
    out += kindNames[a.kind];
    return;
  }
  showParen(out, prec >= 11, [&] {
    out += "Combine ";
    withForm.show(out, 11, a.with);
    out += ' ';
    showsPrec(out, 11, *a.first);
    out += ' ';
    showsPrec(out, 11, *a.second);
  });
}

// Collects every possible reading with the input left after it. For Combine, each part starts
// where the previous one stopped, and a part that cannot be read yields no reading.
Readings<Ambiguity> readAmbiguity(int prec, Input in) {
  return enclosable(prec, in, [](int p, Input in) {
    Readings<Ambiguity> out;
    for (int k = 1; k < 9; ++k)
      if (auto r = ident(in, kindNames[k])) {
        Ambiguity a;
        a.kind = static_cast<Ambiguity::Kind>(k);
        out.push_back({a, *r});
      }
    if (auto r = applyStart(p, in, "Combine"))
      for (auto& [w, r1] : withForm.read(11, *r))
        for (auto& [a, r2] : readAmbiguity(11, r1))
          for (auto& [b, r3] : readAmbiguity(11, r2)) out.push_back({Ambiguity::combine(w, a, b), r3});
    return out;
  });
}

// ---- list rules ----

bool inList(const std::vector<Window>& xs, Window w) {
  for (Window x : xs)
    if (x == w) return true;
  return false;
}

std::vector<Window> listMinus(const std::vector<Window>& xs, const std::vector<Window>& ys) {
  return Operations::windowListDifference(xs, ys);
}

// Keeps xs as it is, repeats included, and appends only values not seen yet: [1, 1, 2] plus [2, 3,
// 3] gives [1, 1, 2, 3].
std::vector<Window> listPlus(const std::vector<Window>& xs, const std::vector<Window>& ys) {
  std::unordered_set<Window> seen(xs.begin(), xs.end());
  std::vector<Window> out = xs;
  for (Window y : ys)
    if (seen.insert(y).second) out.push_back(y);
  return out;
}

// Order and repeats come from xs: [3, 1, 3] with [3, 5] gives [3, 3].
std::vector<Window> listCommon(const std::vector<Window>& xs, const std::vector<Window>& ys) {
  const std::unordered_set<Window> in(ys.begin(), ys.end());
  std::vector<Window> out;
  for (Window x : xs)
    if (in.count(x)) out.push_back(x);
  return out;
}

// ---- the decision ----

namespace {

bool empty(const Rectangle& r) { return r.rect_width == 0 || r.rect_height == 0; }

// A stack has a focused window besides those above and below it, so only a missing stack counts as
// 0.
std::size_t windowCount(const Core::WindowScreen& s) {
  const auto& st = s.workspace.stack;
  return st ? 1 + st->up.size() + st->down.size() : 0;
}

// Visits the current screen and then the other visible ones. Workspaces not on a screen are left
// out, so none of the rules built on this see their windows.
template <class F>
void forVisible(const WindowStackSet& ws, F&& f) {
  f(ws.current);
  for (const auto& s : ws.visible) f(s);
}

template <class P>
std::size_t screensWhere(const WindowStackSet& ws, P&& pred) {
  std::size_t n = 0;
  forVisible(ws, [&](const Core::WindowScreen& s) { n += pred(s) ? 1 : 0; });
  return n;
}

// Holds when at most one screen of non-zero size shows windows; no such screen at all also passes.
bool emptyScreenRule(const WindowStackSet& ws) {
  return screensWhere(ws, [](const Core::WindowScreen& s) {
           return !empty(s.screenDetail.screenRect) && windowCount(s) > 0;
         }) <= 1;
}

bool singleTaken(Ambiguity::Kind k, const WindowStackSet& ws, const WindowRects& rects) {
  switch (k) {
    case Ambiguity::Screen:
      return true;
    case Ambiguity::Never:
      return screensWhere(ws, [](const Core::WindowScreen& s) { return !empty(s.screenDetail.screenRect); }) <= 1;
    case Ambiguity::EmptyScreen:
      return emptyScreenRule(ws);
    case Ambiguity::OtherIndicated: {
      std::size_t all = 0;
      forVisible(ws, [&](const Core::WindowScreen& s) { all += windowCount(s); });
      // Compares the placed rectangles with the windows of all shown screens. With screens of 1
      // and 3 windows and one rectangle, 1 is below 4 and only one screen has a lone window, so it
      // is taken although emptyScreenRule would refuse. With 1 and 1, two screens have a lone
      // window and emptyScreenRule decides.
      const bool fewer = rects.size() < all;
      const bool oneLone = screensWhere(ws, [](const Core::WindowScreen& s) { return windowCount(s) == 1; }) <= 1;
      if (fewer && oneLone) return true;
      return emptyScreenRule(ws);
    }
    // The kinds concerned with floating windows alone never strip a lone tiled window.
    default:
      return false;
  }
}

// Counts only rectangles of windows in the stack, since a layout may also place helper windows
// such as the borders of BorderResize. A second match ends the search with no result.
std::vector<Window> singleWindowPart(Ambiguity::Kind k, const WindowStackSet& ws,
                                     const std::optional<WindowStack>& stack, const WindowRects& rects) {
  if (!stack) return {};
  const std::vector<Window> members = StackSet::integrate(*stack);
  const std::unordered_set<Window> in(members.begin(), members.end());
  std::optional<Window> only;
  std::size_t candidates = 0;
  for (const auto& [w, r] : rects)
    if (in.count(w)) {
      only = w;
      if (++candidates > 1) return {};
    }
  if (candidates == 1 && singleTaken(k, ws, rects)) return {*only};
  return {};
}

std::vector<Window> floatingPart(Ambiguity::Kind k, const WindowStackSet& ws, const Rectangle& layoutRect,
                                 const WindowRects& rects) {
  std::vector<Window> out;
  forVisible(ws, [&](const Core::WindowScreen& s) {
    const Rectangle& screen = s.screenDetail.screenRect;
    // Only a screen that contains the layout rectangle is considered, which ties the answer to the
    // screen this layout is run for.
    if (!R::supersetOf(screen, layoutRect) || !s.workspace.stack) return;
    std::vector<Window> order = StackSet::integrate(*s.workspace.stack);
    // Below a window shows outside the layout rectangle: every laid-out
    // window, and the floating ones numbered before it.
    std::vector<Rectangle> uncovered;
    bool belowShows = false;
    if (k == Ambiguity::OnlyLayoutFloatBelow) {
      // The part of the screen outside the layout rectangle. For a 1920x1080 screen and a layout
      // starting at y 20 with height 1060, it is the strip 20 high at the top.
      uncovered = R::difference(screen, layoutRect);
      auto shows = [&](const Rectangle& r) {
        for (const Rectangle& u : uncovered)
          if (R::intersects(r, u)) return true;
        return false;
      };
      for (const auto& [w, r] : rects)
        if (shows(r)) {
          belowShows = true;
          break;
        }
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto f = ws.floating.find(*it);
        if (f == ws.floating.end()) continue;
        const Rectangle pixels = Operations::scaleRationalRect(screen, f->second);
        if (pixels == layoutRect && !belowShows) out.push_back(*it);
        // Updated after the test, so a window is judged by what lies below it and not by itself.
        // Once set, it rules out every later window of the walk.
        belowShows = belowShows || shows(pixels);
      }
      return;
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      auto f = ws.floating.find(*it);
      if (f == ws.floating.end()) continue;
      const Rectangle pixels = Operations::scaleRationalRect(screen, f->second);
      bool taken = false;
      switch (k) {
        case Ambiguity::OnlyFloat: taken = true; break;
        case Ambiguity::OnlyLayoutFloat: taken = pixels == layoutRect; break;
        // All remaining kinds, including those for lone windows, take a floating window that
        // covers the whole screen.
        default: taken = R::supersetOf(pixels, screen); break;
      }
      if (taken) out.push_back(*it);
    }
  });
  return out;
}

}  // namespace

std::vector<Window> hiddens(const Ambiguity& policy, const WindowStackSet& ws, const Rectangle& layoutRect,
                            const std::optional<WindowStack>& stack, const WindowRects& rects) {
  if (policy.kind == Ambiguity::Combine) {
    const std::vector<Window> a = hiddens(*policy.first, ws, layoutRect, stack, rects);
    // Nothing can be common with an empty list, so the second policy need not be evaluated.
    if (policy.with == With::Intersection && a.empty()) return {};
    const std::vector<Window> b = hiddens(*policy.second, ws, layoutRect, stack, rects);
    switch (policy.with) {
      case With::Union: return listPlus(a, b);
      case With::Difference: return listMinus(a, b);
      case With::Intersection: return listCommon(a, b);
    }
  }
  // A plain kind gives its lone tiled window first and then the floating ones. Repeats are not
  // removed here; redoLayout drops them when it adds the policy's windows to alwaysHidden.
  std::vector<Window> out = singleWindowPart(policy.kind, ws, stack, rects);
  std::vector<Window> floats = floatingPart(policy.kind, ws, layoutRect, rects);
  out.insert(out.end(), floats.begin(), floats.end());
  return out;
}

static_assert(SetsAmbiguous<Ambiguity>);

// ---- messages and the pass ----

SomeMessage hasBorder(bool keeps, Window w) {
  return SomeMessage(BorderMessage{BorderMessage::HasBorder{keeps, w}});
}

namespace {

std::vector<Window> without(const std::vector<Window>& xs, Window w) { return listMinus(xs, {w}); }

// Used for destroyed windows: the server may give the id to a new window, which must not inherit a
// leftover entry.
std::vector<Window> withoutAll(const std::vector<Window>& xs, Window w) {
  std::vector<Window> out;
  for (Window x : xs)
    if (x != w) out.push_back(x);
  return out;
}

}  // namespace

bool ConfigurableBorder::wantsEvent(int type) { return type == DestroyNotify; }

std::optional<ConfigurableBorder> ConfigurableBorder::pureMess(const SomeMessage& m) const {
  if (const Core::XEvent* e = Core::castEvent(m)) {
    if (e->type != DestroyNotify) return std::nullopt;
    const Window w = e->xdestroywindow.window;
    // Answering nothing for an unknown window spares replacing the layout value on every unrelated
    // destruction.
    if (!inList(alwaysHidden, w) && !inList(neverHidden, w) && !inList(currentHidden, w)) return std::nullopt;
    ConfigurableBorder n = *this;
    n.alwaysHidden = withoutAll(alwaysHidden, w);
    n.neverHidden = withoutAll(neverHidden, w);
    n.currentHidden = withoutAll(currentHidden, w);
    return n;
  }
  const BorderMessage* b = Core::castMessage<BorderMessage>(m);
  if (!b) return std::nullopt;
  ConfigurableBorder n = *this;
  if (auto* h = std::get_if<BorderMessage::HasBorder>(&b->value)) {
    // A window may stand on both lists. neverHidden then wins, because redoLayout subtracts it
    // last.
    std::vector<Window>& list = h->keeps ? n.neverHidden : n.alwaysHidden;
    if (inList(list, h->window)) return std::nullopt;
    list.insert(list.begin(), h->window);
    return n;
  }
  const Window w = std::get<BorderMessage::ClearBorderOverride>(b->value).window;
  // A window found here is also taken off neverHidden, so one message clears both overrides.
  if (inList(alwaysHidden, w)) {
    n.alwaysHidden = without(alwaysHidden, w);
    n.neverHidden = without(neverHidden, w);
    return n;
  }
  if (inList(neverHidden, w)) {
    n.neverHidden = without(neverHidden, w);
    return n;
  }
  return std::nullopt;
}

// Returned by reference, so assigning to it redirects all later width requests.
SetBorderWidth& borderWidthRequest() {
  static SetBorderWidth request = [](Core::X& x, Window w, Core::Dimension width) {
    Kestil::Requests::setBorderWidth(x, w, width);
  };
  return request;
}

namespace {

// Read when a border is given back, so the window gets the thickness configured now and not the
// one it had when stripped.
Core::Dimension configuredThickness(Core::X& x) { return x.conf().activeConfig->borderThickness; }

std::unordered_set<Window> shownWindows(const WindowStackSet& ws) {
  std::unordered_set<Window> out;
  forVisible(ws, [&](const Core::WindowScreen& s) {
    if (s.workspace.stack)
      for (Window w : StackSet::integrate(*s.workspace.stack)) out.insert(w);
  });
  return out;
}

}  // namespace

std::pair<WindowRects, std::optional<ConfigurableBorder>> ConfigurableBorder::redoLayout(
    Core::X& x, const Rectangle& r, const std::optional<WindowStack>& s, const WindowRects& rects) const {
  const std::vector<Window> policy = hiddens(_generateHidden, *x.state().stackSet, r, s, rects);
  // Only shown windows: every workspace holds the same rules, and a shown
  // one must not strip a window that another, hidden, has just given back.
  std::vector<Window> hidden = listMinus(listPlus(alwaysHidden, policy), neverHidden);
  const std::unordered_set<Window> shown = shownWindows(*x.state().stackSet);
  std::erase_if(hidden, [&](Window w) { return !shown.count(w); });
  const std::vector<Window> restored = listMinus(currentHidden, hidden);
  const SetBorderWidth& request = borderWidthRequest();
  // Restoring comes before stripping, so a window that were in both lists would still end at width
  // 0.
  if (!restored.empty()) {
    const Core::Dimension thickness = configuredThickness(x);
    for (Window w : restored) request(x, w, thickness);
  }
  // Sent again for windows already stripped: releaseModifier gives borders back but cannot clear
  // currentHidden, so that list does not prove a window's width is still 0.
  for (Window w : hidden) request(x, w, 0);
  ConfigurableBorder n = *this;
  n.currentHidden = hidden;
  return {rects, std::move(n)};
}

// Restores exactly the windows the last pass stripped, whatever the lists say now.
void ConfigurableBorder::releaseModifier(Core::X& x) const {
  if (currentHidden.empty()) return;
  const Core::Dimension thickness = configuredThickness(x);
  for (Window w : currentHidden) borderWidthRequest()(x, w, thickness);
}

ConfigurableBorder configurableBorder(Ambiguity policy) {
  ConfigurableBorder b;
  b._generateHidden = std::move(policy);
  return b;
}

}  // namespace Kestil::Layout::NoBorders

// Placed in this source because the instantiated printer and reader need textForm's deduced return
// type.
template class Kestil::Layout::LayoutModifier::LayoutModifier<Kestil::Layout::NoBorders::ConfigurableBorder>;

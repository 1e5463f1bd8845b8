/*
 * Keeps four input-only windows along the inner edges of each placed window and turns a press on
 * one into a mouse drag that asks the layout for a new geometry. A layout pass compares the placed
 * windows with the map recorded by the previous pass, destroys, keeps or opens border windows, and
 * returns a new value with the updated map. That map is only a claim: a ledger per display knows
 * which border windows exist, and an entry is acted on only when the ledger agrees. The ledger and
 * the create and destroy requests must therefore change together.
 */
#include "Kestil/Layout/BorderResize.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <unordered_map>

#include "Kestil/Layout/WindowArranger.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::Layout::BorderResize {

using namespace TextForm;

constexpr auto borderTypeForm = TextForm::enumForm<BorderType>(
    std::array<std::string_view, 4>{"RightSideBorder", "LeftSideBorder", "TopSideBorder", "BottomSideBorder"});
constexpr auto borderInfoForm = TextForm::recordForm<BorderInfo>(
    "BI", TextForm::member("bWin", &BorderInfo::bWin, LayoutModifier::windowForm),
    TextForm::member("bRect", &BorderInfo::bRect, LayoutModifier::rectangleForm),
    TextForm::member("bType", &BorderInfo::bType, borderTypeForm));

auto BorderResize::textForm() {
  namespace TF = TextForm;
  namespace LM = ::Kestil::Layout::LayoutModifier;
  // Mirrors RectWithBorders: the host rectangle first, then the list of its border windows.
  constexpr auto entry = TF::pairForm(LM::rectangleForm, TF::listForm(borderInfoForm));
  return TF::recordForm<BorderResize>(
      "BR", TF::member("brBorderSize", &BorderResize::brBorderSize, TF::integerForm<Dimension>),
      TF::member("brWrsLastTime", &BorderResize::brWrsLastTime, TF::mapForm(LM::windowForm, entry)));
}

namespace {

// Adds in unsigned arithmetic, where overflow wraps instead of being undefined: 2147483647 plus 1
// gives -2147483648. sub32 does the same for differences.
std::int32_t add32(std::int32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}
std::int32_t sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// The X server refuses a window of zero width or height, so a requested size stops at 1.
Dimension atLeast1(std::uint32_t v) { return v == 0 ? 1 : v; }

// ---- the one place of X requests, and what they leave behind ----
//
// The record in a layout value can be rolled back by the guard, replaced,
// or read from a state file, so it cannot say which windows exist. The
// ledger does: every border window opened here and not yet destroyed, with
// the window it was opened for.
struct Ledger {
  // Two indexes over the same set, border to host and host to borders. A change to one needs the
  // matching change to the other.
  std::unordered_map<Window, Window> hostOf;
  std::unordered_map<Window, std::vector<Window>> byHost;
};
// Keyed by display because window ids mean something only within one server. References to the
// entries stay valid when another display is added.
std::unordered_map<Core::Display*, Ledger>& ledgers() {
  static std::unordered_map<Core::Display*, Ledger> l;
  return l;
}
Ledger& ledger(X& x) { return ledgers()[x.conf().displayHandle]; }

// The host must match as well as the id: a stale or foreign record may name a number that now
// belongs to another window's border.
bool ours(const Ledger& l, Window border, Window host) {
  auto it = l.hostOf.find(border);
  return it != l.hostOf.end() && it->second == host;
}

// Drops the border from both indexes, then sends the request. The host is read through the
// iterator, so that entry goes last. A border the ledger does not know is ignored, so a second
// call for the same window sends nothing.
void destroyOne(X& x, Ledger& l, Window border) {
  auto it = l.hostOf.find(border);
  if (it == l.hostOf.end()) return;
  auto& list = l.byHost[it->second];
  list.erase(std::remove(list.begin(), list.end(), border), list.end());
  if (list.empty()) l.byHost.erase(it->second);
  l.hostOf.erase(it);
  borderWindowRequests().destroy(x, border);
}

// Every border window opened for host: left over from a run that was
// rolled back, or from a value that was replaced.
void destroyAllOf(X& x, Ledger& l, Window host) {
  auto it = l.byHost.find(host);
  if (it == l.byHost.end()) return;
  // A copy, because destroyOne shrinks the stored list and finally erases it while this loop is
  // still running.
  const std::vector<Window> list = it->second;
  for (Window b : list) destroyOne(x, l, b);
}

// All or nothing: an empty list, or one border missing from the ledger, makes the whole entry
// unusable and redoLayout opens a new set.
bool live(const Ledger& l, Window host, const RectWithBorders& e) {
  if (e.second.empty()) return false;
  for (const BorderInfo& b : e.second)
    if (!ours(l, b.bWin, host)) return false;
  return true;
}

// Enters each window in the ledger right after opening it, so if a later open throws, the earlier
// ones can still be found and destroyed through their host.
std::vector<BorderInfo> openFor(X& x, Ledger& l, Dimension s, Window host, const Rectangle& r) {
  std::vector<BorderInfo> out;
  out.reserve(4);
  for (const Placement& p : borderPlacements(s, r)) {
    BorderInfo b = openBorderWindow(x, p);
    l.hostOf[b.bWin] = host;
    l.byHost[host].push_back(b.bWin);
    out.push_back(b);
  }
  return out;
}

// Making a cursor asks the cursor theme, which waits for the server
// several times; so the four side cursors are made once per display and
// kept for the connection's life.
Cursor sideCursor(Display* d, unsigned glyph) {
  static std::map<std::pair<Display*, unsigned>, Cursor> cursors;
  auto it = cursors.find({d, glyph});
  if (it == cursors.end()) it = cursors.emplace(std::pair{d, glyph}, XCreateFontCursor(d, glyph)).first;
  return it->second;
}

}  // namespace

BorderWindowRequests& borderWindowRequests() {
  static BorderWindowRequests r{
      [](X& x, const Rectangle& rect, unsigned glyph) -> Window {
        Requests::DecorationAttributes a;
        a.geometry = rect;
        // ButtonPressMask makes the server report presses with the border's own id, which
        // handleMess looks up in the map.
        a.eventMask = ExposureMask | ButtonPressMask;
        a.inputOnly = true;
        a.cursor = sideCursor(x.conf().displayHandle, glyph);
        const Window w = Requests::createWindow(x, a);
        Requests::map(x, w);
        return w;
      },
      [](X& x, Window w) { Requests::destroyWindow(x, w); },
  };
  return r;
}

// Looks the display up without inserting it, so asking about an unknown display gives 0 and leaves
// no empty ledger behind.
std::size_t openBorderWindowCount(Core::Display* d) {
  auto it = ledgers().find(d);
  return it == ledgers().end() ? 0 : it->second.hostOf.size();
}

// ---- border windows ----

std::vector<Placement> borderPlacements(Dimension s, const Rectangle& r) {
  // With s = 2 and r at (100, 50) sized 400x300, the right border starts at x 498 and the bottom
  // one at y 348, while left and top start at (100, 50). The order of the four is fixed because
  // redoLayout pairs them by index with the recorded borders.
  const std::int32_t si = static_cast<std::int32_t>(s);
  return {
      {{sub32(add32(r.rect_x, r.rect_width), si), r.rect_y, s, r.rect_height}, 96, BorderType::RightSideBorder},
      {{r.rect_x, r.rect_y, s, r.rect_height}, 70, BorderType::LeftSideBorder},
      {{r.rect_x, r.rect_y, r.rect_width, s}, 138, BorderType::TopSideBorder},
      {{r.rect_x, sub32(add32(r.rect_y, r.rect_height), si), r.rect_width, s}, 16, BorderType::BottomSideBorder},
  };
}

// Does not enter the window in the ledger. The caller has to, as openFor does, or
// closeBorderWindows will pass it over.
BorderInfo openBorderWindow(X& x, const Placement& p) {
  return {borderWindowRequests().open(x, p.rect, p.glyph), p.rect, p.side};
}

// Changes the ledger but not the map, whose ids are stale afterwards. The callers here therefore
// go on with a value whose map is empty.
void closeBorderWindows(X& x, const BorderMap& m) {
  Ledger& l = ledger(x);
  for (const auto& [host, entry] : m)
    for (const BorderInfo& b : entry.second)
      if (ours(l, b.bWin, host)) destroyOne(x, l, b.bWin);
}

std::vector<IndexEntry> borderIndex(const BorderMap& m) {
  std::vector<IndexEntry> out;
  for (const auto& [host, entry] : m)
    for (const BorderInfo& b : entry.second) out.push_back({b.bWin, {b.bType, host, entry.first}});
  return out;
}

// Moves the dragged edge to the pointer. For a host at x 100 with width 400, a right drag to px
// 350 gives width 250, and one to px 100 or less gives none. A left drag to px 150 gives x 150 and
// width 350, so the right edge stays at 500.
std::optional<Rectangle> dragRectangle(BorderType side, const Rectangle& h, Position px, Position py) {
  const std::int32_t right = add32(h.rect_x, h.rect_width);
  const std::int32_t bottom = add32(h.rect_y, h.rect_height);
  switch (side) {
    case BorderType::RightSideBorder: {
      const std::int32_t d = sub32(px, h.rect_x);
      if (d <= 0) return std::nullopt;
      return Rectangle{h.rect_x, h.rect_y, atLeast1(static_cast<std::uint32_t>(d)), h.rect_height};
    }
    case BorderType::LeftSideBorder: {
      if (!(px < right)) return std::nullopt;
      // The difference may be negative and relies on unsigned wraparound: 400 plus the converted
      // -50 is 350.
      const std::uint32_t w = h.rect_width + static_cast<std::uint32_t>(sub32(h.rect_x, px));
      return Rectangle{std::max(0, std::min(right, px)), h.rect_y, atLeast1(w), h.rect_height};
    }
    case BorderType::TopSideBorder: {
      if (!(py < bottom)) return std::nullopt;
      const std::uint32_t hh = h.rect_height + static_cast<std::uint32_t>(sub32(h.rect_y, py));
      return Rectangle{h.rect_x, std::max(0, std::min(bottom, py)), h.rect_width, atLeast1(hh)};
    }
    case BorderType::BottomSideBorder: {
      const std::int32_t d = sub32(py, h.rect_y);
      if (d <= 0) return std::nullopt;
      return Rectangle{h.rect_x, h.rect_y, h.rect_width, atLeast1(static_cast<std::uint32_t>(d))};
    }
  }
  // Reached only if side holds a value outside the four enumerators.
  return std::nullopt;
}

// ---- the modifier ----

namespace {

bool inWindowSet(X& x, Window w) { return StackSet::findTag(w, *x.state().stackSet).has_value(); }

// The host rectangle is captured by value, so each call measures from the rectangle at the press
// and not from the size the previous call asked for; otherwise the changes would add up.
void startDrag(X& x, BorderType side, Window host, const Rectangle& hostRect) {
  Operations::mouseDragCursor(
      x, std::nullopt,
      [side, host, hostRect](X& x, Position px, Position py) {
        // A host that left the window set gets no more requests.
        if (!inWindowSet(x, host)) return;
        Operations::focus(x, host);
        if (auto r = dragRectangle(side, hostRect, px, py)) Operations::sendMessage(x, WindowArranger::setGeometry(*r));
      },
      [host](X& x) { Operations::focus(x, host); });
}

}  // namespace

// Must list every event type handleMess looks at, since ModifiedLayout passes the others by.
// Release messages are not events and arrive regardless.
bool BorderResize::wantsEvent(int type) { return type == DestroyNotify || type == ButtonPress; }

std::optional<BorderResize> BorderResize::handleMess(X& x, const SomeMessage& m) const {
  if (const Core::XEvent* e = Core::castEvent(m)) {
    if (e->type == DestroyNotify) {
      // The host's own entry goes at the next pass; this catches what no
      // record names any more.
      Ledger& l = ledger(x);
      if (l.byHost.count(e->xdestroywindow.window)) {
        auto it = brWrsLastTime.find(e->xdestroywindow.window);
        // A live record here leaves the cleanup to redoLayout, which will find the host no longer
        // placed. Without one, this map could not lead a later pass to the borders, so they go
        // now.
        if (it == brWrsLastTime.end() || !live(l, it->first, it->second)) destroyAllOf(x, l, e->xdestroywindow.window);
      }
      return std::nullopt;
    }
    if (e->type != ButtonPress) return std::nullopt;
    const Window pressed = e->xbutton.window;
    for (const auto& [host, entry] : brWrsLastTime)
      for (const BorderInfo& b : entry.second)
        if (b.bWin == pressed) {
          // The record alone is not enough: its id may come from saved text, and the host may have
          // left the window set since the last pass.
          if (ours(ledger(x), pressed, host) && inWindowSet(x, host)) startDrag(x, b.bType, host, entry.first);
          return std::nullopt;
        }
    return std::nullopt;
  }
  if (!::Kestil::Layout::LayoutModifier::isReleaseMessage(m)) return std::nullopt;
  closeBorderWindows(x, brWrsLastTime);
  // The new value keeps the size but has an empty map, so the next pass opens every border afresh.
  return borderResize(brBorderSize);
}

std::pair<WindowRects, std::optional<BorderResize>> BorderResize::redoLayout(X& x, const Rectangle&,
                                                                             const std::optional<WindowStack>& s,
                                                                             const WindowRects& rects) const {
  if (!s) {
    // Nothing is tiled here any more: keeping the border windows would
    // leave them over whatever shows in their place.
    if (brWrsLastTime.empty()) return {rects, std::nullopt};
    closeBorderWindows(x, brWrsLastTime);
    return {rects, borderResize(brBorderSize)};
  }
  // Sorted by window id, which lets kept entries be appended to next with a hint. If a window
  // occurs twice in rects, its last rectangle wins.
  std::map<Window, Rectangle> current;
  for (const auto& [w, r] : rects) current.insert_or_assign(w, r);

  Ledger& l = ledger(x);
  // Gone: recorded, no longer placed.
  for (const auto& [host, entry] : brWrsLastTime)
    if (!current.count(host))
      for (const BorderInfo& b : entry.second)
        if (ours(l, b.bWin, host)) destroyOne(x, l, b.bWin);

  BorderMap next;
  std::vector<std::pair<Window, Rectangle>> fresh;
  for (const auto& [w, r] : current) {
    auto old = brWrsLastTime.find(w);
    if (old == brWrsLastTime.end() || !live(l, w, old->second)) {
      fresh.emplace_back(w, r);
      continue;
    }
    const auto& [oldRect, infos] = old->second;
    if (oldRect == r) {
      next.emplace_hint(next.end(), w, old->second);
      continue;
    }
    const std::vector<Placement> ps = borderPlacements(brBorderSize, r);
    // A record read from text can hold more than four borders, while ps has exactly four; the cut
    // keeps the index in range. Ids and sides stay, and only the rectangles change.
    std::vector<BorderInfo> moved(infos.begin(), infos.begin() + std::min<std::size_t>(infos.size(), 4));
    for (std::size_t i = 0; i < moved.size(); ++i) moved[i].bRect = ps[i].rect;
    next.emplace_hint(next.end(), w, RectWithBorders{r, std::move(moved)});
  }
  for (const auto& [w, r] : fresh) {
    // Clears leftovers first, such as the remaining borders of a partly live record, so the host
    // does not end up with two sets.
    destroyAllOf(x, l, w);
    next.emplace(w, RectWithBorders{r, openFor(x, l, brBorderSize, w, r)});
  }

  WindowRects out;
  // Room for each window and its four borders: two windows reserve ten places.
  out.reserve(rects.size() * 5);
  for (const auto& [w, r] : rects) {
    // Cannot throw: every window of rects is in current, and each of those was kept, moved or
    // opened into next.
    const RectWithBorders& e = next.at(w);
    for (const BorderInfo& b : e.second) out.emplace_back(b.bWin, b.bRect);
    out.emplace_back(w, e.first);
  }
  BorderResize n = borderResize(brBorderSize);
  n.brWrsLastTime = std::move(next);
  return {std::move(out), std::move(n)};
}

BorderResize borderResize(Dimension size) {
  BorderResize b;
  b.brBorderSize = size;
  return b;
}

}  // namespace Kestil::Layout::BorderResize

// The instantiation has to stand here, because the printer and reader call textForm, whose return
// type is deduced from its definition above.
template class Kestil::Layout::LayoutModifier::LayoutModifier<Kestil::Layout::BorderResize::BorderResize>;

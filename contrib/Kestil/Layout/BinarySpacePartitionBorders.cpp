// The split tree's border windows around the selected and focused nodes,
// and every other request the layout sends to the server.
#include "Kestil/Layout/BinarySpacePartition.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <set>

#include "Kestil/Requests.hpp"
#include "Kestil/Util/ExtensibleState.hpp"

namespace Kestil::Layout::BinarySpacePartition {

using Core::Position;
using namespace detail;

// ==== requests to the server ====
// Every request the layout sends is here.

namespace {

// The border windows this process made and has not destroyed yet: ids
// another process left in a state file are never destroyed.
struct OwnBorders {
  std::set<Window> ids;
  static constexpr Core::TypeId typeId{moduleName, "BinarySpacePartitionBorders"};
  static OwnBorders initialValue() { return {}; }
  static std::shared_ptr<const Core::ExtensionValue> extensionType(OwnBorders v) {
    return std::make_shared<Core::StateExtension<OwnBorders>>(std::move(v));
  }
  bool operator==(const OwnBorders&) const = default;
};

namespace requests {

// The colour's pixel, the screen's black when the server has none for it;
// the record keeps it for the next border.
Core::Pixel borderPixel(X& x, const std::string& colour) {
  Core::Display* d = x.conf().displayHandle;
  return Requests::namedColour(x, x.conf().rootWindow, colour).value_or(BlackPixel(d, DefaultScreen(d)));
}

// Plain, not override-redirect, typed as a desktop window so that pagers
// and taskbars leave it out.
Window newBorderWindow(X& x, const Rectangle& r, Core::Pixel pixel) {
  // The window itself is the visible line: its background pixel paints it, and a border width of 0
  // keeps its outer size equal to r.
  const Window w = Requests::createWindow(x, Requests::DecorationAttributes{.geometry = r,
                                                                             .borderWidth = 0,
                                                                             .background = pixel,
                                                                             .border = pixel,
                                                                             .eventMask = ExposureMask,
                                                                             .overrideRedirect = false,
                                                                             .inputOnly = false,
                                                                             .cursor = std::nullopt});
  // Xlib takes property items of format 32 as C longs, whatever the size of long, so the atom is
  // widened first.
  const long desktop = static_cast<long>(Core::getAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP"));
  Requests::setLongProperty(x, w, Core::getAtom(x, "_NET_WM_WINDOW_TYPE"), XA_ATOM, {desktop});
  return w;
}

void mapWindow(X& x, Window w) { Requests::map(x, w); }

void destroyWindow(X& x, Window w) { Requests::destroyWindow(x, w); }

std::optional<std::pair<Position, Position>> queryPointer(X& x, Window w) {
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  // This request goes straight to Xlib, not through Requests, so the read is counted here when
  // there is a record.
  if (auto* record = x.conf().record.get()) ++record->counts().reads;
  // The call returns False when the pointer is on another screen than w. The window coordinates
  // are then 0, which would pass for a real position in the top left corner, so the caller gets
  // nothing instead.
  if (!XQueryPointer(x.conf().displayHandle, w, &root, &child, &rootX, &rootY, &winX, &winY, &mask))
    return std::nullopt;
  // Relative to the origin of w, which is what resizeDirections needs to compare with half the
  // window's size.
  return std::pair<Position, Position>{winX, winY};
}

}  // namespace requests

// Takes destroyed ids out of the mapped set, the pending unmaps, the floating map and the
// workspaces' stacks. Each part is searched first and mut() is called only after a hit, so state
// that holds none of the ids is not opened for writing.
void forgetWindows(Core::XState& s, const std::set<Window>& gone) {
  auto has = [&](Window w) { return gone.count(w) > 0; };
  if (std::any_of(gone.begin(), gone.end(), [&](Window w) { return s.mappedWindows->count(w) > 0; }))
    for (Window w : gone) s.mappedWindows.mut().erase(w);
  if (std::any_of(gone.begin(), gone.end(), [&](Window w) { return s.pendingUnmaps->count(w) > 0; }))
    for (Window w : gone) s.pendingUnmaps.mut().erase(w);
  // The floating map and the stacks belong to one stack set, so a single hit in either is enough
  // to edit both.
  bool listed = std::any_of(gone.begin(), gone.end(), [&](Window w) { return s.stackSet->floating.count(w) > 0; });
  StackSet::forEachWorkspace(*s.stackSet, [&](const Core::WindowWorkspace& w) {
    if (w.stack && (has(w.stack->focus) || std::any_of(w.stack->up.begin(), w.stack->up.end(), has) ||
                    std::any_of(w.stack->down.begin(), w.stack->down.end(), has)))
      listed = true;
    return listed;
  });
  if (!listed) return;
  Core::WindowStackSet& set = s.stackSet.mut();
  for (Window w : gone) set.floating.erase(w);
  StackSet::forEachWorkspace(set, [&](Core::WindowWorkspace& w) {
    if (w.stack) w.stack = StackSet::filter([&](Window a) { return !has(a); }, *w.stack);
    return false;
  });
}

}  // namespace

// The result keeps the order of ws, since holds is read beside it index by index. An empty list
// returns before the atom is looked up.
std::vector<Window> minimizedWindows(X& x, const std::vector<Window>& ws) {
  std::vector<Window> out;
  if (ws.empty()) return out;
  const auto hidden = static_cast<std::uint32_t>(Core::getAtom(x, "_NET_WM_STATE_HIDDEN"));
  const std::vector<bool> holds = Requests::netWmStateHolds(x, ws, hidden);
  for (std::size_t i = 0; i < ws.size(); ++i)
    if (holds[i]) out.push_back(ws[i]);
  return out;
}

// Counts the tiled windows ahead of the focus that are not minimised, which gives the number of
// its leaf. With four windows in up, one floating and one minimised, before holds three, one is
// taken off and the result is 2. No stack and a floating focus also give 0, so 0 alone does not
// prove that the focus is the first leaf.
std::int64_t focusedLeafIndex(X& x) {
  const auto& s = x.state().stackSet->current.workspace.stack;
  if (!s) return 0;
  const std::vector<Window> floats = floatingWindows(x.state());
  if (contains(floats, s->focus)) return 0;
  // Only the tiled windows before the focus decide its position.
  std::vector<Window> before;
  for (Window w : s->up)
    if (!x.state().stackSet->floating.count(w)) before.push_back(w);
  const std::vector<Window> minimised = minimizedWindows(x, before);
  // The minimised windows are picked from before, so the unsigned subtraction cannot go below
  // zero.
  return static_cast<std::int64_t>(before.size() - minimised.size());
}

// Makes one window per piece, then enters the ids in OwnBorders, the mapped set, the current stack
// and the floating map. The caller has to keep the returned ids, because removeNodeBorders needs
// them to undo all of this.
std::vector<Window> createNodeBorder(X& x, const Rectangle& r, const std::optional<std::string>& colour) {
  const auto& cfg = *x.conf().activeConfig;
  const std::string& c = colour ? *colour : cfg.focusedBorderColor;
  std::vector<Window> ids;
  std::vector<Rectangle> pieces = borderRectangles(r, cfg.borderThickness);
  // A rectangle that yields no pieces ends here, before the colour is asked for or any state is
  // changed.
  if (pieces.empty()) return ids;
  const Core::Pixel pixel = requests::borderPixel(x, c);
  for (const auto& p : pieces) ids.push_back(requests::newBorderWindow(x, p, pixel));
  for (Window w : ids) requests::mapWindow(x, w);
  // Without this entry removeNodeBorders would take the ids for another process's and leave the
  // windows up.
  Util::ExtensibleState::modifyM<OwnBorders>(x, [&](X&, OwnBorders own) {
    own.ids.insert(ids.begin(), ids.end());
    return own;
  });
  Core::XState& s = x.state();
  auto& mapped = s.mappedWindows.mut();
  mapped.insert(ids.begin(), ids.end());
  Core::WindowStackSet& set = s.stackSet.mut();
  // Appended behind the windows already there, so the focus and their order stay as they are. On a
  // workspace with no stack the ids still go into the floating map.
  if (auto& st = set.current.workspace.stack) st->down.insert(st->down.end(), ids.begin(), ids.end());
  // The floating entry keeps border windows out of the tiled ones: focusedLeafIndex and
  // handleRestructuring both skip what the map holds. ids and pieces run in the same order, so one
  // index serves both.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Rectangle& p = pieces[i];
    set.floating.insert_or_assign(ids[i], StackSet::RationalRect{mpq_class(p.rect_x), mpq_class(p.rect_y),
                                                                 mpq_class(p.rect_width), mpq_class(p.rect_height)});
  }
  return ids;
}

void removeNodeBorders(X& x, const std::vector<Window>& ids) {
  if (ids.empty()) return;
  // A working copy. Its erase reports whether the id was there, so an id given twice is destroyed
  // once, and the copy is stored only if something went.
  OwnBorders own = Util::ExtensibleState::get<OwnBorders>(x);
  std::set<Window> gone;
  for (Window w : ids)
    if (own.ids.erase(w)) {
      requests::destroyWindow(x, w);
      gone.insert(w);
    }
  if (gone.empty()) return;
  Util::ExtensibleState::put<OwnBorders>(x, std::move(own));
  // Only the ids destroyed just now are dropped; one that was passed over keeps its entries in the
  // state.
  forgetWindows(x.state(), gone);
}

// Gathers from the state and the server what resizeToGeometryWith needs. The pointer is queried
// last, so a missing stack or a floating focus costs no round trip. An empty result means no
// resize.
std::optional<BinarySpacePartition> resizeToGeometry(X& x, const BinarySpacePartition& b, const Rectangle& wanted) {
  const auto& s = x.state().stackSet->current.workspace.stack;
  if (!s) return std::nullopt;
  const std::vector<Window> floats = floatingWindows(x.state());
  if (contains(floats, s->focus)) return std::nullopt;
  const auto pointer = requests::queryPointer(x, s->focus);
  if (!pointer) return std::nullopt;
  return resizeToGeometryWith(b, wanted, s, floats, *pointer);
}

// Applies the edit to the tree, then reorders the window stack to follow the leaves, since a leaf
// names its window by position among the tiled ones. A message that is no edit returns empty
// before the stack is touched.
std::optional<BinarySpacePartition> handleRestructuring(X& x, const BinarySpacePartition& b,
                                                        const Core::SomeMessage& m) {
  const Rectangle screen = x.state().stackSet->current.screenDetail.screenRect;
  auto result = firstMatchingEdit(b, m, screen);
  if (!result) return result;
  // A copy, so the old stack is still there to compare with once the new one is built.
  const std::optional<WindowStack> s = x.state().stackSet->current.workspace.stack;
  if (!s) return result;
  const std::vector<Window> floats = floatingWindows(x.state());
  // The focus stays in the tiled stack whatever its state: read the others.
  std::vector<Window> candidates;
  for (Window w : StackSet::integrate(*s))
    if (w != s->focus && !x.state().stackSet->floating.count(w)) candidates.push_back(w);
  const std::vector<Window> minimised = minimizedWindows(x, candidates);
  auto reordered = reorderStackByLeaves(s, floats, minimised, result);
  // Written back only on a difference, so an edit that leaves the order alone does not open the
  // stack set for writing.
  if (reordered != s) x.state().stackSet.mut().current.workspace.stack = std::move(reordered);
  return result;
}

}  // namespace Kestil::Layout::BinarySpacePartition

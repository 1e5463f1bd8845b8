// The split tree's messages: directional resizing, resizing to a window's
// geometry, and the restructuring edits at the focused node.
#include "Kestil/Layout/BinarySpacePartition.hpp"

#include <algorithm>
#include <tuple>

#include "Kestil/Util/Stack.hpp"

namespace Kestil::Layout::BinarySpacePartition {

using Core::Dimension;
using Core::Position;
using D = Direction2D;
using namespace detail;

// ==== messages ====

ResizeDirectional ExpandTowards(D side) { return {ResizeDirectional::ExpandTowardsBy, side, ratio(1, 20)}; }

// The value -1 stands for no leaf, and moveSelectedSubtree refuses to act on it. The paths and
// window lists stay.
BinarySpacePartition clearRefLeaves(BinarySpacePartition b) {
  b.getFocusedNode.refLeaf = -1;
  b.getSelectedNode.refLeaf = -1;
  return b;
}

namespace {
// A message's edit at the focused node: where it finds no place, or the
// focused path leads nowhere, the tree stays as it was (rather than every
// split being lost).
BinarySpacePartition editAtFocusKeeping(const ZipperEdit& edit, const BinarySpacePartition& b) {
  BinarySpacePartition out = editAtFocus(edit, b);
  if (!out.getTree) out.getTree = b.getTree;
  return out;
}

// Rotate, Swap, TreeBalance and the shifts.
BinarySpacePartition framedEdit(const ZipperEdit& edit, const BinarySpacePartition& b) {
  // With no tree the result is an empty layout. A lone leaf has no split to edit, so only its
  // references are cleared.
  if (!b.getTree) return emptyBSP();
  if (b.getTree->isLeaf()) return clearRefLeaves(b);
  return clearRefLeaves(editAtFocusKeeping(edit, b));
}

// Whether the crumb's dividing line lies on that side of its subtree.
bool matchesSide(const TreeCrumb& c, D side) {
  // A left crumb means the subtree is the first part, with the line after it: to its right under a
  // Vertical split, below it under a Horizontal one. A right crumb has the line before it, to the
  // left or above.
  switch (side) {
    case D::R: return c.kind == TreeCrumb::LeftCrumb && c.split.axis == Axis::Vertical;
    case D::L: return c.kind == TreeCrumb::RightCrumb && c.split.axis == Axis::Vertical;
    case D::D: return c.kind == TreeCrumb::LeftCrumb && c.split.axis == Axis::Horizontal;
    case D::U: return c.kind == TreeCrumb::RightCrumb && c.split.axis == Axis::Horizontal;
  }
  return false;
}

// The ratio is the first part's share, so moving a line right or down raises it, and moving it
// left or up lowers it.
bool towardsEnd(D side) { return side == D::R || side == D::D; }
}  // namespace

// Shortens the path by one step by following it and ascending once. At the root, with no tree, or
// where the path leads nowhere, the result is the root path with leaf -1. The window list is
// carried over in each case.
NodeRef focusParentRef(const NodeRef& f, const std::optional<Tree>& t) {
  const NodeRef top{-1, {}, f.refWins};
  if (!t) return top;
  auto z = followPath(f.refPath, rootZipper(*t));
  if (!z || z->atRoot()) return top;
  return NodeRef{f.refLeaf, zipperPath(*ascend(std::move(*z))), f.refWins};
}

// Selecting the node that is already selected clears the selection. Leaf and path decide this,
// refWins does not, and a new selection starts with no windows in it.
NodeRef toggleSelectionRef(const NodeRef& g, const NodeRef& f) {
  if (g.refLeaf == f.refLeaf && g.refPath == f.refPath) return noRef();
  return NodeRef{f.refLeaf, f.refPath, {}};
}

// Cuts the selected subtree out, lets its sibling take the parent's place, and puts it back as the
// first part of a new split at the focused path. Each early return gives b whole, so the cut
// subtree is not lost when a path fails.
BinarySpacePartition moveSelectedSubtree(const BinarySpacePartition& b) {
  const NodeRef& f = b.getFocusedNode;
  const NodeRef& g = b.getSelectedNode;
  if (f.refLeaf == -1 || g.refLeaf == -1 || !b.getTree) return b;
  auto z = followPath(g.refPath, rootZipper(*b.getTree));
  // The root has no sibling that could take its place.
  if (!z || z->atRoot()) return b;
  const Tree m = z->current;
  // For a tree (A, (B, C)) with B selected, the last crumb's other part is C. Standing on C
  // without that crumb leaves (A, C).
  TreeZipper rest{z->crumbs.back().other, z->crumbs};
  rest.crumbs.pop_back();
  const Tree reduced = zipperTree(rest);
  auto y = followPath(f.refPath, rootZipper(reduced));
  if (!y) return b;
  // The new split runs across the one above it, and is Vertical when there is none. Each of its
  // parts gets half.
  const Axis a = y->atRoot() ? Axis::Vertical : flipAxis(y->parent().split.axis);
  y->current = Node(Split{a, half()}, m, y->current);
  BinarySpacePartition out = b;
  out.getTree = zipperTree(*y);
  return out;
}

// Names the messages that firstMatchingEdit answers, so a new kind of edit has to be added to
// both.
bool isRestructuring(const Core::SomeMessage& m) {
  using Core::castMessage;
  if (auto* s = castMessage<SelectMoveNode>(m)) return s->value == SelectMoveNode::MoveSelectedNode;
  return castMessage<ResizeDirectional>(m) || castMessage<Rotate>(m) || castMessage<Swap>(m) ||
         castMessage<TreeRotate>(m) || castMessage<TreeBalance>(m) || castMessage<SplitShiftDirectional>(m);
}

// An empty result means that the message is no edit, while an edit that found no place returns a
// layout with its tree as it was. handleRestructuring relies on the difference: it stops at the
// first and still orders the stack after the second.
std::optional<BinarySpacePartition> firstMatchingEdit(const BinarySpacePartition& b, const Core::SomeMessage& m,
                                                      const Rectangle& screen) {
  using Core::castMessage;
  // A resize moves a line and no leaf, so unlike the edits below it leaves the leaf references
  // alone.
  if (auto* rd = castMessage<ResizeDirectional>(m)) return resizeDirectional(b, *rd);
  if (castMessage<Rotate>(m)) return framedEdit(flipParentSplitHere, b);
  if (castMessage<Swap>(m)) return framedEdit(swapHere, b);
  if (auto* tr = castMessage<TreeRotate>(m)) {
    const D d = tr->value == TreeRotate::TreeRotateLeft ? D::L : D::R;
    if (!b.getTree) return rotateAtFocusParent(d, b);
    BinarySpacePartition out = rotateAtFocusParent(d, b);
    // A rotation that comes back without a tree keeps the old one, as editAtFocusKeeping does for
    // the framed edits.
    if (!out.getTree) out.getTree = b.getTree;
    return clearRefLeaves(std::move(out));
  }
  if (auto* tb = castMessage<TreeBalance>(m)) {
    if (tb->value == TreeBalance::TreeBalanceShape)
      return framedEdit([&screen](const TreeZipper& z) -> std::optional<TreeZipper> { return rebalanceHere(screen, z); },
                        b);
    return framedEdit(balanceHere, b);
  }
  if (auto* sm = castMessage<SelectMoveNode>(m)) {
    if (sm->value != SelectMoveNode::MoveSelectedNode) return std::nullopt;
    return clearRefLeaves(moveSelectedSubtree(b));
  }
  if (auto* sh = castMessage<SplitShiftDirectional>(m))
    return framedEdit(sh->direction == ShiftDirection::ShiftForward ? shiftForwardHere : shiftBackwardHere, b);
  return std::nullopt;
}

// Labels are positions in the old tiled order, and their sequence in the tree gives the new order.
// With tiled windows A, B, C and labels 2, 0, 1 the order becomes C, A, B, and a focus on B ends
// up at index 2. Floating and minimised windows follow at the end.
std::optional<WindowStack> reorderStackByLeaves(const std::optional<WindowStack>& s, const std::vector<Window>& floats,
                                                const std::vector<Window>& minimised,
                                                const std::optional<BinarySpacePartition>& result) {
  const auto x = tiledVisibleStack(floats, minimised, s);
  if (!x || !result) return s;
  const std::vector<std::int64_t> labels = result->getTree ? leafLabels(*result->getTree) : std::vector<std::int64_t>{};
  const std::vector<Window> tiled = StackSet::integrate(*x);
  const std::size_t k = tiled.size();
  // Fewer leaves than windows cannot place them all, so the stack stays as it was. Spare leaves
  // are allowed: a label of k or more is skipped below.
  if (k > labels.size()) return s;
  // Each tiled window once: by its label first, then those no label named.
  std::vector<Window> order;
  order.reserve(k);
  std::vector<bool> placed(k, false);
  for (std::int64_t i : labels)
    if (i >= 0 && static_cast<std::uint64_t>(i) < k && !placed[static_cast<std::size_t>(i)]) {
      // Marking the place keeps a repeated label from listing a window twice. Labels 0, 0, 2 with
      // three windows place 0 and 2, and the next loop adds 1.
      placed[static_cast<std::size_t>(i)] = true;
      order.push_back(tiled[static_cast<std::size_t>(i)]);
    }
  for (std::size_t i = 0; i < k; ++i)
    if (!placed[i]) order.push_back(tiled[i]);
  for (Window w : minusFirst(StackSet::integrate(*s), tiled)) order.push_back(w);
  // The focus is looked up by window, since its index may have changed with the order.
  const auto it = std::find(order.begin(), order.end(), x->focus);
  const std::int64_t p = it == order.end() ? 0 : it - order.begin();
  return Util::Stack::fromIndex(order, p);
}

// ---- directional resizing ----

D reverseSide(D side) {
  switch (side) {
    case D::U: return D::D;
    case D::D: return D::U;
    case D::R: return D::L;
    case D::L: return D::R;
  }
  return side;
}

Axis axisOfDirection(D side) { return side == D::L || side == D::R ? Axis::Vertical : Axis::Horizontal; }

Split shiftSplit(Axis a, const Ratio& r, const Ratio& delta) { return {a, clampRatio(r + delta)}; }

// With no line on that side anywhere above, the node reaches the edge of the whole tree there. The
// root has no crumbs and so touches every side.
bool touchesSide(D side, const std::vector<TreeCrumb>& crumbs) {
  return std::none_of(crumbs.begin(), crumbs.end(), [side](const TreeCrumb& c) { return matchesSide(c, side); });
}

// Climbs to the nearest line on that side and moves it away from the node: a first part at 1/2
// grown by 1/20 towards R gets 11/20. The zipper comes back at the changed crumb, not at the
// starting node.
TreeZipper growTowards(D side, const Ratio& step, TreeZipper z) {
  if (z.atRoot()) return z;
  // At the tree's edge there is no line to push, so the opposite line moves the same way and the
  // node shrinks. Right of a line at 1/2, R with 1/20 puts the line at 11/20 and leaves the node
  // 9/20.
  if (touchesSide(side, z.crumbs)) return contractFrom(reverseSide(side), step, std::move(z));
  // Some crumb above matches, so the walk ends before the root.
  while (!z.atRoot()) {
    TreeCrumb& c = z.crumbs.back();
    if (matchesSide(c, side)) {
      c.split = shiftSplit(c.split.axis, c.split.ratio, towardsEnd(side) ? Ratio(step) : Ratio(-step));
      return z;
    }
    z = *ascend(std::move(z));
  }
  return z;
}

// Takes space from the node by growing the neighbour across the nearest line on that side. If
// there is no such line, the climb ends at the root with the splits unchanged.
TreeZipper contractFrom(D side, const Ratio& step, TreeZipper z) {
  while (!z.atRoot()) {
    // The sibling has this same line on its opposite side, so growTowards finds it at the first
    // crumb and does not call back here.
    if (matchesSide(z.parent(), side)) return growTowards(reverseSide(side), step, *toSibling(std::move(z)));
    z = *ascend(std::move(z));
  }
  return z;
}

// Stops on the part below the split, because pushBoundary reads the parent crumb next. A node that
// is in the second part of each split of that axis above it gives nothing.
std::optional<TreeZipper> climbToFirstPartSplit(Axis a, TreeZipper z) {
  while (!z.atRoot()) {
    if (z.parent().kind == TreeCrumb::LeftCrumb && z.parent().split.axis == a) return z;
    z = *ascend(std::move(z));
  }
  return std::nullopt;
}

// The fallback when no first part was found. Ending at the root means that no split above has the
// axis.
TreeZipper climbToSplitOfAxis(Axis a, TreeZipper z) {
  while (!z.atRoot()) {
    if (z.parent().split.axis == a) return z;
    z = *ascend(std::move(z));
  }
  return z;
}

TreeZipper pushBoundary(D side, const Ratio& step, TreeZipper z) {
  if (z.atRoot()) return z;
  const Axis a = axisOfDirection(side);
  // Passes a copy of z, since the fallback on the next line may need the original.
  auto first = climbToFirstPartSplit(a, z);
  TreeZipper p = first ? std::move(*first) : climbToSplitOfAxis(a, std::move(z));
  if (p.atRoot()) return p;
  // Whichever part the node is in, the line moves towards the side.
  const bool inFirst = p.parent().kind == TreeCrumb::LeftCrumb;
  // A part grows when the side points across the line, and otherwise gives way. From the first
  // part of a split at 1/2 with a step of 1/20, R grows it to 11/20 and L contracts it to 9/20.
  // From the second part the same sides move the line the same way.
  if (inFirst == towardsEnd(side)) return growTowards(side, step, std::move(p));
  return contractFrom(reverseSide(side), step, std::move(p));
}

BinarySpacePartition resizeDirectional(const BinarySpacePartition& b, const ResizeDirectional& m) {
  if (!b.getTree) return emptyBSP();
  if (b.getTree->isLeaf()) return b;
  const D side = m.side;
  const Ratio step = m.step;
  const auto kind = m.kind;
  return editAtFocusKeeping(
      [side, step, kind](const TreeZipper& z) -> std::optional<TreeZipper> {
        switch (kind) {
          case ResizeDirectional::ExpandTowardsBy: return growTowards(side, step, z);
          case ResizeDirectional::ContractFromBy: return contractFrom(side, step, z);
          case ResizeDirectional::PushBoundaryBy: return pushBoundary(side, step, z);
        }
        return z;
      },
      b);
}

// ---- resizing by window geometry ----

std::tuple<Rectangle, Dimension, Dimension> focusedOldRect(const Core::WindowRects& old, Window w) {
  // A window with no recorded rectangle gets size 0, which geometryFactor turns into no factor.
  for (const auto& [win, r] : old)
    if (win == w) return {r, r.rect_width, r.rect_height};
  return {Rectangle{0, 0, 0, 0}, 0, 0};
}

// The wanted size over the old one, held between 3/4 and 3/2 to limit what one request changes.
// 240 over 200 gives 6/5, 900 over 300 is cut from 3 to 3/2, and 100 over 400 is raised to 3/4. An
// old size of 0 cannot be divided by and gives nothing.
std::optional<Ratio> geometryFactor(Dimension n, Dimension o) {
  if (o == 0) return std::nullopt;
  static const Ratio lo = ratio(3, 4), hi = ratio(3, 2);
  Ratio f(static_cast<unsigned long>(n), static_cast<unsigned long>(o));
  // GMP expects a rational in lowest terms before it is compared or calculated with.
  f.canonicalize();
  if (f < lo) return lo;
  if (f > hi) return hi;
  return f;
}

// The half of the window that the pointer is in picks the edge to move, and a dimension that did
// not change gives no direction. Old 400 by 300, wanted 500 by 300 and the pointer at (350, 40)
// give R alone. The exact middle counts as left or up.
std::vector<D> resizeDirections(std::pair<Dimension, Dimension> old, std::pair<Dimension, Dimension> wanted,
                                std::pair<Position, Position> pointer) {
  const auto [w0, h0] = old;
  const auto [w, h] = wanted;
  const D horizontal = double(pointer.first) > double(w0) / 2.0 ? D::R : D::L;
  const D vertical = double(pointer.second) > double(h0) / 2.0 ? D::D : D::U;
  std::vector<D> out;
  if (w != w0) out.push_back(horizontal);
  if (h != h0) out.push_back(vertical);
  return out;
}

// Towards R or D the node lies in the first part, so the ratio is its share. Towards L or U it
// lies in the second, so 1 - ratio is scaled and then turned back. A ratio of 1/2 and a factor of
// 6/5 give 3/5 and 2/5.
Split scaledRatio(D d, const Ratio& xf, const Ratio& yf, const Split& v) {
  const Ratio& f = d == D::L || d == D::R ? xf : yf;
  if (d == D::R || d == D::D) return {v.axis, clampRatio(v.ratio * f)};
  return {v.axis, Ratio(1 - clampRatio((1 - v.ratio) * f))};
}

std::optional<TreeZipper> nearestSplitTowards(D d, TreeZipper z) {
  while (!z.atRoot()) {
    // The crumb is tested before the ascent consumes it. The zipper returned therefore stands on
    // the split itself, not on the part below it as in climbToFirstPartSplit.
    const bool found = matchesSide(z.parent(), d);
    z = *ascend(std::move(z));
    if (found) return z;
  }
  return std::nullopt;
}

// At the root, without a factor, or with no line on that side, the edit hands z back unchanged
// rather than empty.
ZipperEdit scaleSplitTowards(D d, const std::optional<Ratio>& xf, const std::optional<Ratio>& yf) {
  return [d, xf, yf](const TreeZipper& z) -> std::optional<TreeZipper> {
    if (z.atRoot()) return z;
    const auto& f = d == D::L || d == D::R ? xf : yf;
    if (!f) return z;  // no size to scale from: the split stays
    auto p = nearestSplitTowards(d, z);
    if (!p) return z;
    const Tree n = p->current;
    // Both factor arguments are f, because it was already chosen for d. The two subtrees are kept
    // and only the split is new.
    p->current = Node(scaledRatio(d, *f, *f, n.value()), n.left(), n.right());
    return p;
  };
}

BinarySpacePartition resizeTowards(D d, const std::optional<Ratio>& xf, const std::optional<Ratio>& yf,
                                   const BinarySpacePartition& b) {
  if (!b.getTree) return emptyBSP();
  if (b.getTree->isLeaf()) return b;
  return editAtFocusKeeping(scaleSplitTowards(d, xf, yf), b);
}

// Compares the wanted size with the rectangle recorded for the focused window and moves at most
// one line for the width and one for the height.
std::optional<BinarySpacePartition> resizeToGeometryWith(const BinarySpacePartition& b, const Rectangle& wanted,
                                                         const std::optional<WindowStack>& s,
                                                         const std::vector<Window>& floats,
                                                         std::pair<Position, Position> pointer) {
  if (!s || contains(floats, s->focus)) return std::nullopt;
  const auto [old, w0, h0] = focusedOldRect(b.getOldRects, s->focus);
  const auto xf = geometryFactor(wanted.rect_width, w0);
  const auto yf = geometryFactor(wanted.rect_height, h0);
  BinarySpacePartition out = b;
  // Width changes Vertical splits and height Horizontal ones, so the second pass does not undo the
  // first; it starts from the tree the first one left. Without a recorded size both factors are
  // empty and the tree stays.
  for (D d : resizeDirections({w0, h0}, {wanted.rect_width, wanted.rect_height}, pointer))
    out = resizeTowards(d, xf, yf, out);
  return out;
}

}  // namespace Kestil::Layout::BinarySpacePartition

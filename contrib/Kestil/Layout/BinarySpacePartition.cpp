/*
 * Tiles windows by a binary tree in which each inner node divides its rectangle in two and each
 * leaf stands for one window place. A run fits the number of leaves to the window stack, hands out
 * rectangles from left to right and puts thin border windows round a selected or focused node.
 * Messages become zipper edits: follow the focused path, change that place, rebuild the tree up to
 * the root. Leaves are renumbered before an edit, so that their labels afterwards tell how the
 * window stack must be reordered. Trees are immutable values that share their parts.
 */
#include "Kestil/Layout/BinarySpacePartition.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "Kestil/Layout/WindowArranger.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"
#include "Kestil/Util/ExtensibleState.hpp"
#include "Kestil/Util/Stack.hpp"


namespace Kestil::Layout::BinarySpacePartition {

namespace TF = Kestil::TextForm;
using Core::Dimension;
using Core::Position;
using D = Direction2D;

namespace {

// GMP expects rationals in lowest terms with a positive denominator before they are compared or
// calculated with, and building one from two numbers does not see to that.
Ratio ratio(long num, long den) {
  Ratio q(num, den);
  q.canonicalize();
  return q;
}

const Ratio& half() {
  static const Ratio h = ratio(1, 2);
  return h;
}

// Keeps a share between 1/10 and 9/10, so that repeated resizing cannot squeeze a part to nothing:
// 1/20 becomes 1/10 and 19/20 becomes 9/10.
Ratio clampRatio(const Ratio& x) {
  static const Ratio lo = ratio(1, 10), hi = ratio(9, 10);
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

}  // namespace

// ==== the tree ====

Axis flipAxis(Axis a) { return a == Axis::Horizontal ? Axis::Vertical : Axis::Horizontal; }

Split flipSplit(const Split& s) { return {flipAxis(s.axis), s.ratio}; }

// The shared, unchanging body of a tree. A Tree is a pointer to such a body plus a flip bit, and a
// set bit means that the axis of every split in the body is read the other way round. Read splits
// and children through the accessors, since the raw fields know nothing of the bit of the Tree
// that holds them.
struct Tree::Rep {
  std::int64_t count;  // 1 for a leaf
  // Has a meaning for leaves only; node() stores 0.
  std::int64_t label;
  Split value;
  // Both are set or both are empty, which is why isLeaf can look at left alone.
  std::optional<Tree> left, right;
};

Tree Tree::leaf(std::int64_t label) { return Tree(std::make_shared<const Rep>(Rep{1, label, {}, {}, {}}), false); }

// The count is summed up while building, so leaves() needs no walk and seekLeaf can choose a side
// at once.
Tree Tree::node(const Split& value, const Tree& left, const Tree& right) {
  return Tree(std::make_shared<const Rep>(Rep{left.leaves() + right.leaves(), 0, value, left, right}), false);
}

bool Tree::isLeaf() const { return !rep_->left; }
std::int64_t Tree::label() const { return rep_->label; }
Split Tree::value() const { return flip_ ? flipSplit(rep_->value) : rep_->value; }
// The bit is passed down by exclusive or, so two flips cancel: a flipped child under a flipped
// parent reads as it was stored.
Tree Tree::left() const { return Tree(rep_->left->rep_, rep_->left->flip_ != flip_); }
Tree Tree::right() const { return Tree(rep_->right->rep_, rep_->right->flip_ != flip_); }
std::int64_t Tree::leaves() const { return rep_->count; }
// Takes constant time for a tree of any size, since only the bit changes and the body stays
// shared. A leaf has no split to turn and is returned as it is.
Tree Tree::flipped() const { return isLeaf() ? *this : Tree(rep_, !flip_); }

bool operator==(const Tree& a, const Tree& b) {
  // The same body with the same bit needs no walk. For a leaf the bit has no effect, so it is
  // ignored there.
  if (a.rep_ == b.rep_ && (a.flip_ == b.flip_ || a.isLeaf())) return true;
  // The stored counts rule out most unequal shapes before the walk goes down into the children.
  if (a.leaves() != b.leaves() || a.isLeaf() != b.isLeaf()) return false;
  if (a.isLeaf()) return a.label() == b.label();
  return a.value() == b.value() && a.left() == b.left() && a.right() == b.right();
}

// ---- zipper ----

TreeZipper rootZipper(const Tree& t) { return {t, {}}; }

// Steps into the first part and leaves a crumb with what ascend needs to put the node together
// again: the split and the part not taken. Crumbs run from the root inwards, so the last one
// belongs to the parent of the current node. A leaf has nowhere to go and gives nothing.
std::optional<TreeZipper> descendLeft(TreeZipper z) {
  if (z.current.isLeaf()) return std::nullopt;
  Tree t = z.current;
  z.crumbs.push_back(LeftCrumb(t.value(), t.right()));
  z.current = t.left();
  return z;
}

std::optional<TreeZipper> descendRight(TreeZipper z) {
  if (z.current.isLeaf()) return std::nullopt;
  Tree t = z.current;
  z.crumbs.push_back(RightCrumb(t.value(), t.left()));
  z.current = t.right();
  return z;
}

namespace {
// The crumb's kind names the side that current came from, so current goes back there and the
// stored sibling takes the other side.
Tree rebuildParent(const TreeCrumb& c, const Tree& current) {
  return c.kind == TreeCrumb::LeftCrumb ? Node(c.split, current, c.other) : Node(c.split, c.other, current);
}
}  // namespace

// Builds a new parent from the crumb, so whatever was changed in current, or in the crumb itself,
// is carried upwards.
std::optional<TreeZipper> ascend(TreeZipper z) {
  if (z.atRoot()) return std::nullopt;
  z.current = rebuildParent(z.crumbs.back(), z.current);
  z.crumbs.pop_back();
  return z;
}

// Moves to the other part of the same split without rebuilding the parent: the crumb already holds
// the sibling, so exchanging it with current and turning the kind round is enough.
std::optional<TreeZipper> toSibling(TreeZipper z) {
  if (z.atRoot()) return std::nullopt;
  TreeCrumb& c = z.crumbs.back();
  std::swap(c.other, z.current);
  c.kind = c.kind == TreeCrumb::LeftCrumb ? TreeCrumb::RightCrumb : TreeCrumb::LeftCrumb;
  return z;
}

TreeZipper ascendToRoot(TreeZipper z) {
  while (!z.atRoot()) {
    z.current = rebuildParent(z.crumbs.back(), z.current);
    z.crumbs.pop_back();
  }
  return z;
}

// Gives the same tree as ascendToRoot but leaves the zipper untouched. The crumbs are read
// backwards because the innermost parent has to be rebuilt first.
Tree zipperTree(const TreeZipper& z) {
  Tree t = z.current;
  for (auto it = z.crumbs.rbegin(); it != z.crumbs.rend(); ++it) t = rebuildParent(*it, t);
  return t;
}

Path zipperPath(const TreeZipper& z) {
  Path p;
  p.reserve(z.crumbs.size());
  for (const auto& c : z.crumbs) p.push_back(c.kind == TreeCrumb::LeftCrumb ? D::L : D::R);
  return p;
}

// Walks the path down from z. A step other than left or right, or one that tries to go below a
// leaf, gives nothing, which is how callers learn that a stored path no longer fits the tree.
std::optional<TreeZipper> followPath(const Path& p, TreeZipper z) {
  for (D d : p) {
    if (d != D::L && d != D::R) return std::nullopt;
    auto next = d == D::L ? descendLeft(std::move(z)) : descendRight(std::move(z));
    if (!next) return std::nullopt;
    z = std::move(*next);
  }
  return z;
}

std::int64_t countLeaves(const Tree& t) { return t.leaves(); }

// Finds leaf n, counted from 0 at the left, by the stored counts. With 2 leaves in the left part
// and n = 3, it goes right and looks for leaf 1 there. An n below 0 ends at the first leaf and an
// n past the end at the last, so a leaf is found whatever n is.
TreeZipper seekLeaf(std::int64_t n, TreeZipper z) {
  while (!z.current.isLeaf()) {
    const std::int64_t c = z.current.left().leaves();
    if (c > n) {
      z = *descendLeft(std::move(z));
    } else {
      z = *descendRight(std::move(z));
      n -= c;
    }
  }
  return z;
}

NodeRef noRef() { return {}; }

NodeRef leafNodeRef(std::int64_t n, const std::optional<Tree>& t) {
  if (!t) return noRef();
  // The reference keeps n as it was given, even when n was out of range and the path leads to the
  // first or last leaf instead.
  return NodeRef{n, zipperPath(seekLeaf(n, rootZipper(*t))), {}};
}

namespace {
// Goes left before right, the same order as collectRectangles, so that entry i of either list
// belongs to the same leaf.
void collectLabels(const Tree& t, std::vector<std::int64_t>& out) {
  if (t.isLeaf()) {
    out.push_back(t.label());
    return;
  }
  collectLabels(t.left(), out);
  collectLabels(t.right(), out);
}

// Labels from next on, 0 once they run out.
Tree relabel(const Tree& t, const std::vector<std::int64_t>& labels, std::size_t& next) {
  if (t.isLeaf()) return Leaf(next < labels.size() ? labels[next++] : 0);
  // The two halves are separate statements because both advance next: inside one call the order of
  // evaluating the arguments would be open, and the labels could land on the wrong side.
  Tree l = relabel(t.left(), labels, next);
  Tree r = relabel(t.right(), labels, next);
  return Node(t.value(), l, r);
}
}  // namespace

std::vector<std::int64_t> leafLabels(const Tree& t) {
  std::vector<std::int64_t> out;
  out.reserve(static_cast<std::size_t>(t.leaves()));
  collectLabels(t, out);
  return out;
}

// Returns the labels that were left over together with the new tree. With labels 4, 5, 6 and a
// tree of two leaves, the leaves get 4 and 5 and the list returned is 6.
std::pair<std::vector<std::int64_t>, Tree> relabelLeaves(const std::vector<std::int64_t>& labels, const Tree& t) {
  std::size_t next = 0;
  Tree r = relabel(t, labels, next);
  return {std::vector<std::int64_t>(labels.begin() + static_cast<std::ptrdiff_t>(next), labels.end()), r};
}

// Labels the leaves 0, 1, 2 and so on from the left. An edit then moves the labels along with
// their leaves, and reorderStackByLeaves reads from them where each window went.
Tree renumberLeaves(const Tree& t) {
  std::vector<std::int64_t> labels(static_cast<std::size_t>(t.leaves()));
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = static_cast<std::int64_t>(i);
  std::size_t next = 0;
  return relabel(t, labels, next);
}

Tree flipAllSplits(const Tree& t) { return t.flipped(); }

// Adds exactly one leaf, as the first part of a new even split, and what was here becomes the
// second part. It also works on an inner node, which is then wrapped as a whole.
TreeZipper splitHere(TreeZipper z) {
  // A new split runs across its parent's, so that the directions alternate on the way down. At the
  // root there is no parent, and the two parts are placed side by side.
  const Split v{z.atRoot() ? Axis::Vertical : flipAxis(z.parent().split.axis), half()};
  // The subtree moves one level down, so its splits are all turned to keep alternating with the
  // new one above it.
  z.current = z.current.isLeaf() ? Node(v, Leaf(0), Leaf(0)) : Node(v, Leaf(0), flipAllSplits(z.current));
  return z;
}

// Takes away exactly one leaf, whether the current place is a leaf or an inner node. Only a lone
// leaf at the root cannot be removed, since no tree would be left.
std::optional<TreeZipper> removeHere(TreeZipper z) {
  if (z.current.isLeaf()) {
    if (z.atRoot()) return std::nullopt;
    // The sibling moves up into the place of the parent, and the parent's split goes with the
    // removed leaf.
    z.current = z.crumbs.back().other;
    z.crumbs.pop_back();
    return z;
  }
  // An inner node loses one leaf and keeps the rest: go down the left side to the first node that
  // has a leaf as a child and let the other child take its place. Left parts get smaller at each
  // step, so the loop ends.
  while (true) {
    const Tree t = z.current;
    const Tree l = t.left(), r = t.right();
    if (l.isLeaf() && r.isLeaf()) {
      // Two leaves become one, and its label is a new 0 because neither of the old ones is chosen.
      z.current = Leaf(0);
      return z;
    }
    if (l.isLeaf()) {
      z.current = r;
      return z;
    }
    if (r.isLeaf()) {
      z.current = l;
      return z;
    }
    z = *descendLeft(std::move(z));
  }
}

// Exchanges the current node with its sibling by turning round the crumb's kind alone. The split
// keeps its ratio, so a node that was the first part with 2/3 of the space becomes the second part
// with 1/3. At the root nothing changes.
std::optional<TreeZipper> swapHere(TreeZipper z) {
  if (!z.atRoot()) {
    TreeCrumb& c = z.crumbs.back();
    c.kind = c.kind == TreeCrumb::LeftCrumb ? TreeCrumb::RightCrumb : TreeCrumb::LeftCrumb;
  }
  return z;
}

// Turns only the split directly above the current node; the splits inside the two parts keep their
// axes.
std::optional<TreeZipper> flipParentSplitHere(TreeZipper z) {
  if (!z.atRoot()) z.crumbs.back().split = flipSplit(z.crumbs.back().split);
  return z;
}

// A tree rotation: the child on the far side moves up and takes the node down as its own child.
// The leaves keep their order from left to right, and each split takes its axis and ratio along.
Tree rotateSubtree(D d, const Tree& n) {
  if (n.isLeaf()) return n;
  const Split x = n.value();
  if (d == D::L) {
    const Tree b = n.right();
    // Without an inner node on this side there is nothing to lift up, so the tree stays as it is.
    if (b.isLeaf()) return n;
    // x over (a, b over (c, d)) becomes b over (x over (a, c), d), and the leaves still read a, c,
    // d.
    return Node(b.value(), Node(x, n.left(), b.left()), b.right());
  }
  if (d == D::R) {
    const Tree a = n.left();
    if (a.isLeaf()) return n;
    return Node(a.value(), a.left(), Node(x, a.right(), n.right()));
  }
  return n;
}

// Gives each part a share in proportion to its leaves, so that apart from rounding all leaves
// below get the same area. One leaf beside two gets 1/3, and the two then split their 2/3 evenly.
// The shares are not clamped: one leaf beside nineteen gets 1/20.
Tree balanceSplits(const Tree& t) {
  if (t.isLeaf()) return t;
  const Tree l = t.left(), r = t.right();
  Ratio q(l.leaves(), t.leaves());
  q.canonicalize();
  return Node(Split{t.value().axis, q}, balanceSplits(l), balanceSplits(r));
}

std::optional<TreeZipper> balanceHere(TreeZipper z) {
  z.current = balanceSplits(z.current);
  return z;
}

// ---- shifts and the balanced rebuild ----

std::optional<TreeZipper> nextPosition(TreeZipper z) {
  // Looks for the next place to the right. From a second part it climbs until it stands in a first
  // part, then crosses over to that node's sibling. If it reaches the root on the way, nothing
  // lies further right.
  while (true) {
    if (z.atRoot()) return std::nullopt;
    // A copy, because the crumb is popped below while its split and sibling are still needed.
    const TreeCrumb c = z.crumbs.back();
    if (c.kind == TreeCrumb::RightCrumb) {
      z = *ascend(std::move(z));
      continue;
    }
    z.crumbs.pop_back();
    const Tree s = c.other;
    // The part just left becomes the stored sibling, so no leaf is lost in crossing over.
    z.crumbs.push_back(RightCrumb(c.split, z.current));
    // An inner sibling is entered by one level, to its first part, so that a leaf paired there
    // lands inside the sibling and not beside it.
    if (s.isLeaf()) {
      z.current = s;
    } else {
      z.crumbs.push_back(LeftCrumb(s.value(), s.right()));
      z.current = s.left();
    }
    return z;
  }
}

// The counterpart to the left: climbs out of first parts, crosses to the sibling on the left and
// then goes down its right side to the last leaf. Nothing is returned when no place lies further
// left.
std::optional<TreeZipper> previousPosition(TreeZipper z) {
  while (true) {
    if (z.atRoot()) return std::nullopt;
    const TreeCrumb c = z.crumbs.back();
    if (c.kind == TreeCrumb::LeftCrumb) {
      z = *ascend(std::move(z));
      continue;
    }
    z.crumbs.pop_back();
    z.crumbs.push_back(LeftCrumb(c.split, z.current));
    z.current = c.other;
    while (!z.current.isLeaf()) z = *descendRight(std::move(z));
    return z;
  }
}

namespace {
// Both shifts: take t out of its pair and pair a leaf with the place found.
std::optional<TreeZipper> shiftHere(TreeZipper z, TreeCrumb::Kind movable, bool forward) {
  // Only a node on the named side of its parent may move in this direction; any other is answered
  // with the tree unchanged.
  if (z.atRoot() || z.parent().kind != movable) return z;
  const Tree t = z.current;
  // The removal cannot fail here, as the root was ruled out above. It also moves the sibling up
  // into the parent's place, and the search starts from there.
  auto z2 = (forward ? nextPosition : previousPosition)(*removeHere(std::move(z)));
  // No place further on gives nothing, which editAtFocusKeeping turns into the old tree, so the
  // leaf just taken out is not lost.
  if (!z2) return std::nullopt;
  if (!t.isLeaf()) return z2;
  // Both searches end below a crumb they pushed themselves, so there is a parent to read the axis
  // from.
  const Split v{flipAxis(z2->parent().split.axis), half()};
  // The leaf goes on the side it came from, which keeps the order of the leaves. Shifting b
  // forward in ((a, b), c) leaves (a, c), finds c and gives (a, (b, c)).
  z2->current = forward ? Node(v, t, z2->current) : Node(v, z2->current, t);
  return z2;
}
}  // namespace

std::optional<TreeZipper> shiftForwardHere(TreeZipper z) { return shiftHere(std::move(z), TreeCrumb::RightCrumb, true); }

std::optional<TreeZipper> shiftBackwardHere(TreeZipper z) {
  return shiftHere(std::move(z), TreeCrumb::LeftCrumb, false);
}

// Builds n leaves with the halves differing by one at most: 5 becomes 2 and 3, and the 3 becomes 1
// and 2. An n of 1 or less gives a single leaf. The axes are only a start, as reorientSplits
// chooses them afresh.
Tree balancedShape(std::int64_t n) {
  if (n <= 1) return Leaf(0);
  const Split v{Axis::Horizontal, half()};
  if (n == 2) return Node(v, Leaf(0), Leaf(0));
  return Node(v, balancedShape(n / 2), balancedShape(n - n / 2));
}

namespace {
// The long side over the short one, so 1 is a square and larger values are more stretched.
double aspect(const Rectangle& r) {
  const double w = r.rect_width, h = r.rect_height;
  return w > h ? w / h : h / w;
}
double minAspect(const Rectangle& p, const Rectangle& q) {
  const double a = aspect(p), b = aspect(q);
  return b >= a ? a : b;
}
}  // namespace

// Chooses the axis for which the squarer of the two parts is closer to a square. Halving 1600 by
// 900 side by side gives parts of 800 by 900 with 1.125, halving it one above the other gives 1600
// by 450 with about 3.56, so the first is taken.
Split chooseOrientation(const Split& s, const Rectangle& r) {
  const auto [p1, p2] = splitRectangle(s.axis, s.ratio, r);
  const auto [q1, q2] = splitRectangle(flipAxis(s.axis), s.ratio, r);
  // On a tie the split is turned: halving a square gives 2 either way, so a horizontal split from
  // balancedShape becomes a vertical one.
  if (minAspect(q1, q2) > minAspect(p1, p2)) return s;
  return flipSplit(s);
}

// Works from the root downwards, because the choice at a node needs the rectangle that the splits
// already chosen above leave for it.
Tree reorientSplits(const Tree& t, const Rectangle& r) {
  if (t.isLeaf()) return t;
  const Split s = chooseOrientation(t.value(), r);
  const auto [r1, r2] = splitRectangle(s.axis, s.ratio, r);
  return Node(s, reorientSplits(t.left(), r1), reorientSplits(t.right(), r2));
}

// Replaces the current subtree by an evenly filled one with as many leaves. The old labels are put
// on the new leaves in the same order, so windows keep their order while shape, axes and ratios
// change.
TreeZipper rebalanceHere(const Rectangle& r, TreeZipper z) {
  if (z.current.isLeaf()) return z;
  const Tree t1 = balancedShape(z.current.leaves());
  const Tree t2 = relabelLeaves(leafLabels(z.current), t1).second;
  z.current = reorientSplits(t2, r);
  return z;
}


// ==== the layout value ====

BinarySpacePartition emptyBSP() { return {}; }

BinarySpacePartition singleLeafBSP() { return BinarySpacePartition({}, noRef(), noRef(), Leaf(0)); }

// Runs an edit at the focused node and rebuilds the tree. If the path leads nowhere or the edit
// finds no place, the result has no tree at all, so callers that want to keep the old one must put
// it back, as editAtFocusKeeping does.
BinarySpacePartition editAtFocus(const ZipperEdit& edit, const BinarySpacePartition& b) {
  if (!b.getTree) return b;
  BinarySpacePartition out = b;
  out.getTree.reset();
  auto z = followPath(b.getFocusedNode.refPath, rootZipper(*b.getTree));
  if (!z) return out;
  auto z2 = edit(*z);
  if (!z2) return out;
  out.getTree = zipperTree(*z2);
  return out;
}

// Rotates the node above the focused one. The result carries only a new tree: the references keep
// their old paths, and the caller has to invalidate them.
BinarySpacePartition rotateAtFocusParent(D d, const BinarySpacePartition& b) {
  if (!b.getTree) return emptyBSP();
  if (d != D::L && d != D::R) return b;
  return editAtFocus(
      [d](const TreeZipper& z) -> std::optional<TreeZipper> {
        // A focused root has no parent to rotate, so the tree is handed back as it was.
        if (z.atRoot()) return z;
        auto p = *ascend(z);
        p.current = rotateSubtree(d, p.current);
        return p;
      },
      b);
}

BinarySpacePartition renumberLeaves(const BinarySpacePartition& b) {
  if (!b.getTree) return b;
  BinarySpacePartition out = b;
  out.getTree = renumberLeaves(*b.getTree);
  return out;
}

// ==== following the window stack ====

std::optional<Tree> splitFocused(const Tree& t, const NodeRef& f) {
  // Gives nothing when the stored path does not fit the tree; matchLeafCount then starts over.
  auto z = followPath(f.refPath, rootZipper(t));
  if (!z) return std::nullopt;
  return zipperTree(splitHere(std::move(*z)));
}

std::optional<Tree> removeFocused(const Tree& t, const NodeRef& f) {
  auto z = followPath(f.refPath, rootZipper(t));
  if (!z) return std::nullopt;
  auto r = removeHere(std::move(*z));
  if (!r) return std::nullopt;
  return zipperTree(*r);
}

namespace {
std::int64_t leafCount(const BinarySpacePartition& b) { return b.getTree ? b.getTree->leaves() : 0; }
}  // namespace

// Adds or takes away one leaf per pass, at the focused node, until there are l of them. A split or
// removal that fails leaves no tree, which counts as 0 leaves, and the next pass starts again from
// a single leaf. From 3 leaves to 5 it splits twice, the second time wrapping the node that the
// first split made.
BinarySpacePartition matchLeafCount(BinarySpacePartition v, std::int64_t l) {
  while (true) {
    const std::int64_t k = leafCount(v);
    if (k == l) return v;
    if (l > k) {
      if (!v.getTree) v = singleLeafBSP();
      else v.getTree = splitFocused(*v.getTree, v.getFocusedNode);
    } else {
      if (!v.getTree || v.getTree->isLeaf()) v = emptyBSP();
      else v.getTree = removeFocused(*v.getTree, v.getFocusedNode);
    }
  }
}

bool leafCountChanged(const BinarySpacePartition& before, const BinarySpacePartition& after) {
  return leafCount(before) != leafCount(after);
}

namespace {
// xs with the first occurrence of each element of ys removed.
std::vector<Window> minusFirst(const std::vector<Window>& xs, const std::vector<Window>& ys) {
  return Operations::windowListDifference(xs, ys);
}

bool contains(const std::vector<Window>& xs, Window w) { return std::find(xs.begin(), xs.end(), w) != xs.end(); }

std::vector<Window> floatingWindows(const Core::XState& s) {
  std::vector<Window> out;
  out.reserve(s.stackSet->floating.size());
  for (const auto& [w, r] : s.stackSet->floating) out.push_back(w);
  return out;
}
}  // namespace

std::optional<WindowStack> tiledVisibleStack(const std::vector<Window>& floats, const std::vector<Window>& minimised,
                                             const std::optional<WindowStack>& s) {
  if (!s) return std::nullopt;
  // A floating focus means that no tiled window has it, and the callers then leave the order of
  // the stack alone.
  if (contains(floats, s->focus)) return std::nullopt;
  std::vector<Window> gone = floats;
  gone.insert(gone.end(), minimised.begin(), minimised.end());
  // Only the windows before and after the focus are filtered. The focused window stays even if it
  // is listed as minimised, since a stack needs a focus.
  return WindowStack{s->focus, minusFirst(s->up, gone), minusFirst(s->down, gone)};
}

// Brings both references up to date for a run in which the focus is leaf n. Edits that change the
// shape set refLeaf to -1, which equals no leaf index, so the focused path is then looked up
// afresh.
std::pair<NodeRef, NodeRef> refreshNodeRefs(const BinarySpacePartition& fitted, bool changed, std::int64_t n) {
  // While the leaf count and the focused leaf stay the same, the stored path is kept. It may point
  // to an ancestor chosen by FocusParent, and looking it up again would throw that choice away.
  NodeRef focused = fitted.getFocusedNode.refLeaf == n && !changed ? fitted.getFocusedNode
                                                                    : leafNodeRef(n, fitted.getTree);
  // Another leaf count may have moved or removed the selected node, so the selection is dropped.
  NodeRef selected = changed ? noRef() : fitted.getSelectedNode;
  return {std::move(focused), std::move(selected)};
}

// ==== rectangles ====

namespace {
// The low 32 bits of v as the signed field (C++20 conversions are modular).
Position wrapPosition(std::int64_t v) { return static_cast<Position>(static_cast<std::uint32_t>(v)); }

// floor(size * ratio) modulo 2^32.
Dimension shareOf(Dimension size, const Ratio& ratio) {
  // Multiplies before dividing and in whole numbers of any size, so there is no rounding in
  // between and no overflow. A size of 1001 at 1/2 gives 500.
  mpz_class a = mpz_class(static_cast<unsigned long>(size)) * ratio.get_num();
  mpz_fdiv_q(a.get_mpz_t(), a.get_mpz_t(), ratio.get_den().get_mpz_t());
  mpz_fdiv_r_2exp(a.get_mpz_t(), a.get_mpz_t(), 32);
  return static_cast<Dimension>(a.get_ui());
}
}  // namespace

// A horizontal axis puts the parts one above the other, a vertical one side by side. The first
// part is rounded down and the second gets the rest, so together they fill r without a gap: a
// height of 1001 at 1/2 gives 500 and 501, the second starting 500 below the first.
std::pair<Rectangle, Rectangle> splitRectangle(Axis axis, const Ratio& ratio, const Rectangle& r) {
  if (axis == Axis::Horizontal) {
    const Dimension a = shareOf(r.rect_height, ratio);
    return {Rectangle{r.rect_x, r.rect_y, r.rect_width, a},
            Rectangle{r.rect_x, wrapPosition(std::int64_t(r.rect_y) + a), r.rect_width, r.rect_height - a}};
  }
  const Dimension a = shareOf(r.rect_width, ratio);
  return {Rectangle{r.rect_x, r.rect_y, a, r.rect_height},
          Rectangle{wrapPosition(std::int64_t(r.rect_x) + a), r.rect_y, r.rect_width - a, r.rect_height}};
}

namespace {
// Each split is applied to the rectangle left over by the splits above it, and the leaves are
// reached in the order of leafLabels.
void collectRectangles(const Tree& t, const Rectangle& r, std::vector<Rectangle>& out) {
  if (t.isLeaf()) {
    out.push_back(r);
    return;
  }
  const Split v = t.value();
  const auto [first, second] = splitRectangle(v.axis, v.ratio, r);
  collectRectangles(t.left(), first, out);
  collectRectangles(t.right(), second, out);
}
}  // namespace

std::vector<Rectangle> treeRectangles(const std::optional<Tree>& t, const Rectangle& r) {
  std::vector<Rectangle> out;
  if (!t) return out;
  out.reserve(static_cast<std::size_t>(t->leaves()));
  collectRectangles(*t, r, out);
  return out;
}

// Finds the area of any node, also an inner one, without working out the rest of the tree.
Rectangle nodeRectangle(const std::optional<Tree>& t, const Rectangle& r, const NodeRef& ref) {
  // Stands in when there is no tree or the path leads nowhere, so that callers get a rectangle
  // that is not empty.
  const Rectangle nowhere{0, 0, 1, 1};
  if (!t) return nowhere;
  auto z = followPath(ref.refPath, rootZipper(*t));
  if (!z) return nowhere;
  Rectangle out = r;
  // The crumbs start at the root, so going through them in order narrows the rectangle as the path
  // does.
  for (const auto& c : z->crumbs) {
    auto parts = splitRectangle(c.split.axis, c.split.ratio, out);
    out = c.kind == TreeCrumb::LeftCrumb ? parts.first : parts.second;
  }
  return out;
}

// Four strips along the inside edges of r: top, left, bottom and right, overlapping at the
// corners. For 100 by 80 at the origin with t = 2, the bottom strip starts at y = 78 and the right
// one at x = 98. A thickness of 0 gives no strips.
std::vector<Rectangle> borderRectangles(const Rectangle& r, Dimension t) {
  const std::int64_t x = r.rect_x, y = r.rect_y;
  const Dimension w = r.rect_width, h = r.rect_height;
  const Rectangle pieces[] = {
      {r.rect_x, r.rect_y, w, t},
      {r.rect_x, r.rect_y, t, h},
      {r.rect_x, wrapPosition(y + h - std::int64_t(t)), w, t},
      {wrapPosition(x + w - std::int64_t(t)), r.rect_y, t, h},
  };
  std::vector<Rectangle> out;
  for (const auto& p : pieces)
    if (p.rect_width > 0 && p.rect_height > 0) out.push_back(p);
  return out;
}

// Decides everything about a run without a request to the server: the references, the rectangles
// of the windows and where borders belong. doLayout then makes the border windows and enters their
// ids in the value.
LayoutPlan planLayout(const BinarySpacePartition& fitted, bool changed, std::int64_t focusIndex,
                      const Rectangle& r, const std::vector<Window>& ws) {
  auto [focused, selected] = refreshNodeRefs(fitted, changed, focusIndex);
  // The run destroys every border it was given, so no reference keeps one.
  focused.refWins.clear();
  selected.refWins.clear();
  LayoutPlan plan;
  const auto& tree = fitted.getTree;
  if (selected.refLeaf != -1) plan.selectedBorder = nodeRectangle(tree, r, selected);
  // A focused leaf gets no border windows here; only an inner node chosen by FocusParent does, and
  // a tree with a single leaf has none.
  if (focused.refLeaf != -1 && tree && tree->leaves() >= 2) {
    auto z = followPath(focused.refPath, rootZipper(*tree));
    if (!z || !z->current.isLeaf()) plan.focusedBorder = nodeRectangle(tree, r, focused);
  }
  const std::vector<Rectangle> rects = treeRectangles(tree, r);
  Core::WindowRects pairs;
  // Windows and leaves are paired by position. Should the counts differ, the surplus on either
  // side is left out.
  const std::size_t n = std::min(ws.size(), rects.size());
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) pairs.emplace_back(ws[i], rects[i]);
  plan.value = BinarySpacePartition(std::move(pairs), std::move(focused), std::move(selected), tree);
  return plan;
}

// ==== messages ====

ResizeDirectional ExpandTowards(D side) { return {ResizeDirectional::ExpandTowardsBy, side, ratio(1, 20)}; }

// Marks both references as stale after an edit that may have moved their nodes. For the focus, -1
// makes refreshNodeRefs look up the path again at the next run; for the selection it means that
// there is none, so planLayout draws no border for it.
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
  if (!b.getTree) return emptyBSP();
  // A single leaf has nothing to rearrange, but the references are still cleared as after any
  // other edit of this kind.
  if (b.getTree->isLeaf()) return clearRefLeaves(b);
  return clearRefLeaves(editAtFocusKeeping(edit, b));
}

// Whether the crumb's dividing line lies on that side of its subtree.
bool matchesSide(const TreeCrumb& c, D side) {
  switch (side) {
    case D::R: return c.kind == TreeCrumb::LeftCrumb && c.split.axis == Axis::Vertical;
    case D::L: return c.kind == TreeCrumb::RightCrumb && c.split.axis == Axis::Vertical;
    case D::D: return c.kind == TreeCrumb::LeftCrumb && c.split.axis == Axis::Horizontal;
    case D::U: return c.kind == TreeCrumb::RightCrumb && c.split.axis == Axis::Horizontal;
  }
  return false;
}

// Right and down lie towards larger coordinates. Moving a dividing line that way makes the first
// part's ratio grow, moving it the other way makes it shrink.
bool towardsEnd(D side) { return side == D::R || side == D::D; }
}  // namespace

// Moves the focused path up by one node and keeps refLeaf, which is what lets refreshNodeRefs
// accept the longer reach at the next run. At the root it returns -1 with an empty path, so that
// run goes back to the focused leaf, and repeated messages go round in a cycle.
NodeRef focusParentRef(const NodeRef& f, const std::optional<Tree>& t) {
  const NodeRef top{-1, {}, f.refWins};
  if (!t) return top;
  auto z = followPath(f.refPath, rootZipper(*t));
  if (!z || z->atRoot()) return top;
  return NodeRef{f.refLeaf, zipperPath(*ascend(std::move(*z))), f.refWins};
}

// Selecting the node that is already selected clears the selection. The border ids are not copied,
// since those of the focus belong to the focus reference alone.
NodeRef toggleSelectionRef(const NodeRef& g, const NodeRef& f) {
  if (g.refLeaf == f.refLeaf && g.refPath == f.refPath) return noRef();
  return NodeRef{f.refLeaf, f.refPath, {}};
}

// Cuts the selected subtree out, lets its sibling take the parent's place and pairs the subtree
// with the node that the focused path finds in the reduced tree. The number of leaves stays the
// same. A missing reference, a selected root or a path that finds nothing leaves the value
// unchanged.
BinarySpacePartition moveSelectedSubtree(const BinarySpacePartition& b) {
  const NodeRef& f = b.getFocusedNode;
  const NodeRef& g = b.getSelectedNode;
  if (f.refLeaf == -1 || g.refLeaf == -1 || !b.getTree) return b;
  auto z = followPath(g.refPath, rootZipper(*b.getTree));
  if (!z || z->atRoot()) return b;
  const Tree m = z->current;
  TreeZipper rest{z->crumbs.back().other, z->crumbs};
  // Dropping the last crumb while current is the sibling is the same step that removeHere uses for
  // a leaf, here for a whole subtree.
  rest.crumbs.pop_back();
  const Tree reduced = zipperTree(rest);
  auto y = followPath(f.refPath, rootZipper(reduced));
  if (!y) return b;
  const Axis a = y->atRoot() ? Axis::Vertical : flipAxis(y->parent().split.axis);
  // The moved subtree becomes the first part, across the split above it, as in splitHere.
  y->current = Node(Split{a, half()}, m, y->current);
  BinarySpacePartition out = b;
  out.getTree = zipperTree(*y);
  return out;
}

// Must accept the same messages that firstMatchingEdit answers; one missing here would not reach
// it through handleMessage. Selecting a node is left out because it changes the references and not
// the tree.
bool isRestructuring(const Core::SomeMessage& m) {
  using Core::castMessage;
  if (auto* s = castMessage<SelectMoveNode>(m)) return s->value == SelectMoveNode::MoveSelectedNode;
  return castMessage<ResizeDirectional>(m) || castMessage<Rotate>(m) || castMessage<Swap>(m) ||
         castMessage<TreeRotate>(m) || castMessage<TreeBalance>(m) || castMessage<SplitShiftDirectional>(m);
}

// Expects a tree with renumbered leaves, as the labels in the result decide the new window order.
// Gives nothing for a message it does not know.
std::optional<BinarySpacePartition> firstMatchingEdit(const BinarySpacePartition& b, const Core::SomeMessage& m,
                                                      const Rectangle& screen) {
  using Core::castMessage;
  // Resizing changes ratios only, so the stored paths still fit and the references are not cleared
  // as they are for the other edits.
  if (auto* rd = castMessage<ResizeDirectional>(m)) return resizeDirectional(b, *rd);
  if (castMessage<Rotate>(m)) return framedEdit(flipParentSplitHere, b);
  if (castMessage<Swap>(m)) return framedEdit(swapHere, b);
  if (auto* tr = castMessage<TreeRotate>(m)) {
    const D d = tr->value == TreeRotate::TreeRotateLeft ? D::L : D::R;
    if (!b.getTree) return rotateAtFocusParent(d, b);
    BinarySpacePartition out = rotateAtFocusParent(d, b);
    // editAtFocus drops the tree when it fails, so the old one is put back before the references
    // are cleared.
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

// Puts the tiled windows in the order in which the edit left their leaves. With tiled windows A,
// B, C and labels 1, 0, 2 the new order is B, A, C. Windows that are floating or minimised follow
// at the end, and the focus stays on the same window.
std::optional<WindowStack> reorderStackByLeaves(const std::optional<WindowStack>& s, const std::vector<Window>& floats,
                                                const std::vector<Window>& minimised,
                                                const std::optional<BinarySpacePartition>& result) {
  const auto x = tiledVisibleStack(floats, minimised, s);
  if (!x || !result) return s;
  const std::vector<std::int64_t> labels = result->getTree ? leafLabels(*result->getTree) : std::vector<std::int64_t>{};
  const std::vector<Window> tiled = StackSet::integrate(*x);
  const std::size_t k = tiled.size();
  // With fewer leaves than tiled windows the labels cannot place them all, so the stack is left
  // alone. That also covers a result without a tree.
  if (k > labels.size()) return s;
  // Each tiled window once: by its label first, then those no label named.
  std::vector<Window> order;
  order.reserve(k);
  std::vector<bool> placed(k, false);
  // Labels out of range are passed over, and so are repeated ones, which edits can leave behind by
  // making new leaves labelled 0. Otherwise a window could appear twice in the stack.
  for (std::int64_t i : labels)
    if (i >= 0 && static_cast<std::uint64_t>(i) < k && !placed[static_cast<std::size_t>(i)]) {
      placed[static_cast<std::size_t>(i)] = true;
      order.push_back(tiled[static_cast<std::size_t>(i)]);
    }
  for (std::size_t i = 0; i < k; ++i)
    if (!placed[i]) order.push_back(tiled[i]);
  for (Window w : minusFirst(StackSet::integrate(*s), tiled)) order.push_back(w);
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

// Names the axis of the dividing line that can move that way: a vertical line moves left or right,
// a horizontal one up or down.
Axis axisOfDirection(D side) { return side == D::L || side == D::R ? Axis::Vertical : Axis::Horizontal; }

Split shiftSplit(Axis a, const Ratio& r, const Ratio& delta) { return {a, clampRatio(r + delta)}; }

// True when no split above has its line on that side of the node, so the node reaches the edge of
// the whole area there.
bool touchesSide(D side, const std::vector<TreeCrumb>& crumbs) {
  return std::none_of(crumbs.begin(), crumbs.end(), [side](const TreeCrumb& c) { return matchesSide(c, side); });
}

// Moves the nearest line on that side outwards by step. At the edge of the area there is no such
// line, and the opposite side is pulled in instead: the right one of two halves, told to grow
// right by 1/20, has the ratio go from 1/2 to 11/20 and keeps 9/20 itself.
TreeZipper growTowards(D side, const Ratio& step, TreeZipper z) {
  if (z.atRoot()) return z;
  if (touchesSide(side, z.crumbs)) return contractFrom(reverseSide(side), step, std::move(z));
  // Some crumb above matches, so the walk ends before the root.
  while (!z.atRoot()) {
    TreeCrumb& c = z.crumbs.back();
    if (matchesSide(c, side)) {
      // The minus sign gives one of GMP's expression types, so both branches are turned into a
      // Ratio to have a common type.
      c.split = shiftSplit(c.split.axis, c.split.ratio, towardsEnd(side) ? Ratio(step) : Ratio(-step));
      return z;
    }
    z = *ascend(std::move(z));
  }
  return z;
}

// Shrinks a node from one side by letting its neighbour across that line grow. The sibling sees
// the same line on its opposite side, so growTowards finds it at once and the two functions do not
// call each other without end. With no line on that side the tree stays as it is.
TreeZipper contractFrom(D side, const Ratio& step, TreeZipper z) {
  while (!z.atRoot()) {
    if (matchesSide(z.parent(), side)) return growTowards(reverseSide(side), step, *toSibling(std::move(z)));
    z = *ascend(std::move(z));
  }
  return z;
}

// Returns a place just below the split it looked for, so that the parent crumb is that split.
// Being in the first part means that the line lies to the right of the place or beneath it.
std::optional<TreeZipper> climbToFirstPartSplit(Axis a, TreeZipper z) {
  while (!z.atRoot()) {
    if (z.parent().kind == TreeCrumb::LeftCrumb && z.parent().split.axis == a) return z;
    z = *ascend(std::move(z));
  }
  return std::nullopt;
}

TreeZipper climbToSplitOfAxis(Axis a, TreeZipper z) {
  while (!z.atRoot()) {
    if (z.parent().split.axis == a) return z;
    z = *ascend(std::move(z));
  }
  return z;
}

// Moves a line towards side whichever part the node is in. With a ratio of 1/2 and a step of 1/20,
// left gives 9/20 and right gives 11/20, for the left window and for the right one alike.
TreeZipper pushBoundary(D side, const Ratio& step, TreeZipper z) {
  if (z.atRoot()) return z;
  const Axis a = axisOfDirection(side);
  // z is copied here because the next line still needs it when no first part is found.
  auto first = climbToFirstPartSplit(a, z);
  TreeZipper p = first ? std::move(*first) : climbToSplitOfAxis(a, std::move(z));
  if (p.atRoot()) return p;
  // Whichever part the node is in, the line moves towards the side.
  const bool inFirst = p.parent().kind == TreeCrumb::LeftCrumb;
  // The line lies on the pushed side of the node in two cases, first part towards the end and
  // second part towards the start, and there the node grows. In the other two it shrinks from the
  // opposite side, which moves the same line.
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
  for (const auto& [win, r] : old)
    if (win == w) return {r, r.rect_width, r.rect_height};
  return {Rectangle{0, 0, 0, 0}, 0, 0};
}

// The wanted size over the old one, held between 3/4 and 3/2 so that one message changes a split
// by a limited amount: 800 to 1000 gives 5/4, and 800 to 1600 gives 3/2 instead of 2.
std::optional<Ratio> geometryFactor(Dimension n, Dimension o) {
  // Has to come before the fraction is built, as bringing one with a zero denominator into lowest
  // terms is a division by zero.
  if (o == 0) return std::nullopt;
  static const Ratio lo = ratio(3, 4), hi = ratio(3, 2);
  Ratio f(static_cast<unsigned long>(n), static_cast<unsigned long>(o));
  f.canonicalize();
  if (f < lo) return lo;
  if (f > hi) return hi;
  return f;
}

// The pointer, relative to the window, tells which edge is meant: in the right half it is the
// right one, in the lower half the bottom one. A direction is listed only if that size changes, so
// there may be none, one or two.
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

// Scales the share of the part the focused window is in. Towards the right or down that is the
// first part, so 1/2 times 5/4 gives 5/8. Towards the left or up it is the second, so its share of
// 1/2 grows to 5/8 and the ratio becomes 3/8.
Split scaledRatio(D d, const Ratio& xf, const Ratio& yf, const Split& v) {
  const Ratio& f = d == D::L || d == D::R ? xf : yf;
  if (d == D::R || d == D::D) return {v.axis, clampRatio(v.ratio * f)};
  return {v.axis, Ratio(1 - clampRatio((1 - v.ratio) * f))};
}

std::optional<TreeZipper> nearestSplitTowards(D d, TreeZipper z) {
  while (!z.atRoot()) {
    // The crumb is tested before climbing because ascend uses it up. Unlike the climbing functions
    // above, this returns the split's own node, which the caller rebuilds.
    const bool found = matchesSide(z.parent(), d);
    z = *ascend(std::move(z));
    if (found) return z;
  }
  return std::nullopt;
}

ZipperEdit scaleSplitTowards(D d, const std::optional<Ratio>& xf, const std::optional<Ratio>& yf) {
  // The factors are captured by value, as the edit may be run after the arguments are gone.
  return [d, xf, yf](const TreeZipper& z) -> std::optional<TreeZipper> {
    if (z.atRoot()) return z;
    const auto& f = d == D::L || d == D::R ? xf : yf;
    if (!f) return z;  // no size to scale from: the split stays
    auto p = nearestSplitTowards(d, z);
    if (!p) return z;
    const Tree n = p->current;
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

std::optional<BinarySpacePartition> resizeToGeometryWith(const BinarySpacePartition& b, const Rectangle& wanted,
                                                         const std::optional<WindowStack>& s,
                                                         const std::vector<Window>& floats,
                                                         std::pair<Position, Position> pointer) {
  // A floating focus has no leaf to resize, so the message goes unanswered.
  if (!s || contains(floats, s->focus)) return std::nullopt;
  const auto [old, w0, h0] = focusedOldRect(b.getOldRects, s->focus);
  const auto xf = geometryFactor(wanted.rect_width, w0);
  const auto yf = geometryFactor(wanted.rect_height, h0);
  BinarySpacePartition out = b;
  // Width and height are applied one after the other, the second to the result of the first. The
  // path stays right in between, because only ratios change.
  for (D d : resizeDirections({w0, h0}, {wanted.rect_width, wanted.rect_height}, pointer))
    out = resizeTowards(d, xf, yf, out);
  return out;
}

// ==== text forms ====

namespace {
// These helpers give each printer a name of its own with the same parameters, so that it can be
// passed as an argument where the overloaded showsPrec would be ambiguous.
void showsAxis(std::string& out, int, Axis a) { out += a == Axis::Horizontal ? "Horizontal" : "Vertical"; }
void showsInt64(std::string& out, int prec, std::int64_t n) { TF::showInteger(out, prec, n); }
void showsWindow(std::string& out, int prec, Window w) { TF::showInteger(out, prec, w); }
void showsSplit(std::string& out, int prec, const Split& s) { showsPrec(out, prec, s); }
void showsTree(std::string& out, int prec, const Tree& t) { showsPrec(out, prec, t); }
void showsNodeRef(std::string& out, int prec, const NodeRef& r) { showsPrec(out, prec, r); }
void showsPath(std::string& out, int, const Path& p) { TF::showList(out, p, Util::Types::showsPrec); }
void showsWindows(std::string& out, int, const std::vector<Window>& ws) { TF::showList(out, ws, showsWindow); }
void showsRects(std::string& out, int, const Core::WindowRects& rs) {
  TF::showList(out, rs, [](std::string& out, int, const std::pair<Window, Rectangle>& p) {
    TF::showPair(out, p.first, p.second, showsWindow,
                 [](std::string& out, int prec, const Rectangle& r) { Core::showsPrec(out, prec, r); });
  });
}
void showsMaybeTree(std::string& out, int prec, const std::optional<Tree>& t) { TF::showMaybe(out, prec, t, showsTree); }
}  // namespace

void showsPrec(std::string& out, int prec, Axis a) { showsAxis(out, prec, a); }

void showsPrec(std::string& out, int prec, const Split& s) {
  TF::RecordShows(out, prec, "Split").field("axis", showsAxis, s.axis).field("ratio", TF::showRational, s.ratio).end();
}

// Goes through the accessors, so the text shows the splits as they are in effect and the flip bit
// leaves no trace in it.
void showsPrec(std::string& out, int prec, const Tree& t) {
  if (t.isLeaf()) {
    TF::ApplyShows(out, prec, "Leaf").arg(showsInt64, t.label()).end();
    return;
  }
  TF::RecordShows(out, prec, "Node")
      .field("value", showsSplit, t.value())
      .field("left", showsTree, t.left())
      .field("right", showsTree, t.right())
      .end();
}

void showsPrec(std::string& out, int prec, const NodeRef& r) {
  TF::RecordShows(out, prec, "NodeRef")
      .field("refLeaf", showsInt64, r.refLeaf)
      .field("refPath", showsPath, r.refPath)
      .field("refWins", showsWindows, r.refWins)
      .end();
}

void showsPrec(std::string& out, int prec, const BinarySpacePartition& b) {
  TF::RecordShows(out, prec, "BinarySpacePartition")
      .field("getOldRects", showsRects, b.getOldRects)
      .field("getFocusedNode", showsNodeRef, b.getFocusedNode)
      .field("getSelectedNode", showsNodeRef, b.getSelectedNode)
      .field("getTree", showsMaybeTree, b.getTree)
      .end();
}

void BinarySpacePartition::showsPrec(std::string& out, int prec) const {
  ::Kestil::Layout::BinarySpacePartition::showsPrec(out, prec, *this);
}

// A reading pairs a value with the input that follows it, and an empty list means that the text
// does not match.
TF::Readings<Axis> readAxis(int prec, TF::Input in) {
  return TF::enclosable<Axis>(prec, in, [](int, TF::Input in) {
    TF::Readings<Axis> out;
    if (auto r = TF::ident(in, "Horizontal")) out.push_back({Axis::Horizontal, *r});
    if (auto r = TF::ident(in, "Vertical")) out.push_back({Axis::Vertical, *r});
    return out;
  });
}

TF::Readings<Split> readSplit(int prec, TF::Input in) {
  return TF::enclosable<Split>(prec, in, [](int p, TF::Input in) {
    TF::Readings<Split> out;
    static const Ratio lo = ratio(1, 10), hi = ratio(9, 10);
    if (auto r = TF::recordStart(p, in, "Split"))
      for (auto& [a, r1] : TF::field(*r, "axis", readAxis))
        for (auto& [q, r2] : TF::nextField(r1, "ratio", TF::readRational))
          if (auto e = TF::recordEnd(r2)) {
            // A share outside (0, 1) would give a part more than the whole.
            const Ratio kept = q <= 0 ? lo : q >= 1 ? hi : q;
            out.push_back({Split{a, kept}, *e});
          }
    return out;
  });
}

namespace {
// A leaf's label at the start of in.
std::optional<std::pair<Tree, TF::Input>> readLeaf(int prec, TF::Input in) {
  auto r = TF::applyStart(prec, in, "Leaf");
  if (!r) return std::nullopt;
  // Precedence 11 is that of a constructor's argument, where a negative number has to stand in
  // parentheses.
  auto ks = TF::readIntegral<std::int64_t>(11, *r);
  if (ks.size() != 1) return std::nullopt;
  return std::pair{Leaf(ks[0].first), ks[0].second};
}

// "Node {value = <split>, left = " at the start of in: the split and what
// follows.
std::optional<std::pair<Split, TF::Input>> readNodeStart(int prec, TF::Input in) {
  auto r = TF::recordStart(prec, in, "Node");
  if (!r) return std::nullopt;
  auto vs = TF::field(*r, "value", readSplit);
  if (vs.size() != 1) return std::nullopt;
  auto c = TF::punct(vs[0].second, ',');
  auto l = c ? TF::ident(*c, "left") : std::nullopt;
  auto eq = l ? TF::symbol(*l, "=") : std::nullopt;
  if (!eq) return std::nullopt;
  return std::pair{vs[0].first, *eq};
}

// A tree as its printer writes it, each subtree in any number of
// parentheses. The nodes waiting for a subtree are kept on a list, not on
// the stack, so the depth a tree is read to is not the shared limit on
// nested values but maxTreeDepth: what the recursive walks over a tree
// (printing, rectangles, comparing, freeing) do on the main thread's stack
// with room to spare, also built for the sanitizers. The grammar has one
// reading at most.
std::optional<std::pair<Tree, TF::Input>> readTreeForm(int prec, TF::Input in) {
  // A node whose text has begun but not ended. The innermost is at the back of the list, and left
  // tells which subtree is being read.
  struct Open {
    Split value;
    std::optional<Tree> left;  // set once the right subtree is being read
    int parens;                // around this node
  };
  std::vector<Open> open;
  int parens = 0;  // around the subtree being read
  while (true) {
    // Down to the next leaf, opening every node on the way.
    std::optional<std::pair<Tree, TF::Input>> done;
    while (!done) {
      // Parentheses round the whole tree are the business of readTree's enclosing reader, so they
      // are counted here only inside a node.
      if (!open.empty()) {
        if (auto p = TF::punct(in, '(')) {
          ++parens;
          in = *p;
          continue;
        }
      }
      // The caller's precedence applies to the outermost form alone, since the fields of a record
      // are read at 0.
      const int q = open.empty() ? prec : 0;
      if ((done = readLeaf(q, in))) break;
      auto n = readNodeStart(q, in);
      if (!n || open.size() + 1 >= maxTreeDepth) return std::nullopt;
      // The parentheses counted so far stand round this node, so they are put aside until it ends,
      // and the count starts again for its left subtree.
      open.push_back({n->first, std::nullopt, parens});
      parens = 0;
      in = n->second;
    }
    // Up through every node that this subtree completes.
    Tree t = done->first;
    in = done->second;
    while (true) {
      // Parentheses round the finished subtree have to close before the comma or brace that
      // belongs to its parent.
      for (; parens > 0; --parens) {
        auto p = TF::punct(in, ')');
        if (!p) return std::nullopt;
        in = *p;
      }
      if (open.empty()) return std::pair{t, in};
      Open& o = open.back();
      if (!o.left) {
        // The left subtree is complete: keep it, read on to the right field and go back down for
        // the other one.
        o.left = t;
        auto c = TF::punct(in, ',');
        auto r = c ? TF::ident(*c, "right") : std::nullopt;
        auto eq = r ? TF::symbol(*r, "=") : std::nullopt;
        if (!eq) return std::nullopt;
        in = *eq;
        break;
      }
      auto e = TF::recordEnd(in);
      if (!e) return std::nullopt;
      // The finished node becomes the subtree for the next turn of this loop. Its own parentheses
      // are taken over before pop_back, after which o no longer refers to anything.
      t = Node(o.value, *o.left, t);
      in = *e;
      parens = o.parens;
      open.pop_back();
    }
  }
}
}  // namespace

TF::Readings<Tree> readTree(int prec, TF::Input in) {
  return TF::enclosable<Tree>(prec, in, [](int p, TF::Input in) {
    TF::Readings<Tree> out;
    if (auto r = readTreeForm(p, in)) out.push_back(std::move(*r));
    return out;
  });
}

namespace {
TF::Readings<Path> readPath(int prec, TF::Input in) { return TF::readList(prec, in, Util::Types::readDirection2D); }
TF::Readings<std::vector<Window>> readWindows(int prec, TF::Input in) {
  return TF::readList(prec, in, TF::readWord64);
}
TF::Readings<Core::WindowRects> readRects(int prec, TF::Input in) {
  return TF::readList(prec, in, [](int p, TF::Input in) { return TF::readPair(p, in, TF::readWord64, Core::readRectangle); });
}
TF::Readings<std::optional<Tree>> readMaybeTree(int prec, TF::Input in) { return TF::readMaybe(prec, in, readTree); }
}  // namespace

TF::Readings<NodeRef> readNodeRef(int prec, TF::Input in) {
  return TF::enclosable<NodeRef>(prec, in, [](int p, TF::Input in) {
    TF::Readings<NodeRef> out;
    if (auto r = TF::recordStart(p, in, "NodeRef"))
      for (auto& [leaf, r1] : TF::field(*r, "refLeaf", TF::readIntegral<std::int64_t>))
        for (auto& [path, r2] : TF::nextField(r1, "refPath", readPath))
          for (auto& [wins, r3] : TF::nextField(r2, "refWins", readWindows))
            if (auto e = TF::recordEnd(r3)) out.push_back({NodeRef{leaf, std::move(path), std::move(wins)}, *e});
    return out;
  });
}

TF::Readings<BinarySpacePartition> readBinarySpacePartition(int prec, TF::Input in) {
  return TF::enclosable<BinarySpacePartition>(prec, in, [](int p, TF::Input in) {
    TF::Readings<BinarySpacePartition> out;
    if (auto r = TF::recordStart(p, in, "BinarySpacePartition"))
      for (auto& [rects, r1] : TF::field(*r, "getOldRects", readRects))
        for (auto& [f, r2] : TF::nextField(r1, "getFocusedNode", readNodeRef))
          for (auto& [g, r3] : TF::nextField(r2, "getSelectedNode", readNodeRef))
            for (auto& [t, r4] : TF::nextField(r3, "getTree", readMaybeTree))
              if (auto e = TF::recordEnd(r4)) out.push_back({BinarySpacePartition(rects, f, g, t), *e});
    return out;
  });
}

TF::Readings<BinarySpacePartition> BinarySpacePartition::readsPrec(int prec, TF::Input in) {
  return readBinarySpacePartition(prec, in);
}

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
  const Window w = Requests::createWindow(x, Requests::DecorationAttributes{.geometry = r,
                                                                             .borderWidth = 0,
                                                                             .background = pixel,
                                                                             .border = pixel,
                                                                             .eventMask = ExposureMask,
                                                                             .overrideRedirect = false,
                                                                             .inputOnly = false,
                                                                             .cursor = std::nullopt});
  // Xlib passes properties of 32-bit items as an array of long, whatever the size of a long is.
  const long desktop = static_cast<long>(Core::getAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP"));
  Requests::setLongProperty(x, w, Core::getAtom(x, "_NET_WM_WINDOW_TYPE"), XA_ATOM, {desktop});
  return w;
}

void mapWindow(X& x, Window w) { Requests::map(x, w); }

void destroyWindow(X& x, Window w) { Requests::destroyWindow(x, w); }

// Gives the pointer's place relative to w, as resizeDirections needs it, and nothing when the
// pointer is on another screen than w.
std::optional<std::pair<Position, Position>> queryPointer(X& x, Window w) {
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  if (auto* record = x.conf().record.get()) ++record->counts().reads;
  if (!XQueryPointer(x.conf().displayHandle, w, &root, &child, &rootX, &rootY, &winX, &winY, &mask))
    return std::nullopt;
  return std::pair<Position, Position>{winX, winY};
}

}  // namespace requests

// Removes destroyed windows from the mapped set, the pending unmaps, the floating windows and the
// stacks of the workspaces. Each part is searched first, so that mut() is called only where
// something has to go.
void forgetWindows(Core::XState& s, const std::set<Window>& gone) {
  auto has = [&](Window w) { return gone.count(w) > 0; };
  if (std::any_of(gone.begin(), gone.end(), [&](Window w) { return s.mappedWindows->count(w) > 0; }))
    for (Window w : gone) s.mappedWindows.mut().erase(w);
  if (std::any_of(gone.begin(), gone.end(), [&](Window w) { return s.pendingUnmaps->count(w) > 0; }))
    for (Window w : gone) s.pendingUnmaps.mut().erase(w);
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

// Returns the windows whose state holds the hidden atom, in the order given. An empty list is
// answered without asking the server.
std::vector<Window> minimizedWindows(X& x, const std::vector<Window>& ws) {
  std::vector<Window> out;
  if (ws.empty()) return out;
  const auto hidden = static_cast<std::uint32_t>(Core::getAtom(x, "_NET_WM_STATE_HIDDEN"));
  const std::vector<bool> holds = Requests::netWmStateHolds(x, ws, hidden);
  for (std::size_t i = 0; i < ws.size(); ++i)
    if (holds[i]) out.push_back(ws[i]);
  return out;
}

// The focused window's place among the leaves: the windows before it that are neither floating nor
// minimised. With three before it, one floating and one minimised, the index is 1. Without a stack
// or with a floating focus it is 0.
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
  return static_cast<std::int64_t>(before.size() - minimised.size());
}

// Makes the strips round r, maps them and enters them in four places: the set of own borders, the
// mapped windows, the current stack and the floating windows. removeNodeBorders and forgetWindows
// undo these entries, so a new one here needs its counterpart there.
std::vector<Window> createNodeBorder(X& x, const Rectangle& r, const std::optional<std::string>& colour) {
  const auto& cfg = *x.conf().activeConfig;
  const std::string& c = colour ? *colour : cfg.focusedBorderColor;
  std::vector<Window> ids;
  std::vector<Rectangle> pieces = borderRectangles(r, cfg.borderThickness);
  if (pieces.empty()) return ids;
  const Core::Pixel pixel = requests::borderPixel(x, c);
  for (const auto& p : pieces) ids.push_back(requests::newBorderWindow(x, p, pixel));
  for (Window w : ids) requests::mapWindow(x, w);
  Util::ExtensibleState::modifyM<OwnBorders>(x, [&](X&, OwnBorders own) {
    own.ids.insert(ids.begin(), ids.end());
    return own;
  });
  Core::XState& s = x.state();
  auto& mapped = s.mappedWindows.mut();
  mapped.insert(ids.begin(), ids.end());
  Core::WindowStackSet& set = s.stackSet.mut();
  // The strips go behind the focus, so they do not change the count that focusedLeafIndex takes.
  // Being floating as well, they are left out by tiledVisibleStack.
  if (auto& st = set.current.workspace.stack) st->down.insert(st->down.end(), ids.begin(), ids.end());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Rectangle& p = pieces[i];
    set.floating.insert_or_assign(ids[i], StackSet::RationalRect{mpq_class(p.rect_x), mpq_class(p.rect_y),
                                                                 mpq_class(p.rect_width), mpq_class(p.rect_height)});
  }
  return ids;
}

// Destroys only windows found in the set of own borders. Erasing each id as it is found also makes
// a repeated id, or one destroyed earlier, harmless here: it is simply passed over.
void removeNodeBorders(X& x, const std::vector<Window>& ids) {
  if (ids.empty()) return;
  OwnBorders own = Util::ExtensibleState::get<OwnBorders>(x);
  std::set<Window> gone;
  for (Window w : ids)
    if (own.ids.erase(w)) {
      requests::destroyWindow(x, w);
      gone.insert(w);
    }
  if (gone.empty()) return;
  Util::ExtensibleState::put<OwnBorders>(x, std::move(own));
  forgetWindows(x.state(), gone);
}

std::optional<BinarySpacePartition> resizeToGeometry(X& x, const BinarySpacePartition& b, const Rectangle& wanted) {
  const auto& s = x.state().stackSet->current.workspace.stack;
  if (!s) return std::nullopt;
  const std::vector<Window> floats = floatingWindows(x.state());
  if (contains(floats, s->focus)) return std::nullopt;
  // Asked only after the checks above, so no request is spent on a message that cannot be
  // answered.
  const auto pointer = requests::queryPointer(x, s->focus);
  if (!pointer) return std::nullopt;
  return resizeToGeometryWith(b, wanted, s, floats, *pointer);
}

// Edits the tree and brings the current window stack into the same order. Both must happen
// together, as the next run pairs windows and leaves by position.
std::optional<BinarySpacePartition> handleRestructuring(X& x, const BinarySpacePartition& b,
                                                        const Core::SomeMessage& m) {
  const Rectangle screen = x.state().stackSet->current.screenDetail.screenRect;
  auto result = firstMatchingEdit(b, m, screen);
  if (!result) return result;
  // A copy, because the stack in the state is replaced below while this one is still compared with
  // the new order.
  const std::optional<WindowStack> s = x.state().stackSet->current.workspace.stack;
  if (!s) return result;
  const std::vector<Window> floats = floatingWindows(x.state());
  // The focus stays in the tiled stack whatever its state: read the others.
  std::vector<Window> candidates;
  for (Window w : StackSet::integrate(*s))
    if (w != s->focus && !x.state().stackSet->floating.count(w)) candidates.push_back(w);
  const std::vector<Window> minimised = minimizedWindows(x, candidates);
  auto reordered = reorderStackByLeaves(s, floats, minimised, result);
  // Written only if the order has changed, so a pure resize leaves the state alone.
  if (reordered != s) x.state().stackSet.mut().current.workspace.stack = std::move(reordered);
  return result;
}

// ==== the layout interface ====

namespace {
std::vector<Window> bordersOf(const BinarySpacePartition& b) {
  std::vector<Window> ids = b.getFocusedNode.refWins;
  ids.insert(ids.end(), b.getSelectedNode.refWins.begin(), b.getSelectedNode.refWins.end());
  return ids;
}

// Clears the ids but keeps leaf indices and paths, so the same nodes can get borders again at the
// next run.
BinarySpacePartition withoutBorders(BinarySpacePartition b) {
  b.getFocusedNode.refWins.clear();
  b.getSelectedNode.refWins.clear();
  return b;
}

// Destroys the borders of before that after no longer lists.
void dropUnlisted(X& x, const BinarySpacePartition& before, const BinarySpacePartition& after) {
  const std::vector<Window> kept = bordersOf(after);
  std::vector<Window> dropped;
  for (Window w : bordersOf(before))
    if (!contains(kept, w)) dropped.push_back(w);
  removeNodeBorders(x, dropped);
}
}  // namespace

Core::LayoutResult BinarySpacePartition::runLayout(X& x, const std::string&, const std::optional<WindowStack>& stack,
                                                   const Rectangle& r) const {
  if (stack) return doLayout(x, r, *stack);
  // An empty workspace keeps its tree for the windows to come, but not its
  // borders.
  if (bordersOf(*this).empty()) return {};
  removeNodeBorders(x, bordersOf(*this));
  return {{}, std::make_shared<const BinarySpacePartition>(withoutBorders(*this))};
}

Core::LayoutResult BinarySpacePartition::doLayout(X& x, const Rectangle& r, const WindowStack& s) const {
  const std::vector<Window> ws = StackSet::integrate(s);
  // Fitting uses the stored focused path, so new windows open at the node that had the focus in
  // the last run.
  const BinarySpacePartition fitted = matchLeafCount(*this, static_cast<std::int64_t>(ws.size()));
  const bool changed = leafCountChanged(*this, fitted);
  // Those of the value given, also when fitting replaced it.
  removeNodeBorders(x, bordersOf(*this));
  // Read after the old borders are gone, since their removal changes the stack that this looks at.
  const std::int64_t l = focusedLeafIndex(x);
  LayoutPlan plan = planLayout(fitted, changed, l, r, ws);
  // The new ids are stored in the value returned, so that the next run or message can destroy
  // these windows.
  if (plan.selectedBorder) plan.value.getSelectedNode.refWins = createNodeBorder(x, *plan.selectedBorder, "#00ff00");
  if (plan.focusedBorder) plan.value.getFocusedNode.refWins = createNodeBorder(x, *plan.focusedBorder, std::nullopt);
  // A copy, as the value keeps its own list for a later resize by geometry and is moved away in
  // the next line.
  Core::WindowRects pairs = plan.value.getOldRects;
  return {std::move(pairs), std::make_shared<const BinarySpacePartition>(std::move(plan.value))};
}

// The layout itself is const, so a change is returned as a new value, and a null pointer means
// that there is none. Edits start from renumbered leaves, as labels left by an earlier edit no
// longer match the positions in the stack.
Core::LayoutPtr BinarySpacePartition::handleMessage(X& x, const Core::SomeMessage& m) const {
  using Core::castMessage;
  std::optional<BinarySpacePartition> answer;
  // Every X event comes here, for every workspace: it costs nothing.
  if (Core::castEvent(m)) return nullptr;
  if (castMessage<Core::LayoutMessages>(m)) {
    // Hidden or about to restart: no border window may stay behind.
    if (bordersOf(*this).empty()) return nullptr;
    answer = withoutBorders(*this);
  } else if (auto wanted = WindowArranger::castSetGeometry(m)) {
    answer = resizeToGeometry(x, renumberLeaves(*this), *wanted);
  } else if (castMessage<FocusParent>(m)) {
    BinarySpacePartition b = renumberLeaves(*this);
    b.getFocusedNode = focusParentRef(b.getFocusedNode, b.getTree);
    answer = std::move(b);
  } else if (auto* sm = castMessage<SelectMoveNode>(m); sm && sm->value == SelectMoveNode::SelectFocusedNode) {
    BinarySpacePartition b = renumberLeaves(*this);
    // The old selection loses its windows here, before its reference is replaced. dropUnlisted
    // finds the same ids again below, but they are no longer in the set of own borders and are
    // passed over.
    removeNodeBorders(x, b.getSelectedNode.refWins);
    b.getSelectedNode = toggleSelectionRef(b.getSelectedNode, b.getFocusedNode);
    answer = std::move(b);
  } else if (isRestructuring(m)) {
    answer = handleRestructuring(x, renumberLeaves(*this), m);
  }
  if (!answer) return nullptr;
  // Resizing and FocusParent keep their border ids, and those windows stay until the next run
  // replaces them. Ids that the answer no longer carries would have no owner left to remove them,
  // so they go now.
  dropUnlisted(x, *this, *answer);
  return std::make_shared<const BinarySpacePartition>(std::move(*answer));
}

}  // namespace Kestil::Layout::BinarySpacePartition

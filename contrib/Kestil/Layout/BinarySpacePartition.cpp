#include "Kestil/Layout/BinarySpacePartition.hpp"

#include <algorithm>

#include "Kestil/Layout/WindowArranger.hpp"
#include "Kestil/Operations.hpp"

namespace Kestil::Layout::BinarySpacePartition {

using Core::Dimension;
using Core::Position;
using D = Direction2D;
using namespace detail;

namespace detail {

Ratio ratio(long num, long den) {
  Ratio q(num, den);
  q.canonicalize();
  return q;
}

const Ratio& half() {
  static const Ratio h = ratio(1, 2);
  return h;
}

Ratio clampRatio(const Ratio& x) {
  static const Ratio lo = ratio(1, 10), hi = ratio(9, 10);
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

}  // namespace detail

// ==== the tree ====

Axis flipAxis(Axis a) { return a == Axis::Horizontal ? Axis::Vertical : Axis::Horizontal; }

Split flipSplit(const Split& s) { return {flipAxis(s.axis), s.ratio}; }

struct Tree::Rep {
  std::int64_t count;  // 1 for a leaf
  std::int64_t label;
  Split value;
  std::optional<Tree> left, right;
};

Tree Tree::leaf(std::int64_t label) { return Tree(std::make_shared<const Rep>(Rep{1, label, {}, {}, {}}), false); }

Tree Tree::node(const Split& value, const Tree& left, const Tree& right) {
  return Tree(std::make_shared<const Rep>(Rep{left.leaves() + right.leaves(), 0, value, left, right}), false);
}

bool Tree::isLeaf() const { return !rep_->left; }
std::int64_t Tree::label() const { return rep_->label; }
Split Tree::value() const { return flip_ ? flipSplit(rep_->value) : rep_->value; }
Tree Tree::left() const { return Tree(rep_->left->rep_, rep_->left->flip_ != flip_); }
Tree Tree::right() const { return Tree(rep_->right->rep_, rep_->right->flip_ != flip_); }
std::int64_t Tree::leaves() const { return rep_->count; }
Tree Tree::flipped() const { return isLeaf() ? *this : Tree(rep_, !flip_); }

bool operator==(const Tree& a, const Tree& b) {
  if (a.rep_ == b.rep_ && (a.flip_ == b.flip_ || a.isLeaf())) return true;
  if (a.leaves() != b.leaves() || a.isLeaf() != b.isLeaf()) return false;
  if (a.isLeaf()) return a.label() == b.label();
  return a.value() == b.value() && a.left() == b.left() && a.right() == b.right();
}

// ---- zipper ----

TreeZipper rootZipper(const Tree& t) { return {t, {}}; }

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
Tree rebuildParent(const TreeCrumb& c, const Tree& current) {
  return c.kind == TreeCrumb::LeftCrumb ? Node(c.split, current, c.other) : Node(c.split, c.other, current);
}
}  // namespace

std::optional<TreeZipper> ascend(TreeZipper z) {
  if (z.atRoot()) return std::nullopt;
  z.current = rebuildParent(z.crumbs.back(), z.current);
  z.crumbs.pop_back();
  return z;
}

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
  return NodeRef{n, zipperPath(seekLeaf(n, rootZipper(*t))), {}};
}

namespace {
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

std::pair<std::vector<std::int64_t>, Tree> relabelLeaves(const std::vector<std::int64_t>& labels, const Tree& t) {
  std::size_t next = 0;
  Tree r = relabel(t, labels, next);
  return {std::vector<std::int64_t>(labels.begin() + static_cast<std::ptrdiff_t>(next), labels.end()), r};
}

Tree renumberLeaves(const Tree& t) {
  std::vector<std::int64_t> labels(static_cast<std::size_t>(t.leaves()));
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = static_cast<std::int64_t>(i);
  std::size_t next = 0;
  return relabel(t, labels, next);
}

Tree flipAllSplits(const Tree& t) { return t.flipped(); }

TreeZipper splitHere(TreeZipper z) {
  const Split v{z.atRoot() ? Axis::Vertical : flipAxis(z.parent().split.axis), half()};
  z.current = z.current.isLeaf() ? Node(v, Leaf(0), Leaf(0)) : Node(v, Leaf(0), flipAllSplits(z.current));
  return z;
}

std::optional<TreeZipper> removeHere(TreeZipper z) {
  if (z.current.isLeaf()) {
    if (z.atRoot()) return std::nullopt;
    z.current = z.crumbs.back().other;
    z.crumbs.pop_back();
    return z;
  }
  while (true) {
    const Tree t = z.current;
    const Tree l = t.left(), r = t.right();
    if (l.isLeaf() && r.isLeaf()) {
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

std::optional<TreeZipper> swapHere(TreeZipper z) {
  if (!z.atRoot()) {
    TreeCrumb& c = z.crumbs.back();
    c.kind = c.kind == TreeCrumb::LeftCrumb ? TreeCrumb::RightCrumb : TreeCrumb::LeftCrumb;
  }
  return z;
}

std::optional<TreeZipper> flipParentSplitHere(TreeZipper z) {
  if (!z.atRoot()) z.crumbs.back().split = flipSplit(z.crumbs.back().split);
  return z;
}

Tree rotateSubtree(D d, const Tree& n) {
  if (n.isLeaf()) return n;
  const Split x = n.value();
  if (d == D::L) {
    const Tree b = n.right();
    if (b.isLeaf()) return n;
    return Node(b.value(), Node(x, n.left(), b.left()), b.right());
  }
  if (d == D::R) {
    const Tree a = n.left();
    if (a.isLeaf()) return n;
    return Node(a.value(), a.left(), Node(x, a.right(), n.right()));
  }
  return n;
}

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
  while (true) {
    if (z.atRoot()) return std::nullopt;
    const TreeCrumb c = z.crumbs.back();
    if (c.kind == TreeCrumb::RightCrumb) {
      z = *ascend(std::move(z));
      continue;
    }
    z.crumbs.pop_back();
    const Tree s = c.other;
    z.crumbs.push_back(RightCrumb(c.split, z.current));
    if (s.isLeaf()) {
      z.current = s;
    } else {
      z.crumbs.push_back(LeftCrumb(s.value(), s.right()));
      z.current = s.left();
    }
    return z;
  }
}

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
  if (z.atRoot() || z.parent().kind != movable) return z;
  const Tree t = z.current;
  auto z2 = (forward ? nextPosition : previousPosition)(*removeHere(std::move(z)));
  if (!z2) return std::nullopt;
  if (!t.isLeaf()) return z2;
  const Split v{flipAxis(z2->parent().split.axis), half()};
  z2->current = forward ? Node(v, t, z2->current) : Node(v, z2->current, t);
  return z2;
}
}  // namespace

std::optional<TreeZipper> shiftForwardHere(TreeZipper z) { return shiftHere(std::move(z), TreeCrumb::RightCrumb, true); }

std::optional<TreeZipper> shiftBackwardHere(TreeZipper z) {
  return shiftHere(std::move(z), TreeCrumb::LeftCrumb, false);
}

Tree balancedShape(std::int64_t n) {
  if (n <= 1) return Leaf(0);
  const Split v{Axis::Horizontal, half()};
  if (n == 2) return Node(v, Leaf(0), Leaf(0));
  return Node(v, balancedShape(n / 2), balancedShape(n - n / 2));
}

namespace {
double aspect(const Rectangle& r) {
  const double w = r.rect_width, h = r.rect_height;
  return w > h ? w / h : h / w;
}
double minAspect(const Rectangle& p, const Rectangle& q) {
  const double a = aspect(p), b = aspect(q);
  return b >= a ? a : b;
}
}  // namespace

Split chooseOrientation(const Split& s, const Rectangle& r) {
  const auto [p1, p2] = splitRectangle(s.axis, s.ratio, r);
  const auto [q1, q2] = splitRectangle(flipAxis(s.axis), s.ratio, r);
  if (minAspect(q1, q2) > minAspect(p1, p2)) return s;
  return flipSplit(s);
}

Tree reorientSplits(const Tree& t, const Rectangle& r) {
  if (t.isLeaf()) return t;
  const Split s = chooseOrientation(t.value(), r);
  const auto [r1, r2] = splitRectangle(s.axis, s.ratio, r);
  return Node(s, reorientSplits(t.left(), r1), reorientSplits(t.right(), r2));
}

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

BinarySpacePartition rotateAtFocusParent(D d, const BinarySpacePartition& b) {
  if (!b.getTree) return emptyBSP();
  if (d != D::L && d != D::R) return b;
  return editAtFocus(
      [d](const TreeZipper& z) -> std::optional<TreeZipper> {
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

namespace detail {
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
}  // namespace detail

std::optional<WindowStack> tiledVisibleStack(const std::vector<Window>& floats, const std::vector<Window>& minimised,
                                             const std::optional<WindowStack>& s) {
  if (!s) return std::nullopt;
  if (contains(floats, s->focus)) return std::nullopt;
  std::vector<Window> gone = floats;
  gone.insert(gone.end(), minimised.begin(), minimised.end());
  return WindowStack{s->focus, minusFirst(s->up, gone), minusFirst(s->down, gone)};
}

std::pair<NodeRef, NodeRef> refreshNodeRefs(const BinarySpacePartition& fitted, bool changed, std::int64_t n) {
  NodeRef focused = fitted.getFocusedNode.refLeaf == n && !changed ? fitted.getFocusedNode
                                                                    : leafNodeRef(n, fitted.getTree);
  NodeRef selected = changed ? noRef() : fitted.getSelectedNode;
  return {std::move(focused), std::move(selected)};
}

// ==== rectangles ====

namespace {
// The low 32 bits of v as the signed field (C++20 conversions are modular).
Position wrapPosition(std::int64_t v) { return static_cast<Position>(static_cast<std::uint32_t>(v)); }

// floor(size * ratio) modulo 2^32.
Dimension shareOf(Dimension size, const Ratio& ratio) {
  mpz_class a = mpz_class(static_cast<unsigned long>(size)) * ratio.get_num();
  mpz_fdiv_q(a.get_mpz_t(), a.get_mpz_t(), ratio.get_den().get_mpz_t());
  mpz_fdiv_r_2exp(a.get_mpz_t(), a.get_mpz_t(), 32);
  return static_cast<Dimension>(a.get_ui());
}
}  // namespace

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

Rectangle nodeRectangle(const std::optional<Tree>& t, const Rectangle& r, const NodeRef& ref) {
  const Rectangle nowhere{0, 0, 1, 1};
  if (!t) return nowhere;
  auto z = followPath(ref.refPath, rootZipper(*t));
  if (!z) return nowhere;
  Rectangle out = r;
  for (const auto& c : z->crumbs) {
    auto parts = splitRectangle(c.split.axis, c.split.ratio, out);
    out = c.kind == TreeCrumb::LeftCrumb ? parts.first : parts.second;
  }
  return out;
}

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

LayoutPlan planLayout(const BinarySpacePartition& fitted, bool changed, std::int64_t focusIndex,
                      const Rectangle& r, const std::vector<Window>& ws) {
  auto [focused, selected] = refreshNodeRefs(fitted, changed, focusIndex);
  // The run destroys every border it was given, so no reference keeps one.
  focused.refWins.clear();
  selected.refWins.clear();
  LayoutPlan plan;
  const auto& tree = fitted.getTree;
  if (selected.refLeaf != -1) plan.selectedBorder = nodeRectangle(tree, r, selected);
  if (focused.refLeaf != -1 && tree && tree->leaves() >= 2) {
    auto z = followPath(focused.refPath, rootZipper(*tree));
    if (!z || !z->current.isLeaf()) plan.focusedBorder = nodeRectangle(tree, r, focused);
  }
  const std::vector<Rectangle> rects = treeRectangles(tree, r);
  Core::WindowRects pairs;
  const std::size_t n = std::min(ws.size(), rects.size());
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) pairs.emplace_back(ws[i], rects[i]);
  plan.value = BinarySpacePartition(std::move(pairs), std::move(focused), std::move(selected), tree);
  return plan;
}

// ==== the layout interface ====

namespace {
std::vector<Window> bordersOf(const BinarySpacePartition& b) {
  std::vector<Window> ids = b.getFocusedNode.refWins;
  ids.insert(ids.end(), b.getSelectedNode.refWins.begin(), b.getSelectedNode.refWins.end());
  return ids;
}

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
  const BinarySpacePartition fitted = matchLeafCount(*this, static_cast<std::int64_t>(ws.size()));
  const bool changed = leafCountChanged(*this, fitted);
  // Those of the value given, also when fitting replaced it.
  removeNodeBorders(x, bordersOf(*this));
  const std::int64_t l = focusedLeafIndex(x);
  LayoutPlan plan = planLayout(fitted, changed, l, r, ws);
  if (plan.selectedBorder) plan.value.getSelectedNode.refWins = createNodeBorder(x, *plan.selectedBorder, "#00ff00");
  if (plan.focusedBorder) plan.value.getFocusedNode.refWins = createNodeBorder(x, *plan.focusedBorder, std::nullopt);
  Core::WindowRects pairs = plan.value.getOldRects;
  return {std::move(pairs), std::make_shared<const BinarySpacePartition>(std::move(plan.value))};
}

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
    removeNodeBorders(x, b.getSelectedNode.refWins);
    b.getSelectedNode = toggleSelectionRef(b.getSelectedNode, b.getFocusedNode);
    answer = std::move(b);
  } else if (isRestructuring(m)) {
    answer = handleRestructuring(x, renumberLeaves(*this), m);
  }
  if (!answer) return nullptr;
  dropUnlisted(x, *this, *answer);
  return std::make_shared<const BinarySpacePartition>(std::move(*answer));
}

}  // namespace Kestil::Layout::BinarySpacePartition

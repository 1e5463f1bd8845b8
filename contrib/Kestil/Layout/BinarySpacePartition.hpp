// The split-tree layout: a binary tree of splits divides the rectangle among
// a workspace's tiled windows, grows and shrinks at the focused node as
// windows come and go, outlines the selected node and a focused inner node
// with border windows, answers resize and restructuring messages, and
// survives a restart as text.
//
// Sources: BinarySpacePartition.cpp the tree, its edits, the layout value
// and its run; BinarySpacePartitionMessages.cpp the messages;
// BinarySpacePartitionText.cpp the text form; BinarySpacePartitionBorders.cpp
// the border windows and every other request to the server.
#pragma once

#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Layout/LayoutModifier.hpp"
#include "Kestil/StackSet.hpp"
#include "Kestil/TextForm.hpp"
#include "Kestil/Util/Types.hpp"

namespace Kestil::Layout::BinarySpacePartition {

using Core::Rectangle;
using Core::Window;
using Core::X;
using Util::Types::Direction2D;
using Path = std::vector<Direction2D>;
using Ratio = mpq_class;
using WindowStack = StackSet::Stack<Window>;

inline constexpr std::string_view moduleName = "Kestil.Layout.BinarySpacePartition";

// ==== the tree ====

enum class Axis { Horizontal, Vertical };
Axis flipAxis(Axis a);

struct Split {
  Axis axis = Axis::Vertical;
  Ratio ratio;  // the left (first) child's share
  bool operator==(const Split&) const = default;
};
Split flipSplit(const Split& s);

// An immutable tree of shared nodes. Each node keeps its leaf count, and a
// subtree can be taken with every axis flipped without copying it, so
// counting and flipping cost O(1).
class Tree {
 public:
  static Tree leaf(std::int64_t label);
  static Tree node(const Split& value, const Tree& left, const Tree& right);

  bool isLeaf() const;
  std::int64_t label() const;  // of a leaf
  Split value() const;         // of a node
  Tree left() const;
  Tree right() const;
  std::int64_t leaves() const;
  Tree flipped() const;

  // Same shape, labels, axes and ratios.
  friend bool operator==(const Tree& a, const Tree& b);

 private:
  struct Rep;
  Tree(std::shared_ptr<const Rep> rep, bool flip) : rep_(std::move(rep)), flip_(flip) {}
  std::shared_ptr<const Rep> rep_;
  bool flip_ = false;
};

// Constructor forms.
inline Tree Leaf(std::int64_t label) { return Tree::leaf(label); }
inline Tree Node(const Split& v, const Tree& l, const Tree& r) { return Tree::node(v, l, r); }

struct TreeCrumb {
  enum Kind { LeftCrumb, RightCrumb };
  Kind kind;
  Split split;
  Tree other;  // the sibling of the subtree we descended into
  bool operator==(const TreeCrumb&) const = default;
};
inline TreeCrumb LeftCrumb(const Split& v, const Tree& right) { return {TreeCrumb::LeftCrumb, v, right}; }
inline TreeCrumb RightCrumb(const Split& v, const Tree& left) { return {TreeCrumb::RightCrumb, v, left}; }

// A position in a tree. The crumbs run from the root's (first) to the
// current subtree's parent (last), so stepping up or down is O(1).
struct TreeZipper {
  Tree current;
  std::vector<TreeCrumb> crumbs;
  bool atRoot() const { return crumbs.empty(); }
  const TreeCrumb& parent() const { return crumbs.back(); }
  bool operator==(const TreeZipper&) const = default;
};
using ZipperEdit = std::function<std::optional<TreeZipper>(const TreeZipper&)>;

TreeZipper rootZipper(const Tree& t);
std::optional<TreeZipper> descendLeft(TreeZipper z);
std::optional<TreeZipper> descendRight(TreeZipper z);
std::optional<TreeZipper> ascend(TreeZipper z);
std::optional<TreeZipper> toSibling(TreeZipper z);
TreeZipper ascendToRoot(TreeZipper z);
Tree zipperTree(const TreeZipper& z);
Path zipperPath(const TreeZipper& z);
std::optional<TreeZipper> followPath(const Path& p, TreeZipper z);
std::int64_t countLeaves(const Tree& t);
TreeZipper seekLeaf(std::int64_t n, TreeZipper z);
std::vector<std::int64_t> leafLabels(const Tree& t);
// (labels not consumed, relabelled tree); leaves past the list get 0.
std::pair<std::vector<std::int64_t>, Tree> relabelLeaves(const std::vector<std::int64_t>& labels, const Tree& t);
Tree renumberLeaves(const Tree& t);
Tree flipAllSplits(const Tree& t);
TreeZipper splitHere(TreeZipper z);
std::optional<TreeZipper> removeHere(TreeZipper z);
std::optional<TreeZipper> swapHere(TreeZipper z);
std::optional<TreeZipper> flipParentSplitHere(TreeZipper z);
Tree rotateSubtree(Direction2D d, const Tree& node);
Tree balanceSplits(const Tree& t);
std::optional<TreeZipper> balanceHere(TreeZipper z);

// Shifts and the balanced rebuild.
std::optional<TreeZipper> shiftForwardHere(TreeZipper z);
std::optional<TreeZipper> shiftBackwardHere(TreeZipper z);
std::optional<TreeZipper> nextPosition(TreeZipper z);
std::optional<TreeZipper> previousPosition(TreeZipper z);
TreeZipper rebalanceHere(const Rectangle& r, TreeZipper z);
Tree balancedShape(std::int64_t n);
Tree reorientSplits(const Tree& t, const Rectangle& r);
Split chooseOrientation(const Split& s, const Rectangle& r);

// ==== references and the layout value ====

struct NodeRef {
  std::int64_t refLeaf = -1;
  Path refPath;
  std::vector<Window> refWins;  // border windows drawn around the node
  bool operator==(const NodeRef&) const = default;
};
NodeRef noRef();
NodeRef leafNodeRef(std::int64_t n, const std::optional<Tree>& t);

class BinarySpacePartition : public Core::DeclaredLayout<BinarySpacePartition> {
 public:
  static constexpr Core::TypeId layoutId{moduleName, "BinarySpacePartition"};
  static constexpr Core::TypeId typeId_ = layoutId;

  BinarySpacePartition() = default;
  BinarySpacePartition(Core::WindowRects oldRects, NodeRef focused, NodeRef selected, std::optional<Tree> tree)
      : getOldRects(std::move(oldRects)),
        getFocusedNode(std::move(focused)),
        getSelectedNode(std::move(selected)),
        getTree(std::move(tree)) {}

  Core::WindowRects getOldRects;
  NodeRef getFocusedNode;
  NodeRef getSelectedNode;
  std::optional<Tree> getTree;

  bool operator==(const BinarySpacePartition& o) const {
    return getOldRects == o.getOldRects && getFocusedNode == o.getFocusedNode &&
           getSelectedNode == o.getSelectedNode && getTree == o.getTree;
  }

  // The layout interface.
  Core::LayoutResult runLayout(X& x, const std::string& tag, const std::optional<WindowStack>& stack,
                               const Rectangle& r) const override;
  Core::LayoutResult doLayout(X& x, const Rectangle& r, const WindowStack& s) const override;
  Core::LayoutPtr handleMessage(X& x, const Core::SomeMessage& m) const override;
  static constexpr bool wantsEvent(int) { return false; }  // no X event changes the tree
  std::string description() const override { return "BSP"; }

  static auto textForm();  // defined in the source, the one place that prints and reads it
};

BinarySpacePartition emptyBSP();
BinarySpacePartition singleLeafBSP();

// Replaces the tree by the edit's result at the focused node; the tree is
// lost when the focused path leads nowhere or the edit answers nothing.
BinarySpacePartition editAtFocus(const ZipperEdit& edit, const BinarySpacePartition& b);
BinarySpacePartition rotateAtFocusParent(Direction2D d, const BinarySpacePartition& b);
BinarySpacePartition renumberLeaves(const BinarySpacePartition& b);

// ==== following the window stack ====

std::optional<Tree> splitFocused(const Tree& t, const NodeRef& f);
std::optional<Tree> removeFocused(const Tree& t, const NodeRef& f);
BinarySpacePartition matchLeafCount(BinarySpacePartition v, std::int64_t l);
bool leafCountChanged(const BinarySpacePartition& before, const BinarySpacePartition& after);
std::optional<WindowStack> tiledVisibleStack(const std::vector<Window>& floats, const std::vector<Window>& minimised,
                                             const std::optional<WindowStack>& s);
std::pair<NodeRef, NodeRef> refreshNodeRefs(const BinarySpacePartition& fitted, bool changed, std::int64_t n);

// The windows of ws whose _NET_WM_STATE holds _NET_WM_STATE_HIDDEN, in
// order. All reads are sent before the first reply is awaited; a window
// whose state the record of what X has still holds is not read again.
std::vector<Window> minimizedWindows(X& x, const std::vector<Window>& ws);
// The focused window's position among the tiled, visible windows of the
// current workspace; only the windows before it are read.
std::int64_t focusedLeafIndex(X& x);

// ==== rectangles and node borders ====

std::pair<Rectangle, Rectangle> splitRectangle(Axis a, const Ratio& ratio, const Rectangle& r);
std::vector<Rectangle> treeRectangles(const std::optional<Tree>& t, const Rectangle& r);
Rectangle nodeRectangle(const std::optional<Tree>& t, const Rectangle& r, const NodeRef& ref);
// Top, left, bottom, right; pieces without area are left out.
std::vector<Rectangle> borderRectangles(const Rectangle& r, Core::Dimension thickness);

// Creates and maps the border windows around r (colour: the configuration's
// focused border colour when absent) and lists them in the state.
std::vector<Window> createNodeBorder(X& x, const Rectangle& r, const std::optional<std::string>& colour);
// Destroys the border windows this process made among ids and removes them
// from every stack, the floating map, mappedWindows and pendingUnmaps.
void removeNodeBorders(X& x, const std::vector<Window>& ids);

// The pure part of a run, given the windows in screen order and the focused
// position: the fitted value with fresh references (no border windows yet),
// the pairs, and the rectangles the selection and focus borders go around.
struct LayoutPlan {
  BinarySpacePartition value;
  std::optional<Rectangle> selectedBorder;
  std::optional<Rectangle> focusedBorder;
};
LayoutPlan planLayout(const BinarySpacePartition& fitted, bool changed, std::int64_t focusIndex,
                      const Rectangle& r, const std::vector<Window>& ws);

// ==== messages ====

struct Rotate {
  enum Value { RotateParentSplit } value = RotateParentSplit;
  static constexpr Core::TypeId typeId{moduleName, "Rotate"};
};
struct Swap {
  enum Value { SwapWithSibling } value = SwapWithSibling;
  static constexpr Core::TypeId typeId{moduleName, "Swap"};
};
struct TreeRotate {
  enum Value { TreeRotateLeft, TreeRotateRight } value;
  static constexpr Core::TypeId typeId{moduleName, "TreeRotate"};
};
struct TreeBalance {
  enum Value { TreeBalanceShape, TreeBalanceRatios } value;
  static constexpr Core::TypeId typeId{moduleName, "TreeBalance"};
};
enum class ShiftDirection { ShiftForward, ShiftBackward };
struct SplitShiftDirectional {  // SplitShiftTo
  ShiftDirection direction;
  static constexpr Core::TypeId typeId{moduleName, "SplitShiftDirectional"};
};
struct SelectMoveNode {
  enum Value { SelectFocusedNode, MoveSelectedNode } value;
  static constexpr Core::TypeId typeId{moduleName, "SelectMoveNode"};
};
struct FocusParent {
  enum Value { FocusParentNode } value = FocusParentNode;
  static constexpr Core::TypeId typeId{moduleName, "FocusParent"};
};
struct ResizeDirectional {
  enum Kind { ExpandTowardsBy, ContractFromBy, PushBoundaryBy } kind;
  Direction2D side;
  Ratio step;
  static constexpr Core::TypeId typeId{moduleName, "ResizeDirectional"};
};
// ExpandTowardsBy side 1/20.
ResizeDirectional ExpandTowards(Direction2D side);

// Both references with leaf number -1, paths and border windows kept.
BinarySpacePartition clearRefLeaves(BinarySpacePartition b);
NodeRef focusParentRef(const NodeRef& f, const std::optional<Tree>& t);
NodeRef toggleSelectionRef(const NodeRef& g, const NodeRef& f);
BinarySpacePartition moveSelectedSubtree(const BinarySpacePartition& b);
// The edit of the first alternative that takes m; absent when none does.
std::optional<BinarySpacePartition> firstMatchingEdit(const BinarySpacePartition& b, const Core::SomeMessage& m,
                                                      const Rectangle& screen);
// Whether firstMatchingEdit would take m.
bool isRestructuring(const Core::SomeMessage& m);
std::optional<WindowStack> reorderStackByLeaves(const std::optional<WindowStack>& s, const std::vector<Window>& floats,
                                                const std::vector<Window>& minimised,
                                                const std::optional<BinarySpacePartition>& result);
// The fall-through: the edit, then the current workspace's stack follows
// the leaves.
std::optional<BinarySpacePartition> handleRestructuring(X& x, const BinarySpacePartition& b,
                                                        const Core::SomeMessage& m);

// Directional resizing.
BinarySpacePartition resizeDirectional(const BinarySpacePartition& b, const ResizeDirectional& m);
TreeZipper growTowards(Direction2D side, const Ratio& step, TreeZipper z);
TreeZipper contractFrom(Direction2D side, const Ratio& step, TreeZipper z);
TreeZipper pushBoundary(Direction2D side, const Ratio& step, TreeZipper z);
// crumbs as a zipper holds them (root's first).
bool touchesSide(Direction2D side, const std::vector<TreeCrumb>& crumbs);
Split shiftSplit(Axis a, const Ratio& ratio, const Ratio& delta);
std::optional<TreeZipper> climbToFirstPartSplit(Axis a, TreeZipper z);
TreeZipper climbToSplitOfAxis(Axis a, TreeZipper z);
Direction2D reverseSide(Direction2D side);
Axis axisOfDirection(Direction2D side);

// Resizing by window geometry.
std::tuple<Rectangle, Core::Dimension, Core::Dimension> focusedOldRect(const Core::WindowRects& old, Window w);
// min(3/2, max(3/4, n/o)); absent for an old size of 0.
std::optional<Ratio> geometryFactor(Core::Dimension n, Core::Dimension o);
std::vector<Direction2D> resizeDirections(std::pair<Core::Dimension, Core::Dimension> old,
                                          std::pair<Core::Dimension, Core::Dimension> wanted,
                                          std::pair<Core::Position, Core::Position> pointer);
// A factor is absent when its old size was 0: splits it would scale stay.
BinarySpacePartition resizeTowards(Direction2D d, const std::optional<Ratio>& xf, const std::optional<Ratio>& yf,
                                   const BinarySpacePartition& b);
ZipperEdit scaleSplitTowards(Direction2D d, const std::optional<Ratio>& xf, const std::optional<Ratio>& yf);
std::optional<TreeZipper> nearestSplitTowards(Direction2D d, TreeZipper z);
Split scaledRatio(Direction2D d, const Ratio& xf, const Ratio& yf, const Split& v);
// The pure answer once the pointer position is known.
std::optional<BinarySpacePartition> resizeToGeometryWith(const BinarySpacePartition& b, const Rectangle& wanted,
                                                         const std::optional<WindowStack>& s,
                                                         const std::vector<Window>& floats,
                                                         std::pair<Core::Position, Core::Position> pointer);
std::optional<BinarySpacePartition> resizeToGeometry(X& x, const BinarySpacePartition& b, const Rectangle& wanted);

// ==== text forms ====

void showsPrec(std::string& out, int prec, Axis a);
void showsPrec(std::string& out, int prec, const Split& s);
void showsPrec(std::string& out, int prec, const Tree& t);
void showsPrec(std::string& out, int prec, const NodeRef& r);
void showsPrec(std::string& out, int prec, const BinarySpacePartition& b);
// A ratio of 0 or less reads as 1/10, of 1 or more as 9/10.
TextForm::Readings<Split> readSplit(int prec, TextForm::Input in);
// A tree with this many nodes on one path from the root gives no reading.
inline constexpr std::size_t maxTreeDepth = 4096;
TextForm::Readings<Tree> readTree(int prec, TextForm::Input in);
TextForm::Readings<BinarySpacePartition> readBinarySpacePartition(int prec, TextForm::Input in);
// A split's ratio; 0 or less reads as 1/10, 1 or more as 9/10.
TextForm::Readings<Ratio> readShare(int prec, TextForm::Input in);

// ==== shared by the layout's sources ====

namespace detail {
Ratio ratio(long num, long den);  // in lowest terms
const Ratio& half();
Ratio clampRatio(const Ratio& x);  // into [1/10, 9/10]
// xs with the first occurrence of each element of ys removed.
std::vector<Window> minusFirst(const std::vector<Window>& xs, const std::vector<Window>& ys);
bool contains(const std::vector<Window>& xs, Window w);
std::vector<Window> floatingWindows(const Core::XState& s);
}  // namespace detail

}  // namespace Kestil::Layout::BinarySpacePartition

// Its printer and reader are compiled once, into the library.
extern template class Kestil::Core::DeclaredLayout<Kestil::Layout::BinarySpacePartition::BinarySpacePartition>;

/*
 * Checks how messages change a layout value and how the window stack then follows the tree. Trees
 * are written as text: "V11/20(0,1)" is a vertical split that gives 11/20 to its first child, and
 * a split without a number halves its space. The tables run alike: a tree is built from text, one
 * operation runs, and S turns the result back into text. An edit leaves the old labels at their
 * new places, and reorderStackByLeaves reads such labels as positions among the tiled windows.
 */
#include "Kestil/Layout/BinarySpacePartitionFixture.hpp"

namespace {

using namespace Kestil::Layout::BinarySpacePartition;
using namespace Kestil::Layout::BinarySpacePartition::Fixture;

// ---- directional resizing ----------------------------------------------------

TEST(BspResize, Directional) {
  using K = ResizeDirectional;
  // The same step that ExpandTowards uses by default, so the rows built through K compare directly
  // with the others.
  const Ratio s = q(1, 20);
  struct Case { std::string tree; Path focus; K m; std::string after; };
  // Expanding looks for a boundary on the named side of the focused node. At the outer edge it
  // moves the opposite boundary the same way, so the right leaf of V(0,1) shrinks when expanded
  // towards R. Contracting has no such fallback: from R at {R,R} nothing changes. Results are held
  // within 1/10 and 9/10, so 19/20 plus 1/20 ends at 9/10, and even a zero step pulls 1/20 up to
  // 1/10.
  for (const auto& c : std::vector<Case>{
           {"V(0,1)", {D::L}, ExpandTowards(D::R), "V11/20(0,1)"},
           {"V11/20(0,1)", {D::L}, ExpandTowards(D::R), "V3/5(0,1)"},
           {"V(0,1)", {D::L}, ExpandTowards(D::L), "V9/20(0,1)"},
           {"V(0,1)", {D::R}, ExpandTowards(D::R), "V11/20(0,1)"},
           {"V(0,1)", {D::R}, ExpandTowards(D::L), "V9/20(0,1)"},
           {"V(0,H(1,2))", {D::R, D::R}, ExpandTowards(D::U), "V(0,H9/20(1,2))"},
           {"V(0,H(1,2))", {D::R, D::R}, ExpandTowards(D::D), "V(0,H11/20(1,2))"},
           {"V(0,H(1,2))", {D::R, D::R}, ExpandTowards(D::L), "V9/20(0,H(1,2))"},
           {"V(0,H(1,2))", {D::R, D::R}, K{K::PushBoundaryBy, D::R, s}, "V11/20(0,H(1,2))"},
           {"V(0,H(1,2))", {D::R, D::R}, K{K::ContractFromBy, D::R, s}, "V(0,H(1,2))"},
           {"V(0,H(1,2))", {D::R, D::R}, K{K::ContractFromBy, D::L, s}, "V11/20(0,H(1,2))"},
           {"V(0,H(1,2))", {D::R, D::L}, K{K::ContractFromBy, D::D, s}, "V(0,H9/20(1,2))"},
           {"V(0,H(1,2))", {D::R, D::R}, K{K::ContractFromBy, D::U, s}, "V(0,H11/20(1,2))"},
           {"V(0,H(1,2))", {D::L}, K{K::PushBoundaryBy, D::L, s}, "V9/20(0,H(1,2))"},
           {"V(0,H(1,2))", {D::R, D::L}, K{K::PushBoundaryBy, D::U, s}, "V(0,H9/20(1,2))"},
           {"V(0,H(1,2))", {D::R, D::R}, K{K::PushBoundaryBy, D::D, s}, "V(0,H11/20(1,2))"},
           {"V19/20(0,1)", {D::L}, ExpandTowards(D::L), "V9/10(0,1)"},
           {"V19/20(0,1)", {D::L}, ExpandTowards(D::R), "V9/10(0,1)"},
           {"V2/5(0,1)", {D::L}, K{K::ExpandTowardsBy, D::R, q(0, 1)}, "V2/5(0,1)"},
           {"V1/20(0,1)", {D::L}, K{K::ExpandTowardsBy, D::R, q(0, 1)}, "V1/10(0,1)"},
           {"V(0,1)", {D::L}, K{K::ExpandTowardsBy, D::R, q(-1, 10)}, "V2/5(0,1)"},
           {"V(0,1)", {}, ExpandTowards(D::R), "V(0,1)"},
           {"0", {}, ExpandTowards(D::R), "0"},
           // a focused path that leads nowhere leaves the tree as it was
           {"V(0,1)", {D::L, D::L}, ExpandTowards(D::R), "V(0,1)"},
       }) {
    auto b = focusedAt(c.tree, c.focus);
    auto out = resizeDirectional(b, c.m);
    EXPECT_EQ(S(out.getTree), c.after) << c.tree << " " << testing::PrintToString(c.focus.size());
    // Only ratios change, so the path still leads to the same node and the reference must come
    // back untouched.
    EXPECT_EQ(out.getFocusedNode, b.getFocusedNode);
  }
  // Without a tree the result is the plain empty value: the recorded rectangle and the focus are
  // dropped too.
  BinarySpacePartition noTree({{1, Rectangle{0, 0, 5, 5}}}, NodeRef{0, {D::L}, {}}, noRef(), std::nullopt);
  EXPECT_EQ(resizeDirectional(noTree, ExpandTowards(D::R)), emptyBSP());

  auto b = focusedAt("V(0,1)", {D::L});
  // Eight steps go from 10/20 to 18/20, exactly the upper bound, so the ninth below must change
  // nothing.
  for (int i = 0; i < 8; ++i) b = resizeDirectional(b, ExpandTowards(D::R));
  EXPECT_EQ(S(b.getTree), "V9/10(0,1)");
  b = resizeDirectional(b, ExpandTowards(D::R));
  EXPECT_EQ(S(b.getTree), "V9/10(0,1)");
  // Sixteen steps are enough to get from 18/20 down to 2/20; the other four show that the lower
  // bound holds on repetition.
  for (int i = 0; i < 20; ++i) b = resizeDirectional(b, ExpandTowards(D::L));
  EXPECT_EQ(S(b.getTree), "V1/10(0,1)");
}

// ---- resizing by geometry ----------------------------------------------------

TEST(BspResize, ByGeometry) {
  // Two windows of 400 by 300 side by side. The sizes recorded here are what the wanted sizes are
  // divided by.
  const WindowRects old{{1, {0, 0, 400, 300}}, {2, {400, 0, 400, 300}}};
  auto left = BinarySpacePartition(old, NodeRef{0, {D::L}, {}}, noRef(), T("V(0,1)"));
  auto right = BinarySpacePartition(old, NodeRef{1, {D::R}, {}}, noRef(), T("V(0,1)"));
  struct Case { BinarySpacePartition b; Window focus; Rectangle wanted; std::pair<int, int> pointer; std::string after; };
  // The pointer is relative to the window and picks the edge: x = 201 is past the middle of 400
  // and means the right edge, 200 still the left. The wanted width gives the factor: 500/400 turns
  // the share 1/2 into 5/8, and for the right window that leaves 3/8 to the left one. A doubled
  // width counts only as 3/2, giving 3/4, and a halved one as 3/4, giving 3/8. The position of the
  // wanted rectangle plays no part, and an edge without a boundary changes nothing.
  for (const auto& c : std::vector<Case>{
           {left, 1, {0, 0, 500, 300}, {201, 10}, "V5/8(0,1)"},
           {right, 2, {0, 0, 500, 300}, {200, 10}, "V3/8(0,1)"},
           {left, 1, {0, 0, 800, 300}, {399, 10}, "V3/4(0,1)"},
           {left, 1, {0, 0, 200, 300}, {399, 10}, "V3/8(0,1)"},
           {left, 1, {99, 99, 400, 300}, {399, 10}, "V(0,1)"},
           {right, 2, {0, 0, 500, 300}, {399, 10}, "V(0,1)"},
           {left, 1, {0, 0, 400, 350}, {10, -5}, "V(0,1)"},
           {BinarySpacePartition(old, NodeRef{0, {D::L}, {}}, noRef(), T("V4/5(0,1)")), 1, {0, 0, 800, 300}, {399, 1},
            "V9/10(0,1)"},
           {BinarySpacePartition(old, NodeRef{1, {D::R}, {}}, noRef(), T("V1/5(0,1)")), 2, {0, 0, 800, 300}, {1, 1},
            "V1/10(0,1)"},
           // no recorded rectangle: nothing to scale from, the split stays
           {BinarySpacePartition({}, NodeRef{0, {D::L}, {}}, noRef(), T("V(0,1)")), 1, {0, 0, 800, 300}, {1, 1},
            "V(0,1)"},
       }) {
    auto out = resizeToGeometryWith(c.b, c.wanted, stk(c.focus), {}, c.pointer);
    ASSERT_TRUE(out);
    EXPECT_EQ(S(out->getTree), c.after);
  }
  // Width first, then height, with factors from the same old rectangle.
  const WindowRects four{{1, {0, 0, 400, 300}}};
  auto grid = BinarySpacePartition(four, NodeRef{0, {D::L, D::L}, {}}, noRef(), T("V(H(0,1),2)"));
  // The pointer lies in the right and lower halves. 500/400 takes the outer share from 1/2 to 5/8,
  // and 450/300 takes the inner one from 1/2 to 3/4.
  EXPECT_EQ(S(resizeToGeometryWith(grid, {0, 0, 500, 450}, stk(1), {}, {390, 290})->getTree), "V5/8(H3/4(0,1),2)");

  // No stack, or a focused window that floats, gives no result at all, which differs from a result
  // with an unchanged tree.
  EXPECT_FALSE(resizeToGeometryWith(left, {0, 0, 500, 300}, std::nullopt, {}, {1, 1}));
  EXPECT_FALSE(resizeToGeometryWith(left, {0, 0, 500, 300}, stk(1), {1}, {1, 1}));
  BinarySpacePartition noTree(old, NodeRef{0, {D::L}, {}}, noRef(), std::nullopt);
  EXPECT_EQ(*resizeToGeometryWith(noTree, {0, 0, 500, 300}, stk(1), {}, {1, 1}), emptyBSP());
  // An old size of zero has no factor, which keeps the division from being made.
  EXPECT_EQ(geometryFactor(500, 0), std::nullopt);
  EXPECT_EQ(geometryFactor(500, 400), q(5, 4));
  EXPECT_EQ(resizeDirections({400, 300}, {400, 300}, {0, 0}), std::vector<D>{});
  // Half of 400 is 200, and a pointer exactly there counts as left; 151 is past half of 300 and
  // counts as down. Unchanged sizes, as in the line above, name no direction.
  EXPECT_EQ(resizeDirections({400, 300}, {401, 301}, {200, 151}), (std::vector<D>{D::L, D::D}));
}

// ---- restructuring -----------------------------------------------------------

TEST(BspRestructure, Edits) {
  // The screen matters only to the shape rebalance: 1920 by 1080 is split side by side first, and
  // its 960 by 1080 half is then split top from bottom.
  const Rectangle hd{0, 0, 1920, 1080};
  const BinarySpacePartition withRects({{1, {0, 0, 5, 5}}}, noRef(), noRef(), std::nullopt);
  struct Case { std::string tree; Path focus; SomeMessage m; std::string after; };
  // Rotate, Swap and TreeRotate work on the split above the focused node, so a focus at the root
  // has nothing to change. The balance messages work on the subtree at the focus itself: from {}
  // the whole tree is rebuilt, from the leaf at {R} nothing moves.
  for (const auto& c : std::vector<Case>{
           {"V(0,1)", {D::L}, SomeMessage(Rotate{}), "H(0,1)"},
           {"V(0,1)", {D::L}, SomeMessage(Swap{}), "V(1,0)"},
           {"V(0,H(1,2))", {D::L}, SomeMessage(TreeRotate{TreeRotate::TreeRotateLeft}), "H(V(0,1),2)"},
           {"V(0,H(1,2))", {D::L}, SomeMessage(TreeRotate{TreeRotate::TreeRotateRight}), "V(0,H(1,2))"},
           {"V(0,H(1,2))", {}, SomeMessage(TreeRotate{TreeRotate::TreeRotateLeft}), "V(0,H(1,2))"},
           {"V(0,H2/3(1,2))", {}, SomeMessage(TreeBalance{TreeBalance::TreeBalanceRatios}), "V1/3(0,H(1,2))"},
           {"H1/5(V(0,1),2)", {}, SomeMessage(TreeBalance{TreeBalance::TreeBalanceShape}), "V(0,H(1,2))"},
           {"H1/5(V(0,1),2)", {D::R}, SomeMessage(TreeBalance{TreeBalance::TreeBalanceShape}), "H1/5(V(0,1),2)"},
           {"V(H(0,1),2)", {D::L, D::R}, SomeMessage(SplitShiftDirectional{ShiftDirection::ShiftForward}),
            "V(0,H(1,2))"},
           // no place to shift to, or a dead path: the tree stays
           {"V(0,1)", {D::R}, SomeMessage(SplitShiftDirectional{ShiftDirection::ShiftForward}), "V(0,1)"},
           {"V(0,1)", {D::L}, SomeMessage(SplitShiftDirectional{ShiftDirection::ShiftBackward}), "V(0,1)"},
           {"V(0,1)", {D::L, D::R}, SomeMessage(Swap{}), "V(0,1)"},
           {"V(0,1)", {D::R, D::R}, SomeMessage(TreeRotate{TreeRotate::TreeRotateLeft}), "V(0,1)"},
           {"0", {}, SomeMessage(Swap{}), "0"},
       }) {
    auto b = focusedAt(c.tree, c.focus, 1);
    // The selection gets a border window so that the checks below can tell a cleared label from a
    // cleared reference.
    b.getSelectedNode = NodeRef{0, {D::R}, {4}};
    auto out = firstMatchingEdit(b, c.m, hd);
    ASSERT_TRUE(out) << c.tree;
    EXPECT_EQ(S(out->getTree), c.after) << c.tree;
    // Both references lose their leaf number, since leaves may have moved, but keep their paths.
    // The -1 makes a later refreshNodeRefs work the focus out again.
    EXPECT_EQ(out->getFocusedNode, (NodeRef{-1, c.focus, {}}));
    EXPECT_EQ(out->getSelectedNode, (NodeRef{-1, {D::R}, {4}}));
  }
  // With no tree each of these messages still counts as handled and answers with the empty value,
  // without the recorded rectangle.
  for (const SomeMessage& m : {SomeMessage(Rotate{}), SomeMessage(Swap{}), SomeMessage(TreeBalance{}),
                               SomeMessage(SplitShiftDirectional{}), SomeMessage(TreeRotate{})})
    EXPECT_EQ(*firstMatchingEdit(withRects, m, hd), emptyBSP());
  // An empty optional means that the message is not an edit of the tree, so the caller can tell it
  // from an edit that changed nothing.
  EXPECT_FALSE(firstMatchingEdit(focusedAt("V(0,1)", {}), SomeMessage(Kestil::Core::LayoutMessages{}), hd));
  EXPECT_FALSE(firstMatchingEdit(focusedAt("V(0,1)", {}), SomeMessage(SelectMoveNode{SelectMoveNode::SelectFocusedNode}), hd));
  EXPECT_FALSE(isRestructuring(SomeMessage(SelectMoveNode{SelectMoveNode::SelectFocusedNode})));
  EXPECT_FALSE(isRestructuring(SomeMessage(FocusParent{})));
  EXPECT_FALSE(isRestructuring(Kestil::Layout::WindowArranger::setGeometry({0, 0, 1, 1})));
  // The same message type falls on both sides: selecting only marks a node, while moving the
  // selected node changes the tree.
  EXPECT_TRUE(isRestructuring(SomeMessage(SelectMoveNode{SelectMoveNode::MoveSelectedNode})));
  EXPECT_TRUE(isRestructuring(SomeMessage(ExpandTowards(D::U))));
}

TEST(BspRestructure, MoveSelectedSubtree) {
  struct Case { Path selected, focused; std::string after; };
  // The moved subtree becomes the first child of a new split at the focus. For {R,R} to {L}, leaf
  // 2 is taken out, 1 takes the place of H(1,2), and 0 becomes H(2,0), across its vertical parent.
  // A selected root or a dead path changes nothing. Nor does moving 0 to {R,R}: without 0 the tree
  // is H(1,2), where that path leads nowhere.
  for (const auto& c : std::vector<Case>{
           {{D::R, D::R}, {D::L}, "V(H(2,0),1)"},
           {{D::L}, {D::R, D::R}, "V(0,H(1,2))"},
           {{}, {D::L}, "V(0,H(1,2))"},
           {{D::L, D::L}, {D::L}, "V(0,H(1,2))"},
           {{D::L}, {}, "V(0,H(1,2))"},
           {{D::R}, {}, "V(H(1,2),0)"},
       }) {
    BinarySpacePartition b({}, NodeRef{0, c.focused, {}}, NodeRef{2, c.selected, {}}, T("V(0,H(1,2))"));
    EXPECT_EQ(S(moveSelectedSubtree(b).getTree), c.after);
  }
  // A leaf number of -1 means that nothing is selected, even though the path {R} would lead to a
  // node.
  BinarySpacePartition unselected({}, NodeRef{0, {D::L}, {}}, NodeRef{-1, {D::R}, {}}, T("V(0,H(1,2))"));
  EXPECT_EQ(moveSelectedSubtree(unselected), unselected);
}

TEST(BspRestructure, FocusParentAndSelection) {
  const Tree t = T("V(0,H(1,2))");
  // Each step drops the last part of the path and keeps the border windows. At the root there is
  // no parent, and the leaf number becomes -1.
  NodeRef f{2, {D::R, D::R}, {9}};
  f = focusParentRef(f, t);
  EXPECT_EQ(f, (NodeRef{2, {D::R}, {9}}));
  f = focusParentRef(f, t);
  EXPECT_EQ(f, (NodeRef{2, {}, {9}}));
  f = focusParentRef(f, t);
  EXPECT_EQ(f, (NodeRef{-1, {}, {9}}));
  // Without a tree, or with a path that leads nowhere in it, the whole reference is reset, border
  // windows included.
  EXPECT_EQ(focusParentRef(NodeRef{1, {D::L}, {}}, std::nullopt), noRef());
  EXPECT_EQ(focusParentRef(NodeRef{1, {D::L, D::L}, {}}, t), noRef());

  const NodeRef focused{1, {D::R}, {5}};
  // Selecting copies the leaf number and path but not the border windows, which belong to the
  // focus. Selecting the same node again clears the selection, although the border windows differ
  // (6 and 5).
  EXPECT_EQ(toggleSelectionRef(noRef(), focused), (NodeRef{1, {D::R}, {}}));
  EXPECT_EQ(toggleSelectionRef(NodeRef{1, {D::R}, {6}}, focused), noRef());
  EXPECT_EQ(toggleSelectionRef(NodeRef{1, {D::L}, {6}}, focused), (NodeRef{1, {D::R}, {}}));
}

TEST(BspRestructure, StackFollowsTheLeaves) {
  auto result = [](const std::string& t) { return std::optional(BinarySpacePartition({}, noRef(), noRef(), T(t))); };
  struct Case {
    WindowStack s; std::vector<Window> floats, minimised; std::optional<BinarySpacePartition> r; WindowStack after;
  };
  // Labels are positions among the tiled windows: with 1 and 2 tiled, V(1,0) puts 2 before 1. The
  // focus stays on the same window, and floating and minimised ones go behind. In V(2,V(0,0))
  // label 2 names window 3, label 0 names window 1 once, and window 2, which no label names,
  // follows them. A floating focus or a missing result leaves the stack as it was.
  for (const auto& c : std::vector<Case>{
           // A F B, F floating, A and B swapped
           {stk(1, {}, {9, 2}), {9}, {}, result("V(1,0)"), stk(1, {2}, {9})},
           // A M B, M minimised: order kept, M behind
           {stk(1, {}, {5, 2}), {}, {5}, result("H(0,V(1,2))"), stk(1, {}, {2, 5})},
           // every label once even when some name positions past the tiled windows
           {stk(1, {}, {5, 2, 3}), {}, {5}, result("V(3,V(0,1))"), stk(1, {}, {2, 3, 5})},
           {stk(2, {1}, {5, 3}), {}, {5}, result("V(2,V(0,0))"), stk(2, {1, 3}, {5})},
           // fewer labels than tiled windows: unchanged
           {stk(1, {}, {2, 3}), {}, {}, result("V(1,0)"), stk(1, {}, {2, 3})},
           {stk(1, {}, {2}), {1}, {}, result("V(1,0)"), stk(1, {}, {2})},
           {stk(1, {}, {2}), {}, {}, std::nullopt, stk(1, {}, {2})},
           // the focus stays in the tiled windows even when minimised
           {stk(1, {}, {2}), {}, {1}, result("V(1,0)"), stk(1, {2}, {})},
       })
    EXPECT_EQ(reorderStackByLeaves(c.s, c.floats, c.minimised, c.r), c.after);
  EXPECT_EQ(reorderStackByLeaves(std::nullopt, {}, {}, result("0")), std::nullopt);
}

// A cast finds out what a message is from its type, so two equal identities would let one message
// pass for another.
TEST(BspMessages, IdentitiesAreDistinct) {
  const std::vector<Kestil::Core::TypeId> ids{
      TreeRotate::typeId, TreeBalance::typeId, ResizeDirectional::typeId, Rotate::typeId,
      Swap::typeId,       FocusParent::typeId, SelectMoveNode::typeId,   SplitShiftDirectional::typeId,
      BinarySpacePartition::typeId_};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i].module, "Kestil.Layout.BinarySpacePartition");
    // Starting at i + 1 compares each pair once and no identity with itself.
    for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
  }
  EXPECT_EQ(Kestil::Core::castMessage<Rotate>(SomeMessage(Swap{})), nullptr);
  EXPECT_EQ(ExpandTowards(D::L).step, q(1, 20));
}

}  // namespace

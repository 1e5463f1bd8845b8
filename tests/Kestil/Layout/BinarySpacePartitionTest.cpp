/*
 * Checks the tree operations under the layout, from single zipper steps up to the plan for a whole
 * run. A zipper holds a current subtree together with the way back to the root, so an edit changes
 * the current place and zipperTree rebuilds the rest around it. matchLeafCount uses such edits to
 * give the tree one leaf per window, refreshNodeRefs then brings the focus and selection up to
 * date, and planLayout pairs windows with leaf rectangles and chooses the borders. Trees are
 * compared as text, where S prints "none" for a missing one.
 */
#include "Kestil/Layout/BinarySpacePartitionFixture.hpp"

namespace {

using namespace Kestil::Layout::BinarySpacePartition;
using namespace Kestil::Layout::BinarySpacePartition::Fixture;

// ---- the tree and its zipper -----------------------------------------------

TEST(BspZipper, StepsAndPaths) {
  const Tree t = T("V(0,H(1,2))");
  auto z = rootZipper(t);
  EXPECT_TRUE(zipperPath(z).empty());
  // The root has neither parent nor sibling, so both steps answer with nothing instead of staying
  // in place.
  EXPECT_FALSE(ascend(z));
  EXPECT_FALSE(toSibling(z));
  auto lr = descendLeft(*descendRight(z));
  ASSERT_TRUE(lr);
  EXPECT_EQ(zipperPath(*lr), (Path{D::R, D::L}));
  EXPECT_EQ(S(lr->current), "1");
  EXPECT_EQ(S(followPath({D::R, D::L}, z)->current), "1");
  // Moving about must not alter the tree: rebuilt from a leaf or from its sibling, it equals the
  // one at the start.
  EXPECT_EQ(zipperTree(*lr), t);
  auto sib = toSibling(*lr);
  EXPECT_EQ(S(sib->current), "2");
  EXPECT_EQ(zipperTree(*sib), t);
  // Going to the sibling twice returns to an equal zipper, way back included, and not just to the
  // same leaf.
  EXPECT_EQ(*toSibling(*sib), *lr);
  EXPECT_EQ(S(ascend(*lr)->current), "H(1,2)");
  EXPECT_EQ(ascendToRoot(*lr), z);
  EXPECT_FALSE(descendLeft(*lr));

  struct Case { Path path; bool reaches; };
  // Only L and R are steps in a tree. U and D fail wherever they occur, as does a step below a
  // leaf, and then the whole path gives nothing.
  for (const auto& c : std::vector<Case>{{{}, true},
                                         {{D::L}, true},
                                         {{D::R, D::R}, true},
                                         {{D::L, D::L}, false},
                                         {{D::U}, false},
                                         {{D::R, D::D}, false}})
    EXPECT_EQ(followPath(c.path, z).has_value(), c.reaches) << testing::PrintToString(c.path.size());
}

TEST(BspZipper, SeekLeafClampsAndLeafNodeRefKeepsThePosition) {
  const Tree t = T("V(0,H(1,2))");
  struct Case { std::int64_t n; Path path; };
  // Numbers below 0 end at the first leaf and numbers past 2 at the last.
  for (const auto& c : std::vector<Case>{{-5, {D::L}}, {0, {D::L}}, {1, {D::R, D::L}}, {2, {D::R, D::R}},
                                         {3, {D::R, D::R}}, {7, {D::R, D::R}}}) {
    EXPECT_EQ(zipperPath(seekLeaf(c.n, rootZipper(t))), c.path) << c.n;
    const NodeRef r = leafNodeRef(c.n, t);
    // The reference keeps the number as asked for, even 7 in a tree of three leaves; only the path
    // is clamped.
    EXPECT_EQ(r.refLeaf, c.n);
    EXPECT_EQ(r.refPath, c.path);
    EXPECT_TRUE(r.refWins.empty());
  }
  // In a single leaf there is nowhere to go, so the path stays empty whatever the number.
  EXPECT_EQ(zipperPath(seekLeaf(4, rootZipper(Leaf(3)))), Path{});
  EXPECT_EQ(leafNodeRef(3, std::nullopt), noRef());
  EXPECT_EQ(countLeaves(t), 3);
  EXPECT_EQ(countLeaves(Leaf(9)), 1);
}

TEST(BspTree, Labels) {
  // Labels are handed out from left to right and the unused ones are returned. With only 5 for two
  // leaves, the second gets 0.
  EXPECT_EQ(relabelLeaves({5}, T("V(1,2)")), (std::pair{std::vector<std::int64_t>{}, T("V(5,0)")}));
  // One leaf takes 4, and 5 and 6 come back for whatever is labelled next.
  EXPECT_EQ(relabelLeaves({4, 5, 6}, Leaf(9)), (std::pair{std::vector<std::int64_t>{5, 6}, Leaf(4)}));
  const Tree r = renumberLeaves(T("V(H(7,7),7)"));
  EXPECT_EQ(S(r), "V(H(0,1),2)");
  EXPECT_EQ(leafLabels(r), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(BspTree, FlipsAreSharedAndCompareByValue) {
  const Tree t = T("V1/3(H(0,1),2)");
  // Each split changes its axis while ratios and labels stay, so flipping twice must give the
  // first tree again.
  EXPECT_EQ(S(flipAllSplits(t)), "H1/3(V(0,1),2)");
  EXPECT_EQ(flipAllSplits(flipAllSplits(t)), t);
  EXPECT_NE(flipAllSplits(t), t);
  EXPECT_EQ(flipAllSplits(Leaf(4)), Leaf(4));
  // A child taken from a flipped tree must show the flip as well, not the axis it had before.
  EXPECT_EQ(S(flipAllSplits(t).left()), "V(0,1)");
}

TEST(BspEdits, SplitHere) {
  struct Case { std::string tree; Path at; std::string after; };
  // The new split lies across its parent, and is vertical at the root. A leaf gives way to two
  // leaves labelled 0. An inner node moves to the right of a new leaf 0 with all its axes flipped:
  // V(2,3) under H1/3 becomes V(0,H(2,3)).
  for (const auto& c : std::vector<Case>{
           {"0", {}, "V(0,0)"},
           {"H(1,2)", {D::L}, "H(V(0,0),2)"},
           {"V(1,2)", {D::R}, "V(1,H(0,0))"},
           {"H1/3(1,V(2,3))", {}, "V(0,V1/3(1,H(2,3)))"},
           {"H1/3(1,V(2,3))", {D::R}, "H1/3(1,V(0,H(2,3)))"},
       }) {
    const auto z = splitHere(at(c.tree, c.at));
    EXPECT_EQ(S(zipperTree(z)), c.after) << c.tree;
    // The zipper stays at the same path, now on the new split. matchLeafCount can therefore split
    // there again.
    EXPECT_EQ(zipperPath(z), c.at);
  }
}

TEST(BspEdits, RemoveHere) {
  struct Case { std::string tree; Path at; std::string after; };
  // Removing a leaf lets its sibling take the parent's place, and removing the only leaf leaves no
  // tree. An inner node loses just one leaf: if one child is a leaf, the other child remains; if
  // both are inner nodes, the removal goes on in the left one. So H(1,2) in V(H(1,2),H(3,4))
  // shrinks to a leaf labelled 0.
  for (const auto& c : std::vector<Case>{
           {"0", {}, "none"},
           {"V(H(1,2),H(3,4))", {}, "V(0,H(3,4))"},
           {"V(H(1,2),3)", {}, "H(1,2)"},
           {"V(1,H(2,3))", {D::L}, "H(2,3)"},
           {"V(1,H(2,3))", {D::R, D::L}, "V(1,3)"},
           {"V(1,H(2,3))", {}, "H(2,3)"},
           {"V(H(V(1,2),3),H(4,5))", {}, "V(V(1,2),H(4,5))"},
       })
    EXPECT_EQ(S(removeHere(at(c.tree, c.at))), c.after) << c.tree;
}

TEST(BspEdits, SwapFlipRotateBalance) {
  EXPECT_EQ(S(swapHere(at("V(1,H(2,3))", {D::R, D::L}))), "V(1,H(3,2))");
  // A second swap undoes the first. It has to start from the zipper that the first one returns.
  EXPECT_EQ(S(swapHere(*swapHere(at("V(1,H(2,3))", {D::L})))), "V(1,H(2,3))");
  // At the root there is no sibling to swap with and, two lines below, no parent split to flip;
  // both keep the tree rather than fail.
  EXPECT_EQ(S(swapHere(at("V(1,2)", {}))), "V(1,2)");
  EXPECT_EQ(S(flipParentSplitHere(at("V2/3(1,2)", {D::R}))), "H2/3(1,2)");
  EXPECT_EQ(S(flipParentSplitHere(at("V(1,2)", {}))), "V(1,2)");
  struct Case { D d; std::string tree; std::string after; };
  // Turning left lifts the right child to the top with its own axis and ratio, and the old top
  // takes over its first subtree. The leaves keep their order 1, 2, 3. If the child to be lifted
  // is a leaf, or the direction is U, the tree stays.
  for (const auto& c : std::vector<Case>{{D::L, "V(1,H1/3(2,3))", "H1/3(V(1,2),3)"},
                                         {D::R, "V(H1/3(1,2),3)", "H1/3(1,V(2,3))"},
                                         {D::L, "V(H(1,2),3)", "V(H(1,2),3)"},
                                         {D::R, "V(1,H(2,3))", "V(1,H(2,3))"},
                                         {D::U, "V(1,H(2,3))", "V(1,H(2,3))"}})
    EXPECT_EQ(S(rotateSubtree(c.d, T(c.tree))), c.after);
  EXPECT_EQ(S(balanceSplits(T("V(1,H2/3(2,3))"))), "V1/3(1,H(2,3))");
  // Each split gets the share of leaves in its first child: 2 of 5 at the top, 1 of 3 in the right
  // half, 1 of 2 below that.
  EXPECT_EQ(S(balanceSplits(T("H9/10(V(1,2),V1/5(3,H(4,5)))"))), "H2/5(V(1,2),V1/3(3,H(4,5)))");
  // Started at {R}, balancing leaves the split above alone, so the top stays at 1/2 and not 1/3.
  EXPECT_EQ(S(balanceHere(at("V(1,H2/3(2,3))", {D::R}))), "V(1,H(2,3))");
  EXPECT_EQ(balanceSplits(Leaf(2)), Leaf(2));
}

TEST(BspEdits, AtTheFocusedNode) {
  // A path that leads nowhere or an edit without a result loses the tree.
  const auto lost = editAtFocus(removeHere, focusedAt("0", {}));
  EXPECT_FALSE(lost.getTree);
  // The tree is gone but the reference is not reset along with it.
  EXPECT_EQ(lost.getFocusedNode, (NodeRef{0, {}, {}}));
  EXPECT_FALSE(editAtFocus(swapHere, focusedAt("V(1,2)", {D::L, D::L})).getTree);
  EXPECT_EQ(editAtFocus(swapHere, emptyBSP()), emptyBSP());
  EXPECT_EQ(S(editAtFocus(swapHere, focusedAt("V(1,2)", {D::R})).getTree), "V(2,1)");

  BinarySpacePartition withRects = focusedAt("V(1,H(2,3))", {D::R, D::L});
  // The turn is made at the parent of the focus. For {R,L} that is H(2,3), whose right child is a
  // leaf, so nothing changes; for {L} below it is the root, which can turn.
  EXPECT_EQ(S(rotateAtFocusParent(D::L, withRects).getTree), "V(1,H(2,3))");
  EXPECT_EQ(S(rotateAtFocusParent(D::L, focusedAt("V(1,H(2,3))", {D::L})).getTree), "H(V(1,2),3)");
  EXPECT_EQ(rotateAtFocusParent(D::U, withRects), withRects);
  // A focus at the root has no parent. Unlike editAtFocus, this function then keeps the tree.
  EXPECT_EQ(S(rotateAtFocusParent(D::L, focusedAt("V(1,H(2,3))", {})).getTree), "V(1,H(2,3))");
  BinarySpacePartition noTree({{1, Rectangle{0, 0, 5, 5}}}, NodeRef{3, {D::L}, {}}, noRef(), std::nullopt);
  EXPECT_EQ(rotateAtFocusParent(D::R, noTree), emptyBSP());
}

// ---- following the window stack --------------------------------------------

TEST(BspFitting, GrowsAndShrinksAtTheFocusedNode) {
  struct Case { std::string tree; Path focus; std::int64_t windows; std::string after; };
  // Growing splits again and again at the same path: V(0,1) at {L} first gives H(0,0) there, and
  // the next split pushes that aside, flipped, as H(0,V(0,0)). Shrinking removes at the path in
  // the same way. If the path leads nowhere, the tree starts again from a single leaf and grows
  // from its root, which is why {U} with three windows gives V(0,H(0,0)).
  for (const auto& c : std::vector<Case>{
           {"", {}, 1, "0"},
           {"", {}, 3, "V(0,H(0,0))"},
           {"0", {}, 2, "V(0,0)"},
           {"V(0,1)", {D::L}, 3, "V(H(0,0),1)"},
           {"V(0,1)", {D::L}, 4, "V(H(0,V(0,0)),1)"},
           {"V(0,H(1,2))", {D::R, D::L}, 2, "V(0,2)"},
           {"V(0,H(1,2))", {}, 2, "H(1,2)"},
           {"V(0,H(1,2))", {D::R, D::L}, 0, ""},
           // the first removal leaves the path too long: rebuilt from one leaf
           {"V(0,H(1,2))", {D::R, D::L}, 1, "0"},
           {"V(0,1)", {D::U}, 3, "V(0,H(0,0))"},
       }) {
    BinarySpacePartition b = c.tree.empty() ? emptyBSP() : focusedAt(c.tree, c.focus);
    const auto fitted = matchLeafCount(b, c.windows);
    EXPECT_EQ(c.after.empty() ? "none" : c.after, S(fitted.getTree)) << c.tree << " to " << c.windows;
    // The change is judged by the number of leaves alone, and a missing tree counts as zero.
    EXPECT_EQ(leafCountChanged(b, fitted), c.windows != (b.getTree ? countLeaves(*b.getTree) : 0));
  }
  // An empty workspace keeps the value as it was.
  const auto kept = focusedAt("V(0,1)", {D::R});
  // Two leaves already serve two windows, so nothing is split or removed and the references
  // survive whole.
  EXPECT_EQ(matchLeafCount(kept, 2), kept);
}

TEST(BspFitting, TiledVisibleStackAndReferences) {
  EXPECT_FALSE(tiledVisibleStack({}, {}, std::nullopt));
  // A floating focus leaves no tiled stack, even though 1 and 2 are tiled.
  EXPECT_FALSE(tiledVisibleStack({5}, {}, stk(5, {1}, {2})));
  // The first list holds floating windows, the second minimised ones. The focus 5 is kept although
  // it is minimised, while 1, 2 and 3 drop out.
  EXPECT_EQ(tiledVisibleStack({2, 9}, {1, 3, 5}, stk(5, {1, 2}, {3, 4})), stk(5, {}, {4}));

  const auto b = BinarySpacePartition({}, NodeRef{1, {D::R}, {7}}, NodeRef{0, {D::L}, {8}}, T("V(0,1)"));
  struct Case { bool changed; std::int64_t n; NodeRef focused; NodeRef selected; };
  // While the leaf number still matches, the focus stays as it is, which lets it rest on an inner
  // node. Another number, or a changed tree, works the path out again and drops the border
  // windows. The selection is cleared only when the tree changed.
  for (const auto& c : std::vector<Case>{{false, 1, {1, {D::R}, {7}}, {0, {D::L}, {8}}},
                                         {false, 0, {0, {D::L}, {}}, {0, {D::L}, {8}}},
                                         {true, 1, {1, {D::R}, {}}, noRef()},
                                         {false, 5, {5, {D::R}, {}}, {0, {D::L}, {8}}}}) {
    const auto [f, s] = refreshNodeRefs(b, c.changed, c.n);
    EXPECT_EQ(f, c.focused) << c.n;
    EXPECT_EQ(s, c.selected) << c.n;
  }
  auto cleared = clearRefLeaves(b);
  // With the leaf number cleared to -1, even the same window 1 gets a fresh reference without its
  // border window 7.
  EXPECT_EQ(refreshNodeRefs(cleared, false, 1).first, (NodeRef{1, {D::R}, {}}));
}

// ---- rectangles and the run's pure part ---------------------------------------

TEST(BspRectangles, SplitsAndNodes) {
  struct Case { Axis a; Ratio r; Rectangle in, first, second; };
  // The first part is rounded down and the second gets the rest, so no pixel is lost: 1001 gives
  // 500 and 501. A vertical split sets the parts side by side, a horizontal one sets them one
  // above the other. In the wrapping row, 2147483600 + 100 passes the largest 32-bit value and
  // comes back as -2147483596.
  for (const auto& c : std::vector<Case>{
           {Axis::Vertical, q(1, 2), {0, 0, 1001, 700}, {0, 0, 500, 700}, {500, 0, 501, 700}},
           {Axis::Horizontal, q(1, 3), {0, 0, 800, 100}, {0, 0, 800, 33}, {0, 33, 800, 67}},
           {Axis::Vertical, q(9, 10), {5, 1, 15, 3}, {5, 1, 13, 3}, {18, 1, 2, 3}},
           // past the 32-bit edge everything wraps, nothing overflows
           {Axis::Vertical, q(1, 2), {2147483600, 0, 200, 10}, {2147483600, 0, 100, 10}, {-2147483596, 0, 100, 10}},
           {Axis::Horizontal, q(3, 2), {0, 0, 10, 4294967295u}, {0, 0, 10, 2147483646u}, {0, 2147483646, 10, 2147483649u}},
       }) {
    const auto [f, s] = splitRectangle(c.a, c.r, c.in);
    EXPECT_EQ(f, c.first);
    EXPECT_EQ(s, c.second);
  }
  const Tree t = T("V(0,H1/3(1,2))");
  const Rectangle screen{0, 0, 1024, 768};
  // Rectangles come in the order of the leaves, which planLayout needs to pair them with windows.
  // A third of 768 is 256.
  EXPECT_EQ(treeRectangles(t, screen),
            (std::vector<Rectangle>{{0, 0, 512, 768}, {512, 0, 512, 256}, {512, 256, 512, 512}}));
  EXPECT_TRUE(treeRectangles(std::nullopt, screen).empty());
  // Only the path counts here, not the leaf number -1. An inner node gets the space of all its
  // leaves, an empty path the whole screen, and a dead path or missing tree a rectangle of 1 by 1.
  EXPECT_EQ(nodeRectangle(t, screen, NodeRef{-1, {D::R, D::R}, {}}), (Rectangle{512, 256, 512, 512}));
  EXPECT_EQ(nodeRectangle(t, screen, NodeRef{-1, {D::R}, {}}), (Rectangle{512, 0, 512, 768}));
  EXPECT_EQ(nodeRectangle(t, screen, noRef()), screen);
  EXPECT_EQ(nodeRectangle(t, screen, NodeRef{-1, {D::L, D::L}, {}}), (Rectangle{0, 0, 1, 1}));
  EXPECT_EQ(nodeRectangle(std::nullopt, screen, noRef()), (Rectangle{0, 0, 1, 1}));
}

TEST(BspRectangles, BorderPieces) {
  // The pieces are top, left, bottom and right, all inside the rectangle: the bottom one starts at
  // 20 + 200 - 2 = 218, the right one at 10 + 300 - 2 = 308.
  EXPECT_EQ(borderRectangles({10, 20, 300, 200}, 2),
            (std::vector<Rectangle>{{10, 20, 300, 2}, {10, 20, 2, 200}, {10, 218, 300, 2}, {308, 20, 2, 200}}));
  // In a rectangle thinner than the border the pieces are not cut down, so they start at -1 and
  // reach outside.
  EXPECT_EQ(borderRectangles({0, 0, 1, 1}, 2),
            (std::vector<Rectangle>{{0, 0, 1, 2}, {0, 0, 2, 1}, {0, -1, 1, 2}, {-1, 0, 2, 1}}));
  EXPECT_TRUE(borderRectangles({10, 20, 300, 200}, 0).empty());
  // With no width the top and bottom pieces are empty and left out, while the side pieces remain.
  EXPECT_EQ(borderRectangles({10, 20, 0, 200}, 2), (std::vector<Rectangle>{{10, 20, 2, 200}, {8, 20, 2, 200}}));
}

TEST(BspRun, PlanPairsWindowsWithLeavesAndChoosesBorders) {
  const Rectangle r{0, 0, 1001, 700};
  // One window: the whole rectangle, no border.
  auto one = planLayout(matchLeafCount(emptyBSP(), 1), true, 0, r, {7});
  EXPECT_EQ(one.value.getOldRects, (WindowRects{{7, r}}));
  EXPECT_FALSE(one.selectedBorder);
  EXPECT_FALSE(one.focusedBorder);

  auto two = planLayout(focusedAt("V(0,0)", {D::L}), false, 0, r, {7, 8});
  // Windows and leaves are paired by position. The labels do not matter, as both leaves here are
  // 0.
  EXPECT_EQ(two.value.getOldRects, (WindowRects{{7, {0, 0, 500, 700}}, {8, {500, 0, 501, 700}}}));

  struct Case { NodeRef focused, selected; bool changed; std::optional<Rectangle> focusBorder, selectBorder; };
  const Rectangle right{500, 0, 501, 700};
  // A focused leaf needs no border; the root of two leaves does, and gets one around everything. A
  // path that leads nowhere still yields the 1 by 1 rectangle. The selection has a border even on
  // a leaf, unless its leaf number is -1 or the tree has changed, which clears it.
  for (const auto& c : std::vector<Case>{
           {{1, {D::R}, {5}}, noRef(), false, std::nullopt, std::nullopt},
           {{1, {}, {5}}, noRef(), false, Rectangle{0, 0, 1001, 700}, std::nullopt},
           {{1, {D::R, D::L}, {}}, noRef(), false, Rectangle{0, 0, 1, 1}, std::nullopt},
           {{1, {D::R}, {}}, {0, {D::R}, {6}}, false, std::nullopt, right},
           {{1, {D::R}, {}}, {0, {D::R}, {6}}, true, std::nullopt, std::nullopt},
           {{1, {D::R}, {}}, {-1, {D::R}, {6}}, false, std::nullopt, std::nullopt},
       }) {
    BinarySpacePartition b({}, c.focused, c.selected, T("V(0,0)"));
    auto p = planLayout(b, c.changed, 1, r, {7, 8});
    EXPECT_EQ(p.focusedBorder, c.focusBorder);
    EXPECT_EQ(p.selectedBorder, c.selectBorder);
    // the run has destroyed the borders it was given
    EXPECT_TRUE(p.value.getFocusedNode.refWins.empty());
    EXPECT_TRUE(p.value.getSelectedNode.refWins.empty());
  }
  // A single leaf never gets a focus border, whatever the reference says.
  auto single = planLayout(BinarySpacePartition({}, NodeRef{0, {D::L}, {}}, noRef(), Leaf(0)), false, 0, r, {7});
  EXPECT_FALSE(single.focusedBorder);
}

// ---- shifts and rebalancing --------------------------------------------------

TEST(BspShifts, ForwardAndBackward) {
  struct Case { bool forward; std::string tree; Path at; std::string after; };
  // The leaf is taken out and joined to its neighbour in leaf order, even across subtrees.
  // Forward, 2 lands in front of V(3,4) as a whole; backward, 4 is paired with leaf 3 alone. If
  // the neighbour is already the sibling, the tree looks the same afterwards. With no neighbour on
  // that side the result is "none", while a zipper at the root is returned unchanged.
  for (const auto& c : std::vector<Case>{
           {true, "V(1,2)", {}, "V(1,2)"},
           {true, "V(1,2)", {D::L}, "V(1,2)"},
           {true, "V(1,2)", {D::R}, "none"},
           {true, "V(H(1,2),3)", {D::L, D::R}, "V(1,H(2,3))"},
           {false, "V(1,H(2,3))", {D::R, D::L}, "V(H(1,2),3)"},
           {true, "V(H(1,2),H(V(3,4),5))", {D::L, D::R}, "V(1,H(V(2,V(3,4)),5))"},
           {false, "V(H(1,V(2,3)),H(4,5))", {D::R, D::L}, "V(H(1,V(2,H(3,4))),5)"},
           {false, "V(1,V(H(2,3),4))", {D::R, D::L, D::R}, "V(1,V(H(2,3),4))"},
           {false, "V(1,2)", {D::L}, "none"},
           // an inner node loses one leaf inside and gains nothing
           {true, "V(1,V(H(2,3),4))", {D::R}, "none"},
           {true, "V(H(1,V(2,3)),4)", {D::L, D::R}, "V(H(1,0),4)"},
       }) {
    auto z = at(c.tree, c.at);
    EXPECT_EQ(S(c.forward ? shiftForwardHere(z) : shiftBackwardHere(z)), c.after) << c.tree;
  }
}

TEST(BspShifts, BalancedRebuild) {
  EXPECT_EQ(S(balancedShape(1)), "0");
  EXPECT_EQ(S(balancedShape(2)), "H(0,0)");
  // Halves are rounded down on the left: 5 leaves become 2 and 3, and 3 become 1 and 2. Axes are
  // all horizontal until the rectangle is known.
  EXPECT_EQ(S(balancedShape(5)), "H(H(0,0),H(0,H(0,0)))");
  const Rectangle hd{0, 0, 1920, 1080};
  // Three different shapes with the leaves 4, 7, 9 give one result: the labels keep their order,
  // and old axes and ratios have no effect. The wide screen is split vertically, its taller right
  // half horizontally.
  for (const std::string t : {"V(4,H(7,9))", "H(V1/5(4,7),9)", "V(H(4,7),9)"})
    EXPECT_EQ(S(rebalanceHere(hd, rootZipper(T(t))).current), "V(4,H(7,9))") << t;
  EXPECT_EQ(S(rebalanceHere(hd, at("V(1,H(2,3))", {D::L})).current), "1");
  // Ties and degenerate rectangles flip the split.
  EXPECT_EQ(chooseOrientation(Split{Axis::Horizontal, q(1, 2)}, {0, 0, 100, 100}).axis, Axis::Vertical);
  EXPECT_EQ(chooseOrientation(Split{Axis::Vertical, q(1, 2)}, {0, 0, 100, 100}).axis, Axis::Horizontal);
  EXPECT_EQ(chooseOrientation(Split{Axis::Vertical, q(1, 2)}, {0, 0, 0, 100}).axis, Axis::Horizontal);
  EXPECT_EQ(chooseOrientation(Split{Axis::Vertical, q(1, 2)}, {0, 0, 0, 0}).axis, Axis::Horizontal);
  // The screen is wider than high, so the vertical split already fits, and its ratio is kept.
  EXPECT_EQ(chooseOrientation(Split{Axis::Vertical, q(1, 3)}, hd), (Split{Axis::Vertical, q(1, 3)}));
}

}  // namespace

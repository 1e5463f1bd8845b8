#include "Kestil/Layout/BinarySpacePartition.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

#include "Kestil/Layout/WindowArranger.hpp"

namespace {

using namespace Kestil::Layout::BinarySpacePartition;
using Kestil::Core::Rectangle;
using Kestil::Core::SomeMessage;
using Kestil::Core::WindowRects;
namespace TF = Kestil::TextForm;
using D = Direction2D;

Ratio q(long n, long d) {
  Ratio r(n, d);
  r.canonicalize();
  return r;
}

// Trees in a short form: a leaf is its label, a node is its axis letter,
// its ratio when not 1/2, and its children: "V(0,H2/3(1,2))".
class Short {
 public:
  explicit Short(const std::string& s) : s_(s) {}
  Tree tree() {
    Tree t = parse();
    if (i_ != s_.size()) throw std::invalid_argument("trailing text in " + s_);
    return t;
  }

 private:
  long number() {
    std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    return std::stol(s_.substr(start, i_ - start));
  }
  Tree parse() {
    if (s_[i_] != 'V' && s_[i_] != 'H') return Leaf(number());
    const Axis a = s_[i_++] == 'V' ? Axis::Vertical : Axis::Horizontal;
    Ratio r = q(1, 2);
    if (s_[i_] != '(') {
      long n = number();
      ++i_;  // '/'
      r = q(n, number());
    }
    ++i_;  // '('
    Tree l = parse();
    ++i_;  // ','
    Tree rt = parse();
    ++i_;  // ')'
    return Node(Split{a, r}, l, rt);
  }
  std::string s_;
  std::size_t i_ = 0;
};

Tree T(const std::string& s) { return Short(s).tree(); }

std::string S(const Tree& t) {
  if (t.isLeaf()) return std::to_string(t.label());
  const Split v = t.value();
  std::string out = v.axis == Axis::Vertical ? "V" : "H";
  if (v.ratio != q(1, 2)) out += v.ratio.get_str();
  return out + "(" + S(t.left()) + "," + S(t.right()) + ")";
}

std::string S(const std::optional<Tree>& t) { return t ? S(*t) : "none"; }
std::string S(const std::optional<TreeZipper>& z) { return z ? S(zipperTree(*z)) : "none"; }

// The zipper at path p of tree t.
TreeZipper at(const std::string& t, const Path& p) {
  auto z = followPath(p, rootZipper(T(t)));
  if (!z) throw std::invalid_argument("no such path");
  return *z;
}

BinarySpacePartition focusedAt(const std::string& t, const Path& p, std::int64_t leaf = 0) {
  return BinarySpacePartition({}, NodeRef{leaf, p, {}}, noRef(), T(t));
}

std::string show(const BinarySpacePartition& b, int prec = 0) {
  std::string out;
  b.showsPrec(out, prec);
  return out;
}

std::optional<BinarySpacePartition> readWhole(const std::string& text) {
  return TF::readWholeText(text, readBinarySpacePartition);
}

WindowStack stk(Window f, std::vector<Window> up = {}, std::vector<Window> down = {}) {
  return {f, std::move(up), std::move(down)};
}

// ---- the tree and its zipper -----------------------------------------------

TEST(BspZipper, StepsAndPaths) {
  const Tree t = T("V(0,H(1,2))");
  auto z = rootZipper(t);
  EXPECT_TRUE(zipperPath(z).empty());
  EXPECT_FALSE(ascend(z));
  EXPECT_FALSE(toSibling(z));
  auto lr = descendLeft(*descendRight(z));
  ASSERT_TRUE(lr);
  EXPECT_EQ(zipperPath(*lr), (Path{D::R, D::L}));
  EXPECT_EQ(S(lr->current), "1");
  EXPECT_EQ(S(followPath({D::R, D::L}, z)->current), "1");
  EXPECT_EQ(zipperTree(*lr), t);
  auto sib = toSibling(*lr);
  EXPECT_EQ(S(sib->current), "2");
  EXPECT_EQ(zipperTree(*sib), t);
  EXPECT_EQ(*toSibling(*sib), *lr);
  EXPECT_EQ(S(ascend(*lr)->current), "H(1,2)");
  EXPECT_EQ(ascendToRoot(*lr), z);
  EXPECT_FALSE(descendLeft(*lr));

  struct Case { Path path; bool reaches; };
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
  for (const auto& c : std::vector<Case>{{-5, {D::L}}, {0, {D::L}}, {1, {D::R, D::L}}, {2, {D::R, D::R}},
                                         {3, {D::R, D::R}}, {7, {D::R, D::R}}}) {
    EXPECT_EQ(zipperPath(seekLeaf(c.n, rootZipper(t))), c.path) << c.n;
    const NodeRef r = leafNodeRef(c.n, t);
    EXPECT_EQ(r.refLeaf, c.n);
    EXPECT_EQ(r.refPath, c.path);
    EXPECT_TRUE(r.refWins.empty());
  }
  EXPECT_EQ(zipperPath(seekLeaf(4, rootZipper(Leaf(3)))), Path{});
  EXPECT_EQ(leafNodeRef(3, std::nullopt), noRef());
  EXPECT_EQ(countLeaves(t), 3);
  EXPECT_EQ(countLeaves(Leaf(9)), 1);
}

TEST(BspTree, Labels) {
  EXPECT_EQ(relabelLeaves({5}, T("V(1,2)")), (std::pair{std::vector<std::int64_t>{}, T("V(5,0)")}));
  EXPECT_EQ(relabelLeaves({4, 5, 6}, Leaf(9)), (std::pair{std::vector<std::int64_t>{5, 6}, Leaf(4)}));
  const Tree r = renumberLeaves(T("V(H(7,7),7)"));
  EXPECT_EQ(S(r), "V(H(0,1),2)");
  EXPECT_EQ(leafLabels(r), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(BspTree, FlipsAreSharedAndCompareByValue) {
  const Tree t = T("V1/3(H(0,1),2)");
  EXPECT_EQ(S(flipAllSplits(t)), "H1/3(V(0,1),2)");
  EXPECT_EQ(flipAllSplits(flipAllSplits(t)), t);
  EXPECT_NE(flipAllSplits(t), t);
  EXPECT_EQ(flipAllSplits(Leaf(4)), Leaf(4));
  EXPECT_EQ(S(flipAllSplits(t).left()), "V(0,1)");
}

TEST(BspEdits, SplitHere) {
  struct Case { std::string tree; Path at; std::string after; };
  for (const auto& c : std::vector<Case>{
           {"0", {}, "V(0,0)"},
           {"H(1,2)", {D::L}, "H(V(0,0),2)"},
           {"V(1,2)", {D::R}, "V(1,H(0,0))"},
           {"H1/3(1,V(2,3))", {}, "V(0,V1/3(1,H(2,3)))"},
           {"H1/3(1,V(2,3))", {D::R}, "H1/3(1,V(0,H(2,3)))"},
       }) {
    const auto z = splitHere(at(c.tree, c.at));
    EXPECT_EQ(S(zipperTree(z)), c.after) << c.tree;
    EXPECT_EQ(zipperPath(z), c.at);
  }
}

TEST(BspEdits, RemoveHere) {
  struct Case { std::string tree; Path at; std::string after; };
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
  EXPECT_EQ(S(swapHere(*swapHere(at("V(1,H(2,3))", {D::L})))), "V(1,H(2,3))");
  EXPECT_EQ(S(swapHere(at("V(1,2)", {}))), "V(1,2)");
  EXPECT_EQ(S(flipParentSplitHere(at("V2/3(1,2)", {D::R}))), "H2/3(1,2)");
  EXPECT_EQ(S(flipParentSplitHere(at("V(1,2)", {}))), "V(1,2)");
  struct Case { D d; std::string tree; std::string after; };
  for (const auto& c : std::vector<Case>{{D::L, "V(1,H1/3(2,3))", "H1/3(V(1,2),3)"},
                                         {D::R, "V(H1/3(1,2),3)", "H1/3(1,V(2,3))"},
                                         {D::L, "V(H(1,2),3)", "V(H(1,2),3)"},
                                         {D::R, "V(1,H(2,3))", "V(1,H(2,3))"},
                                         {D::U, "V(1,H(2,3))", "V(1,H(2,3))"}})
    EXPECT_EQ(S(rotateSubtree(c.d, T(c.tree))), c.after);
  EXPECT_EQ(S(balanceSplits(T("V(1,H2/3(2,3))"))), "V1/3(1,H(2,3))");
  EXPECT_EQ(S(balanceSplits(T("H9/10(V(1,2),V1/5(3,H(4,5)))"))), "H2/5(V(1,2),V1/3(3,H(4,5)))");
  EXPECT_EQ(S(balanceHere(at("V(1,H2/3(2,3))", {D::R}))), "V(1,H(2,3))");
  EXPECT_EQ(balanceSplits(Leaf(2)), Leaf(2));
}

TEST(BspEdits, AtTheFocusedNode) {
  // A path that leads nowhere or an edit without a result loses the tree.
  const auto lost = editAtFocus(removeHere, focusedAt("0", {}));
  EXPECT_FALSE(lost.getTree);
  EXPECT_EQ(lost.getFocusedNode, (NodeRef{0, {}, {}}));
  EXPECT_FALSE(editAtFocus(swapHere, focusedAt("V(1,2)", {D::L, D::L})).getTree);
  EXPECT_EQ(editAtFocus(swapHere, emptyBSP()), emptyBSP());
  EXPECT_EQ(S(editAtFocus(swapHere, focusedAt("V(1,2)", {D::R})).getTree), "V(2,1)");

  BinarySpacePartition withRects = focusedAt("V(1,H(2,3))", {D::R, D::L});
  EXPECT_EQ(S(rotateAtFocusParent(D::L, withRects).getTree), "V(1,H(2,3))");
  EXPECT_EQ(S(rotateAtFocusParent(D::L, focusedAt("V(1,H(2,3))", {D::L})).getTree), "H(V(1,2),3)");
  EXPECT_EQ(rotateAtFocusParent(D::U, withRects), withRects);
  EXPECT_EQ(S(rotateAtFocusParent(D::L, focusedAt("V(1,H(2,3))", {})).getTree), "V(1,H(2,3))");
  BinarySpacePartition noTree({{1, Rectangle{0, 0, 5, 5}}}, NodeRef{3, {D::L}, {}}, noRef(), std::nullopt);
  EXPECT_EQ(rotateAtFocusParent(D::R, noTree), emptyBSP());
}

// ---- following the window stack --------------------------------------------

TEST(BspFitting, GrowsAndShrinksAtTheFocusedNode) {
  struct Case { std::string tree; Path focus; std::int64_t windows; std::string after; };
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
    EXPECT_EQ(leafCountChanged(b, fitted), c.windows != (b.getTree ? countLeaves(*b.getTree) : 0));
  }
  // An empty workspace keeps the value as it was.
  const auto kept = focusedAt("V(0,1)", {D::R});
  EXPECT_EQ(matchLeafCount(kept, 2), kept);
}

TEST(BspFitting, TiledVisibleStackAndReferences) {
  EXPECT_FALSE(tiledVisibleStack({}, {}, std::nullopt));
  EXPECT_FALSE(tiledVisibleStack({5}, {}, stk(5, {1}, {2})));
  EXPECT_EQ(tiledVisibleStack({2, 9}, {1, 3, 5}, stk(5, {1, 2}, {3, 4})), stk(5, {}, {4}));

  const auto b = BinarySpacePartition({}, NodeRef{1, {D::R}, {7}}, NodeRef{0, {D::L}, {8}}, T("V(0,1)"));
  struct Case { bool changed; std::int64_t n; NodeRef focused; NodeRef selected; };
  for (const auto& c : std::vector<Case>{{false, 1, {1, {D::R}, {7}}, {0, {D::L}, {8}}},
                                         {false, 0, {0, {D::L}, {}}, {0, {D::L}, {8}}},
                                         {true, 1, {1, {D::R}, {}}, noRef()},
                                         {false, 5, {5, {D::R}, {}}, {0, {D::L}, {8}}}}) {
    const auto [f, s] = refreshNodeRefs(b, c.changed, c.n);
    EXPECT_EQ(f, c.focused) << c.n;
    EXPECT_EQ(s, c.selected) << c.n;
  }
  auto cleared = clearRefLeaves(b);
  EXPECT_EQ(refreshNodeRefs(cleared, false, 1).first, (NodeRef{1, {D::R}, {}}));
}

// ---- rectangles and the run's pure part ---------------------------------------

TEST(BspRectangles, SplitsAndNodes) {
  struct Case { Axis a; Ratio r; Rectangle in, first, second; };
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
  EXPECT_EQ(treeRectangles(t, screen),
            (std::vector<Rectangle>{{0, 0, 512, 768}, {512, 0, 512, 256}, {512, 256, 512, 512}}));
  EXPECT_TRUE(treeRectangles(std::nullopt, screen).empty());
  EXPECT_EQ(nodeRectangle(t, screen, NodeRef{-1, {D::R, D::R}, {}}), (Rectangle{512, 256, 512, 512}));
  EXPECT_EQ(nodeRectangle(t, screen, NodeRef{-1, {D::R}, {}}), (Rectangle{512, 0, 512, 768}));
  EXPECT_EQ(nodeRectangle(t, screen, noRef()), screen);
  EXPECT_EQ(nodeRectangle(t, screen, NodeRef{-1, {D::L, D::L}, {}}), (Rectangle{0, 0, 1, 1}));
  EXPECT_EQ(nodeRectangle(std::nullopt, screen, noRef()), (Rectangle{0, 0, 1, 1}));
}

TEST(BspRectangles, BorderPieces) {
  EXPECT_EQ(borderRectangles({10, 20, 300, 200}, 2),
            (std::vector<Rectangle>{{10, 20, 300, 2}, {10, 20, 2, 200}, {10, 218, 300, 2}, {308, 20, 2, 200}}));
  EXPECT_EQ(borderRectangles({0, 0, 1, 1}, 2),
            (std::vector<Rectangle>{{0, 0, 1, 2}, {0, 0, 2, 1}, {0, -1, 1, 2}, {-1, 0, 2, 1}}));
  EXPECT_TRUE(borderRectangles({10, 20, 300, 200}, 0).empty());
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
  EXPECT_EQ(two.value.getOldRects, (WindowRects{{7, {0, 0, 500, 700}}, {8, {500, 0, 501, 700}}}));

  struct Case { NodeRef focused, selected; bool changed; std::optional<Rectangle> focusBorder, selectBorder; };
  const Rectangle right{500, 0, 501, 700};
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
  EXPECT_EQ(S(balancedShape(5)), "H(H(0,0),H(0,H(0,0)))");
  const Rectangle hd{0, 0, 1920, 1080};
  for (const std::string t : {"V(4,H(7,9))", "H(V1/5(4,7),9)", "V(H(4,7),9)"})
    EXPECT_EQ(S(rebalanceHere(hd, rootZipper(T(t))).current), "V(4,H(7,9))") << t;
  EXPECT_EQ(S(rebalanceHere(hd, at("V(1,H(2,3))", {D::L})).current), "1");
  // Ties and degenerate rectangles flip the split.
  EXPECT_EQ(chooseOrientation(Split{Axis::Horizontal, q(1, 2)}, {0, 0, 100, 100}).axis, Axis::Vertical);
  EXPECT_EQ(chooseOrientation(Split{Axis::Vertical, q(1, 2)}, {0, 0, 100, 100}).axis, Axis::Horizontal);
  EXPECT_EQ(chooseOrientation(Split{Axis::Vertical, q(1, 2)}, {0, 0, 0, 100}).axis, Axis::Horizontal);
  EXPECT_EQ(chooseOrientation(Split{Axis::Vertical, q(1, 2)}, {0, 0, 0, 0}).axis, Axis::Horizontal);
  EXPECT_EQ(chooseOrientation(Split{Axis::Vertical, q(1, 3)}, hd), (Split{Axis::Vertical, q(1, 3)}));
}

// ---- directional resizing ----------------------------------------------------

TEST(BspResize, Directional) {
  using K = ResizeDirectional;
  const Ratio s = q(1, 20);
  struct Case { std::string tree; Path focus; K m; std::string after; };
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
    EXPECT_EQ(out.getFocusedNode, b.getFocusedNode);
  }
  BinarySpacePartition noTree({{1, Rectangle{0, 0, 5, 5}}}, NodeRef{0, {D::L}, {}}, noRef(), std::nullopt);
  EXPECT_EQ(resizeDirectional(noTree, ExpandTowards(D::R)), emptyBSP());

  auto b = focusedAt("V(0,1)", {D::L});
  for (int i = 0; i < 8; ++i) b = resizeDirectional(b, ExpandTowards(D::R));
  EXPECT_EQ(S(b.getTree), "V9/10(0,1)");
  b = resizeDirectional(b, ExpandTowards(D::R));
  EXPECT_EQ(S(b.getTree), "V9/10(0,1)");
  for (int i = 0; i < 20; ++i) b = resizeDirectional(b, ExpandTowards(D::L));
  EXPECT_EQ(S(b.getTree), "V1/10(0,1)");
}

// ---- resizing by geometry ----------------------------------------------------

TEST(BspResize, ByGeometry) {
  const WindowRects old{{1, {0, 0, 400, 300}}, {2, {400, 0, 400, 300}}};
  auto left = BinarySpacePartition(old, NodeRef{0, {D::L}, {}}, noRef(), T("V(0,1)"));
  auto right = BinarySpacePartition(old, NodeRef{1, {D::R}, {}}, noRef(), T("V(0,1)"));
  struct Case { BinarySpacePartition b; Window focus; Rectangle wanted; std::pair<int, int> pointer; std::string after; };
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
  EXPECT_EQ(S(resizeToGeometryWith(grid, {0, 0, 500, 450}, stk(1), {}, {390, 290})->getTree), "V5/8(H3/4(0,1),2)");

  EXPECT_FALSE(resizeToGeometryWith(left, {0, 0, 500, 300}, std::nullopt, {}, {1, 1}));
  EXPECT_FALSE(resizeToGeometryWith(left, {0, 0, 500, 300}, stk(1), {1}, {1, 1}));
  BinarySpacePartition noTree(old, NodeRef{0, {D::L}, {}}, noRef(), std::nullopt);
  EXPECT_EQ(*resizeToGeometryWith(noTree, {0, 0, 500, 300}, stk(1), {}, {1, 1}), emptyBSP());
  EXPECT_EQ(geometryFactor(500, 0), std::nullopt);
  EXPECT_EQ(geometryFactor(500, 400), q(5, 4));
  EXPECT_EQ(resizeDirections({400, 300}, {400, 300}, {0, 0}), std::vector<D>{});
  EXPECT_EQ(resizeDirections({400, 300}, {401, 301}, {200, 151}), (std::vector<D>{D::L, D::D}));
}

// ---- restructuring -----------------------------------------------------------

TEST(BspRestructure, Edits) {
  const Rectangle hd{0, 0, 1920, 1080};
  const BinarySpacePartition withRects({{1, {0, 0, 5, 5}}}, noRef(), noRef(), std::nullopt);
  struct Case { std::string tree; Path focus; SomeMessage m; std::string after; };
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
    b.getSelectedNode = NodeRef{0, {D::R}, {4}};
    auto out = firstMatchingEdit(b, c.m, hd);
    ASSERT_TRUE(out) << c.tree;
    EXPECT_EQ(S(out->getTree), c.after) << c.tree;
    EXPECT_EQ(out->getFocusedNode, (NodeRef{-1, c.focus, {}}));
    EXPECT_EQ(out->getSelectedNode, (NodeRef{-1, {D::R}, {4}}));
  }
  for (const SomeMessage& m : {SomeMessage(Rotate{}), SomeMessage(Swap{}), SomeMessage(TreeBalance{}),
                               SomeMessage(SplitShiftDirectional{}), SomeMessage(TreeRotate{})})
    EXPECT_EQ(*firstMatchingEdit(withRects, m, hd), emptyBSP());
  EXPECT_FALSE(firstMatchingEdit(focusedAt("V(0,1)", {}), SomeMessage(Kestil::Core::LayoutMessages{}), hd));
  EXPECT_FALSE(firstMatchingEdit(focusedAt("V(0,1)", {}), SomeMessage(SelectMoveNode{SelectMoveNode::SelectFocusedNode}), hd));
  EXPECT_FALSE(isRestructuring(SomeMessage(SelectMoveNode{SelectMoveNode::SelectFocusedNode})));
  EXPECT_FALSE(isRestructuring(SomeMessage(FocusParent{})));
  EXPECT_FALSE(isRestructuring(Kestil::Layout::WindowArranger::setGeometry({0, 0, 1, 1})));
  EXPECT_TRUE(isRestructuring(SomeMessage(SelectMoveNode{SelectMoveNode::MoveSelectedNode})));
  EXPECT_TRUE(isRestructuring(SomeMessage(ExpandTowards(D::U))));
}

TEST(BspRestructure, MoveSelectedSubtree) {
  struct Case { Path selected, focused; std::string after; };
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
  BinarySpacePartition unselected({}, NodeRef{0, {D::L}, {}}, NodeRef{-1, {D::R}, {}}, T("V(0,H(1,2))"));
  EXPECT_EQ(moveSelectedSubtree(unselected), unselected);
}

TEST(BspRestructure, FocusParentAndSelection) {
  const Tree t = T("V(0,H(1,2))");
  NodeRef f{2, {D::R, D::R}, {9}};
  f = focusParentRef(f, t);
  EXPECT_EQ(f, (NodeRef{2, {D::R}, {9}}));
  f = focusParentRef(f, t);
  EXPECT_EQ(f, (NodeRef{2, {}, {9}}));
  f = focusParentRef(f, t);
  EXPECT_EQ(f, (NodeRef{-1, {}, {9}}));
  EXPECT_EQ(focusParentRef(NodeRef{1, {D::L}, {}}, std::nullopt), noRef());
  EXPECT_EQ(focusParentRef(NodeRef{1, {D::L, D::L}, {}}, t), noRef());

  const NodeRef focused{1, {D::R}, {5}};
  EXPECT_EQ(toggleSelectionRef(noRef(), focused), (NodeRef{1, {D::R}, {}}));
  EXPECT_EQ(toggleSelectionRef(NodeRef{1, {D::R}, {6}}, focused), noRef());
  EXPECT_EQ(toggleSelectionRef(NodeRef{1, {D::L}, {6}}, focused), (NodeRef{1, {D::R}, {}}));
}

TEST(BspRestructure, StackFollowsTheLeaves) {
  auto result = [](const std::string& t) { return std::optional(BinarySpacePartition({}, noRef(), noRef(), T(t))); };
  struct Case {
    WindowStack s; std::vector<Window> floats, minimised; std::optional<BinarySpacePartition> r; WindowStack after;
  };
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

// ---- text forms --------------------------------------------------------------

TEST(BspText, PrintedForms) {
  const std::string noRefText = "NodeRef {refLeaf = -1, refPath = [], refWins = []}";
  const std::string empty = "BinarySpacePartition {getOldRects = [], getFocusedNode = " + noRefText +
                            ", getSelectedNode = " + noRefText + ", getTree = Nothing}";
  std::string out;
  showsPrec(out, 0, noRef());
  EXPECT_EQ(out, noRefText);
  EXPECT_EQ(show(emptyBSP()), empty);
  EXPECT_EQ(show(emptyBSP(), 11), "(" + empty + ")");

  BinarySpacePartition two({{123, {0, 0, 640, 800}}, {456, {640, 0, 640, 800}}}, NodeRef{1, {D::R}, {}}, noRef(),
                           T("V(0,0)"));
  EXPECT_EQ(show(two),
            "BinarySpacePartition {getOldRects = [(123,Rectangle {rect_x = 0, rect_y = 0, rect_width = 640, "
            "rect_height = 800}),(456,Rectangle {rect_x = 640, rect_y = 0, rect_width = 640, rect_height = 800})], "
            "getFocusedNode = NodeRef {refLeaf = 1, refPath = [R], refWins = []}, getSelectedNode = NodeRef {refLeaf "
            "= -1, refPath = [], refWins = []}, getTree = Just (Node {value = Split {axis = Vertical, ratio = 1 % 2}, "
            "left = Leaf 0, right = Leaf 0})}");

  struct Case { Tree t; std::string text; };
  for (const auto& c : std::vector<Case>{
           {Leaf(-1), "Leaf (-1)"},
           {T("H2/3(0,V(1,2))"),
            "Node {value = Split {axis = Horizontal, ratio = 2 % 3}, left = Leaf 0, right = Node {value = Split {axis = "
            "Vertical, ratio = 1 % 2}, left = Leaf 1, right = Leaf 2}}"},
       }) {
    std::string s;
    showsPrec(s, 0, c.t);
    EXPECT_EQ(s, c.text);
  }
  std::string neg;
  showsPrec(neg, 0, Split{Axis::Vertical, q(-1, 2)});
  EXPECT_EQ(neg, "Split {axis = Vertical, ratio = (-1) % 2}");
  std::string big;
  showsPrec(big, 0, NodeRef{0, {D::U, D::L}, {18446744073709551615u}});
  EXPECT_EQ(big, "NodeRef {refLeaf = 0, refPath = [U,L], refWins = [18446744073709551615]}");
  EXPECT_EQ(emptyBSP().description(), "BSP");
  EXPECT_EQ(two.description(), "BSP");
}

TEST(BspText, RoundTrips) {
  std::vector<BinarySpacePartition> values{
      emptyBSP(),
      BinarySpacePartition({{18446744073709551615u, {-5, -2147483648, 4294967295u, 0}}}, NodeRef{9, {D::L, D::R}, {3, 4}},
                           NodeRef{-7, {}, {}}, T("V19/20(H1/10(-3,4),V(0,-9223372036854775807))")),
      BinarySpacePartition({}, noRef(), noRef(), Leaf(5)),
  };
  for (const auto& v : values)
    for (int prec : {0, 11}) {
      const std::string text = show(v, prec);
      auto rs = readBinarySpacePartition(prec, text);
      ASSERT_EQ(rs.size(), 1u) << text;
      EXPECT_EQ(rs[0].first, v);
      EXPECT_TRUE(rs[0].second.empty());
    }
}

TEST(BspText, ReaderAcceptsAndRejects) {
  const std::string leaf = "Leaf 0";
  auto layout = [](const std::string& tree, const std::string& focusedPath = "[]") {
    return "BinarySpacePartition {getOldRects = [], getFocusedNode = NodeRef {refLeaf = -1, refPath = " + focusedPath +
           ", refWins = []}, getSelectedNode = NodeRef {refLeaf = -1, refPath = [], refWins = []}, getTree = " + tree +
           "}";
  };
  const std::string node = "Node {value = Split {axis = Vertical, ratio = 1 % 2}, left = Leaf 0, right = Leaf 1}";
  struct Case { std::string text; std::optional<std::string> tree; };
  for (const auto& c : std::vector<Case>{
           {layout("Just (" + leaf + ")"), "0"},
           {layout("Just " + leaf), std::nullopt},
           {layout("Just " + node), "V(0,1)"},
           {layout("((Nothing))"), "none"},
           {layout("Just (Leaf -4)"), "-4"},
           {layout("Just (Leaf4)"), std::nullopt},
           {layout("Just (Node {value = Split {axis = (Horizontal), ratio = 2%4}, left = Leaf 0, right = Leaf 1})"),
            "H(0,1)"},
           {layout("Just (Node {value = Split {axis = Vertical, ratio = 1 % 2}, right = Leaf 1, left = Leaf 0})"),
            std::nullopt},
           {layout("Just (Node {value = Split {axis = Vertical, ratio = 1 % 2}, left = Leaf 0})"), std::nullopt},
           {layout("Just (Node {value = Split {axis = Vertical, ratio = 1 % 2,}, left = Leaf 0, right = Leaf 1})"),
            std::nullopt},
           {layout("Just (Node {value = Split {axis = Vertical, ratio = 1.5 % 2}, left = Leaf 0, right = Leaf 1})"),
            std::nullopt},
           // a zero denominator: no reading at all
           {layout("Just (Node {value = Split {axis = Vertical, ratio = 1 % 0}, left = Leaf 0, right = Leaf 1})"),
            std::nullopt},
           // shares outside (0, 1) are brought inside; others stay
           {layout("Just (Node {value = Split {axis = Vertical, ratio = 3 % 2}, left = Leaf 0, right = Leaf 1})"),
            "V9/10(0,1)"},
           {layout("Just (Node {value = Split {axis = Vertical, ratio = 0 % 1}, left = Leaf 0, right = Leaf 1})"),
            "V1/10(0,1)"},
           {layout("Just (Node {value = Split {axis = Vertical, ratio = (-1) % 3}, left = Leaf 0, right = Leaf 1})"),
            "V1/10(0,1)"},
           {layout("Just (Node {value = Split {axis = Vertical, ratio = 1 % 1}, left = Leaf 0, right = Leaf 1})"),
            "V9/10(0,1)"},
           {layout("Just (Node {value = Split {axis = Vertical, ratio = 19 % 20}, left = Leaf 0, right = Leaf 1})"),
            "V19/20(0,1)"},
           {layout("\n Just\t(  Leaf   0 )"), "0"},
           {layout("Nothing", "[L,(R)]"), "none"},
           {layout("Nothing", "[L,]"), std::nullopt},
           {layout("Nothing") + " ", std::nullopt},
           {"(" + layout("Nothing") + ")", "none"},
       }) {
    auto r = readWhole(c.text);
    ASSERT_EQ(r.has_value(), c.tree.has_value()) << c.text;
    if (r) {
      EXPECT_EQ(S(r->getTree), *c.tree) << c.text;
    }
  }
  // "=-" is one token: a minus right after a field's "=" is refused.
  EXPECT_FALSE(readWhole("BinarySpacePartition {getOldRects = [], getFocusedNode = NodeRef {refLeaf =-1, refPath = [], "
                         "refWins = []}, getSelectedNode = NodeRef {refLeaf = -1, refPath = [], refWins = []}, getTree "
                         "= Nothing}"));
  auto hex = readWhole("BinarySpacePartition {getOldRects = [(0x1F,Rectangle {rect_x = -1, rect_y = 0, rect_width = "
                       "1, rect_height = 1})], getFocusedNode = NodeRef {refLeaf = 0, refPath = [], refWins = [-1]}, "
                       "getSelectedNode = NodeRef {refLeaf = -1, refPath = [], refWins = []}, getTree = Nothing}");
  ASSERT_TRUE(hex);
  EXPECT_EQ(hex->getOldRects[0].first, 31u);
  EXPECT_EQ(hex->getFocusedNode.refWins, std::vector<Window>{18446744073709551615u});
}

// Windows opened one by one nest the tree one level each: such a tree is
// read back far deeper than the reader's limit on nested values, up to a
// depth of its own.
TEST(BspText, DeepTreesAreReadUpToTheirOwnLimit) {
  auto leftDeep = [](std::size_t n) {
    Tree t = Leaf(0);
    for (std::size_t k = 1; k < n; ++k) t = Node(Split{k % 2 ? Axis::Vertical : Axis::Horizontal, q(1, 2)}, t, Leaf(0));
    return t;
  };
  const BinarySpacePartition deep({}, NodeRef{0, Path(3999, D::L), {}}, noRef(), leftDeep(4000));
  const std::string text = show(deep);
  auto back = readWhole(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, deep);

  // Built as text: the printer would recurse as deep.
  auto nested = [](std::size_t depth, bool leftward, const std::string& around) {
    std::string s;
    const std::string split = "Node {value = Split {axis = Vertical, ratio = 1 % 2}, ";
    for (std::size_t k = 0; k < depth; ++k) s += leftward ? split + "left = " + around.substr(0, around.size() / 2)
                                                        : split + "left = Leaf 0, right = " + around.substr(0, around.size() / 2);
    s += "Leaf 1";
    for (std::size_t k = 0; k < depth; ++k) s += leftward ? around.substr(around.size() / 2) + ", right = Leaf 0}"
                                                        : around.substr(around.size() / 2) + "}";
    return s;
  };
  struct Case { std::size_t depth; bool leftward; std::string around; bool read; };
  for (const auto& c : std::vector<Case>{{maxTreeDepth - 1, true, "", true},
                                         {maxTreeDepth - 1, false, "()", true},
                                         {maxTreeDepth, true, "", false},
                                         {maxTreeDepth, false, "", false},
                                         {3000, true, "(())", true},
                                         {3000, true, "(", false}}) {
    const std::string tree = nested(c.depth, c.leftward, c.around);
    auto r = readWhole("BinarySpacePartition {getOldRects = [], getFocusedNode = NodeRef {refLeaf = -1, refPath = [], "
                       "refWins = []}, getSelectedNode = NodeRef {refLeaf = -1, refPath = [], refWins = []}, getTree "
                       "= Just (" + tree + ")}");
    ASSERT_EQ(r.has_value(), c.read) << c.depth << " " << c.leftward << " " << c.around;
    if (r) {
      EXPECT_EQ(countLeaves(*r->getTree), static_cast<std::int64_t>(c.depth) + 1);
    }
  }
}

TEST(BspMessages, IdentitiesAreDistinct) {
  const std::vector<Kestil::Core::TypeId> ids{
      TreeRotate::typeId, TreeBalance::typeId, ResizeDirectional::typeId, Rotate::typeId,
      Swap::typeId,       FocusParent::typeId, SelectMoveNode::typeId,   SplitShiftDirectional::typeId,
      BinarySpacePartition::typeId_};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i].module, "Kestil.Layout.BinarySpacePartition");
    for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
  }
  EXPECT_EQ(Kestil::Core::castMessage<Rotate>(SomeMessage(Swap{})), nullptr);
  EXPECT_EQ(ExpandTowards(D::L).step, q(1, 20));
}

}  // namespace

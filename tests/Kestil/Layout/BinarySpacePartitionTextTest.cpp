/*
 * Checks the text form in which a layout value is printed and read back. showsPrec appends to a
 * string and adds parentheses according to the precedence it is given, and show wraps it for a
 * whole value. readBinarySpacePartition returns each reading with the text left over, while
 * readWhole accepts a text only if nothing remains. Reading is wider than printing in some ways,
 * such as extra parentheses and free spacing, but strict about the order and number of fields. It
 * also brings split ratios into range, and deep trees have a limit of their own.
 */
#include "Kestil/Layout/BinarySpacePartitionFixture.hpp"

namespace {

using namespace Kestil::Layout::BinarySpacePartition;
using namespace Kestil::Layout::BinarySpacePartition::Fixture;

// ---- text forms --------------------------------------------------------------

TEST(BspText, PrintedForms) {
  const std::string noRefText = "NodeRef {refLeaf = -1, refPath = [], refWins = []}";
  const std::string empty = "BinarySpacePartition {getOldRects = [], getFocusedNode = " + noRefText +
                            ", getSelectedNode = " + noRefText + ", getTree = Nothing}";
  std::string out;
  // The text is appended, so each check needs a string that starts empty.
  showsPrec(out, 0, noRef());
  EXPECT_EQ(out, noRefText);
  EXPECT_EQ(show(emptyBSP()), empty);
  // Precedence 11 is that of an argument to a constructor, where a record has to stand in
  // parentheses.
  EXPECT_EQ(show(emptyBSP(), 11), "(" + empty + ")");

  BinarySpacePartition two({{123, {0, 0, 640, 800}}, {456, {640, 0, 640, 800}}}, NodeRef{1, {D::R}, {}}, noRef(),
                           T("V(0,0)"));
  // A negative number stands bare as a field value, as in refLeaf = -1. The tree needs parentheses
  // because it is an argument of Just.
  EXPECT_EQ(show(two),
            "BinarySpacePartition {getOldRects = [(123,Rectangle {rect_x = 0, rect_y = 0, rect_width = 640, "
            "rect_height = 800}),(456,Rectangle {rect_x = 640, rect_y = 0, rect_width = 640, rect_height = 800})], "
            "getFocusedNode = NodeRef {refLeaf = 1, refPath = [R], refWins = []}, getSelectedNode = NodeRef {refLeaf "
            "= -1, refPath = [], refWins = []}, getTree = Just (Node {value = Split {axis = Vertical, ratio = 1 % 2}, "
            "left = Leaf 0, right = Leaf 0})}");

  struct Case { Tree t; std::string text; };
  // As an argument of Leaf, -1 must be in parentheses, or it would read as a subtraction. Nested
  // nodes are field values and go without them.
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
  // The numerator is an operand of %, so its minus sign needs parentheses as well. The value is
  // printed as it is, with no range applied.
  showsPrec(neg, 0, Split{Axis::Vertical, q(-1, 2)});
  EXPECT_EQ(neg, "Split {axis = Vertical, ratio = (-1) % 2}");
  std::string big;
  // The largest 64-bit window number must come out unsigned and not as -1.
  showsPrec(big, 0, NodeRef{0, {D::U, D::L}, {18446744073709551615u}});
  EXPECT_EQ(big, "NodeRef {refLeaf = 0, refPath = [U,L], refWins = [18446744073709551615]}");
  EXPECT_EQ(emptyBSP().description(), "BSP");
  EXPECT_EQ(two.description(), "BSP");
}

TEST(BspText, RoundTrips) {
  // The values sit at the edges of their types: the largest window number, the lowest 32-bit
  // position, and a label close to the lowest 64-bit one. The ratio 19/20 lies above the resizing
  // bound of 9/10 but must survive. The leaf number 9 fits no leaf of the tree, which the reader
  // does not object to.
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
      // Exactly one reading may exist, and it must use up the whole text; a second one would make
      // the form ambiguous.
      ASSERT_EQ(rs.size(), 1u) << text;
      EXPECT_EQ(rs[0].first, v);
      EXPECT_TRUE(rs[0].second.empty());
    }
}

TEST(BspText, ReaderAcceptsAndRejects) {
  const std::string leaf = "Leaf 0";
  // Only the tree and the focus path vary, so a refusal can be traced to one of these two.
  auto layout = [](const std::string& tree, const std::string& focusedPath = "[]") {
    return "BinarySpacePartition {getOldRects = [], getFocusedNode = NodeRef {refLeaf = -1, refPath = " + focusedPath +
           ", refWins = []}, getSelectedNode = NodeRef {refLeaf = -1, refPath = [], refWins = []}, getTree = " + tree +
           "}";
  };
  const std::string node = "Node {value = Split {axis = Vertical, ratio = 1 % 2}, left = Leaf 0, right = Leaf 1}";
  // A missing tree text means that the reader must refuse, whereas "none" means that it accepts a
  // value whose tree is Nothing.
  struct Case { std::string text; std::optional<std::string> tree; };
  // Just Leaf 0 fails for want of parentheses, but a node in braces may follow Just directly. Leaf
  // -4 is read although the printer would write (-4), and Leaf4 is a single name. 2%4 is reduced
  // to 1/2 and so prints without a number. Fields must all be there, in order, with no comma at
  // the end. Space is free between tokens, but one left after the closing brace makes readWhole
  // refuse.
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
    // Stops here if acceptance differs from the table, so that neither optional is used below
    // while empty.
    ASSERT_EQ(r.has_value(), c.tree.has_value()) << c.text;
    if (r) {
      EXPECT_EQ(S(r->getTree), *c.tree) << c.text;
    }
  }
  // "=-" is one token: a minus right after a field's "=" is refused.
  EXPECT_FALSE(readWhole("BinarySpacePartition {getOldRects = [], getFocusedNode = NodeRef {refLeaf =-1, refPath = [], "
                         "refWins = []}, getSelectedNode = NodeRef {refLeaf = -1, refPath = [], refWins = []}, getTree "
                         "= Nothing}"));
  // Hexadecimal is accepted, with 0x1F read as 31, and a window number of -1 wraps to the largest
  // 64-bit value. The position -1 is allowed right after "= " because the space parts the two
  // tokens.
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
  // Gives n leaves, with each round putting the tree so far on the left of a new split. The axes
  // alternate as they do when windows are opened one by one.
  auto leftDeep = [](std::size_t n) {
    Tree t = Leaf(0);
    for (std::size_t k = 1; k < n; ++k) t = Node(Split{k % 2 ? Axis::Vertical : Axis::Horizontal, q(1, 2)}, t, Leaf(0));
    return t;
  };
  // 4000 leaves on the left make 3999 steps down to the deepest one, so the focus path is as long
  // as the tree is deep and has to be read back too.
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
  // The limit is tried from both sides: maxTreeDepth - 1 nested nodes are read, one more is
  // refused, whether they grow left or right. Parentheses do not use up the depth, as the "()" row
  // sits just at the edge. The text "(" has length 1, so its first half is empty and a stray
  // bracket follows each value, which must be refused and not skipped.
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
      // Each node adds one leaf to the innermost one, so depth nodes must give depth + 1. This
      // shows that nothing was dropped on the way, without comparing the trees.
      EXPECT_EQ(countLeaves(*r->getTree), static_cast<std::int64_t>(c.depth) + 1);
    }
  }
}

}  // namespace

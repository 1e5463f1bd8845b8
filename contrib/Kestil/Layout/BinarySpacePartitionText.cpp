// The split tree's text form, read back from a state file after a restart.
#include "Kestil/Layout/BinarySpacePartition.hpp"

namespace Kestil::Layout::BinarySpacePartition {

namespace TF = Kestil::TextForm;
using namespace detail;

// ==== text forms ====

constexpr auto axisForm = TextForm::enumForm<Axis>(std::array<std::string_view, 2>{"Horizontal", "Vertical"});
constexpr auto splitForm = TextForm::recordForm<Split>(
    "Split", TextForm::member("axis", &Split::axis, axisForm),
    TextForm::member("ratio", &Split::ratio, TextForm::form<Ratio>(TextForm::showRational, readShare)));
constexpr auto treeForm = TextForm::form<Tree>(
    [](std::string& out, int prec, const Tree& t) { showsPrec(out, prec, t); }, readTree);
constexpr auto nodeRefForm = TextForm::recordForm<NodeRef>(
    "NodeRef", TextForm::member("refLeaf", &NodeRef::refLeaf, TextForm::integerForm<std::int64_t>),
    TextForm::member("refPath", &NodeRef::refPath, Util::Types::direction2DListForm),
    TextForm::member("refWins", &NodeRef::refWins, LayoutModifier::windowsForm));

auto BinarySpacePartition::textForm() {
  namespace TF = TextForm;
  namespace LM = LayoutModifier;
  using B = BinarySpacePartition;
  return TF::recordForm<B>(
      "BinarySpacePartition",
      TF::member("getOldRects", &B::getOldRects, TF::listForm(TF::pairForm(LM::windowForm, LM::rectangleForm))),
      TF::member("getFocusedNode", &B::getFocusedNode, nodeRefForm),
      TF::member("getSelectedNode", &B::getSelectedNode, nodeRefForm),
      TF::member("getTree", &B::getTree, TF::maybeForm(treeForm)));
}

void showsPrec(std::string& out, int prec, Axis a) { axisForm.show(out, prec, a); }
void showsPrec(std::string& out, int prec, const Split& s) { splitForm.show(out, prec, s); }

void showsPrec(std::string& out, int prec, const Tree& t) {
  if (t.isLeaf()) {
    TF::ApplyShows(out, prec, "Leaf").arg(TF::showsOf(TF::integerForm<std::int64_t>), t.label()).end();
    return;
  }
  TF::RecordShows(out, prec, "Node")
      .field("value", TF::showsOf(splitForm), t.value())
      .field("left", TF::showsOf(treeForm), t.left())
      .field("right", TF::showsOf(treeForm), t.right())
      .end();
}

void showsPrec(std::string& out, int prec, const NodeRef& r) { nodeRefForm.show(out, prec, r); }
void showsPrec(std::string& out, int prec, const BinarySpacePartition& b) { b.showsPrec(out, prec); }

TF::Readings<Ratio> readShare(int prec, TF::Input in) {
  // A share outside (0, 1) would give a part more than the whole.
  static const Ratio lo = ratio(1, 10), hi = ratio(9, 10);
  TF::Readings<Ratio> out = TF::readRational(prec, in);
  for (auto& [q, rest] : out) q = q <= 0 ? lo : q >= 1 ? hi : q;
  return out;
}

TF::Readings<Split> readSplit(int prec, TF::Input in) { return splitForm.read(prec, in); }

namespace {
// A leaf's label at the start of in.
std::optional<std::pair<Tree, TF::Input>> readLeaf(int prec, TF::Input in) {
  auto r = TF::applyStart(prec, in, "Leaf");
  if (!r) return std::nullopt;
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
      if (!open.empty()) {
        if (auto p = TF::punct(in, '(')) {
          ++parens;
          in = *p;
          continue;
        }
      }
      const int q = open.empty() ? prec : 0;
      if ((done = readLeaf(q, in))) break;
      auto n = readNodeStart(q, in);
      if (!n || open.size() + 1 >= maxTreeDepth) return std::nullopt;
      open.push_back({n->first, std::nullopt, parens});
      parens = 0;
      in = n->second;
    }
    // Up through every node that this subtree completes.
    Tree t = done->first;
    in = done->second;
    while (true) {
      for (; parens > 0; --parens) {
        auto p = TF::punct(in, ')');
        if (!p) return std::nullopt;
        in = *p;
      }
      if (open.empty()) return std::pair{t, in};
      Open& o = open.back();
      if (!o.left) {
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

TF::Readings<BinarySpacePartition> readBinarySpacePartition(int prec, TF::Input in) {
  return BinarySpacePartition::readsPrec(prec, in);
}

}  // namespace Kestil::Layout::BinarySpacePartition

template class Kestil::Core::DeclaredLayout<Kestil::Layout::BinarySpacePartition::BinarySpacePartition>;

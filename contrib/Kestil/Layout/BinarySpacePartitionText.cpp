// The split tree's text form, read back from a state file after a restart.
#include "Kestil/Layout/BinarySpacePartition.hpp"

namespace Kestil::Layout::BinarySpacePartition {

namespace TF = Kestil::TextForm;
using namespace detail;

// ==== text forms ====

namespace {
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

}  // namespace Kestil::Layout::BinarySpacePartition

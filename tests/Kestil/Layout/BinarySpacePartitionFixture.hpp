// The split-tree tests' helpers: trees in a short form, zippers and layouts
// built from it, and whole readings.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

#include "Kestil/Layout/BinarySpacePartition.hpp"
#include "Kestil/Layout/WindowArranger.hpp"

namespace Kestil::Layout::BinarySpacePartition::Fixture {

using Kestil::Core::Rectangle;
using Kestil::Core::SomeMessage;
using Kestil::Core::WindowRects;
namespace TF = Kestil::TextForm;
using D = Direction2D;

// Canonical form makes equal ratios compare equal and print alike: q(2, 4) becomes 1/2, which S
// then leaves out. The denominator must not be zero.
inline Ratio q(long n, long d) {
  Ratio r(n, d);
  r.canonicalize();
  return r;
}

// Trees in a short form: a leaf is its label, a node is its axis letter,
// its ratio when not 1/2, and its children: "V(0,H2/3(1,2))".
class Short {
 public:
  explicit Short(const std::string& s) : s_(s) {}
  // One call per object, since parsing moves i_ to the end. Text left after a complete tree
  // throws, so "0)" is not taken for the leaf 0.
  Tree tree() {
    Tree t = parse();
    if (i_ != s_.size()) throw std::invalid_argument("trailing text in " + s_);
    return t;
  }

 private:
  // Takes an optional minus sign and the digits after it, leaving i_ on the first character
  // beyond. With no digits std::stol throws.
  long number() {
    std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    return std::stol(s_.substr(start, i_ - start));
  }
  // Recursive descent, one call per node. In "V(0,H2/3(1,2))" the V keeps 1/2 because "(" follows
  // at once, 0 becomes its left leaf, and the nested call reads H with 2/3 and the leaves 1 and 2.
  // Punctuation is stepped over by position, so the text must be well formed.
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
    // Both children advance i_, so they are parsed in separate statements; as arguments of one
    // call their order would be unspecified.
    Tree l = parse();
    ++i_;  // ','
    Tree rt = parse();
    ++i_;  // ')'
    return Node(Split{a, r}, l, rt);
  }
  std::string s_;
  std::size_t i_ = 0;
};

inline Tree T(const std::string& s) { return Short(s).tree(); }

// The inverse of T for ratios in lowest terms. A half is dropped, so "V1/2(0,1)" comes back as
// "V(0,1)".
inline std::string S(const Tree& t) {
  if (t.isLeaf()) return std::to_string(t.label());
  const Split v = t.value();
  std::string out = v.axis == Axis::Vertical ? "V" : "H";
  if (v.ratio != q(1, 2)) out += v.ratio.get_str();
  return out + "(" + S(t.left()) + "," + S(t.right()) + ")";
}

inline std::string S(const std::optional<Tree>& t) { return t ? S(*t) : "none"; }
// Prints the tree from zipperTree, without saying where the focus is.
inline std::string S(const std::optional<TreeZipper>& z) { return z ? S(zipperTree(*z)) : "none"; }

// The zipper at path p of tree t.
inline TreeZipper at(const std::string& t, const Path& p) {
  // A path that does not fit the tree throws here, so a mistyped test fails instead of
  // dereferencing an empty optional.
  auto z = followPath(p, rootZipper(T(t)));
  if (!z) throw std::invalid_argument("no such path");
  return *z;
}

// Unlike at, this does not follow p, so the path is stored in the reference as given.
inline BinarySpacePartition focusedAt(const std::string& t, const Path& p, std::int64_t leaf = 0) {
  return BinarySpacePartition({}, NodeRef{leaf, p, {}}, noRef(), T(t));
}

inline std::string show(const BinarySpacePartition& b, int prec = 0) {
  std::string out;
  b.showsPrec(out, prec);
  return out;
}

inline std::optional<BinarySpacePartition> readWhole(const std::string& text) {
  return TF::readWholeText(text, readBinarySpacePartition);
}

inline WindowStack stk(Window f, std::vector<Window> up = {}, std::vector<Window> down = {}) {
  return {f, std::move(up), std::move(down)};
}

}  // namespace Kestil::Layout::BinarySpacePartition::Fixture

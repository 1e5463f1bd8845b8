// A state file written by an earlier build, holding every shipped layout and
// modifier with non-trivial values, must still read back to those values
// and print again byte for byte: a change to a text form breaks restarts.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Kestil/Layout/BinarySpacePartition.hpp"
#include "Kestil/Layout/BorderResize.hpp"
#include "Kestil/Layout/LayoutModifier.hpp"
#include "Kestil/Layout/NoBorders.hpp"
#include "Kestil/Layout/Spacing.hpp"
#include "Kestil/Operations.hpp"
#include "support/Files.hpp"
#include "support/Records.hpp"

namespace {

namespace Core = Kestil::Core;
namespace Ops = Kestil::Operations;
namespace SS = Kestil::StackSet;
namespace Mod = Kestil::Layout::LayoutModifier;
namespace BSP = Kestil::Layout::BinarySpacePartition;
namespace BR = Kestil::Layout::BorderResize;
namespace NB = Kestil::Layout::NoBorders;
namespace Sp = Kestil::Layout::Spacing;
using Kestil::Util::Types::Direction2D;

using Stack = Mod::ModifiedLayout<
    NB::ConfigurableBorder, Mod::ModifiedLayout<Sp::Spacing, Mod::ModifiedLayout<BR::BorderResize, BSP::BinarySpacePartition>>>;

// Wraps from the inside out. The nesting must match the Stack alias, because held casts to exactly
// that type.
Stack stack(NB::ConfigurableBorder nb, Sp::Spacing sp, BR::BorderResize br, BSP::BinarySpacePartition b) {
  return Mod::modified(std::move(nb), Mod::modified(std::move(sp), Mod::modified(std::move(br), std::move(b))));
}

// Serves as the configured layout and as workspace 2, with values that differ from busyStack, so
// what workspace 1 holds after reading must have come from the file.
Stack plainStack() {
  return stack(NB::configurableBorder(NB::Ambiguity{}), Sp::spacingRaw(false, Sp::uniformBorder(0), false, Sp::uniformBorder(0), false),
               BR::borderResize(), BSP::emptyBSP());
}

// Every kind of field the forms have: booleans both ways, negative and
// beyond-64-bit integers, rectangles with negative positions, records in
// records, lists (empty too), a map, a nested policy, a tree with ratios.
Stack busyStack() {
  using A = NB::Ambiguity;
  // The policy is nested two deep: a Difference whose left side is an Intersection of these two
  // and whose right side is the default one.
  A never;
  never.kind = A::Never;
  A screen;
  screen.kind = A::Screen;
  NB::ConfigurableBorder nb = NB::configurableBorder(A::combine(
      NB::With::Difference, A::combine(NB::With::Intersection, never, screen), A{}));
  nb.alwaysHidden = {4194307, 4194309};
  // The largest unsigned 64-bit number, which a reader going through a signed type would not keep.
  nb.neverHidden = {18446744073709551615ull};
  nb.currentHidden = {};

  // Built from a string because its 30 digits fit no built-in integer type.
  const mpz_class huge("-123456789012345678901234567890");
  Sp::Spacing sp = Sp::spacingRaw(true, Sp::Border{1, -2, 30, huge}, false, Sp::uniformBorder(7), true);

  BR::BorderResize br = BR::borderResize(5);
  // The bars are 5 thick and lie inside the window's rectangle: the right one starts at -10 + 640
  // - 5 = 625, the bottom one at 20 + 480 - 5 = 495.
  br.brWrsLastTime[4194307] = {
      Core::Rectangle{-10, 20, 640, 480},
      {BR::BorderInfo{8388609, {625, 20, 5, 480}, BR::BorderType::RightSideBorder},
       BR::BorderInfo{8388610, {-10, 20, 5, 480}, BR::BorderType::LeftSideBorder},
       BR::BorderInfo{8388611, {-10, 20, 640, 5}, BR::BorderType::TopSideBorder},
       BR::BorderInfo{8388612, {-10, 495, 640, 5}, BR::BorderType::BottomSideBorder}}};
  br.brWrsLastTime[4194309] = {Core::Rectangle{0, 0, 1, 1}, {}};

  using BSP::Axis;
  // Both ratios are written in lowest terms, since GMP does not reduce a fraction built from two
  // numbers and its comparison expects reduced ones.
  const BSP::Tree tree = BSP::Node(BSP::Split{Axis::Vertical, mpq_class(2, 3)}, BSP::Leaf(0),
                                   BSP::Node(BSP::Split{Axis::Horizontal, mpq_class(7, 20)}, BSP::Leaf(1), BSP::Leaf(2)));
  BSP::BinarySpacePartition b({{4194307, {0, 0, 853, 1080}}, {4194309, {853, -1, 1067, 378}}},
                              BSP::NodeRef{1, {Direction2D::R, Direction2D::L}, {8388620, 8388621}},
                              BSP::NodeRef{-1, {Direction2D::U}, {}}, tree);
  return stack(std::move(nb), std::move(sp), std::move(br), std::move(b));
}

// These values mirror the stored file, so a change to one needs the same change in the other. The
// busy layout is on the current workspace and the plain one on a hidden workspace without windows.
Core::XState sampleState() {
  auto ws = [](std::string tag, Stack l, std::optional<SS::Stack<Core::Window>> st) {
    return Core::WindowWorkspace{std::move(tag), Core::Layout::box(std::move(l)), std::move(st)};
  };
  Core::WindowStackSet s{{ws("1", busyStack(), SS::Stack<Core::Window>{4194307, {}, {4194309}}), Core::ScreenId{0},
                          Core::ScreenDetail{{0, 0, 1920, 1080}}},
                         {},
                         {ws("2", plainStack(), std::nullopt)},
                         {}};
  return Core::XState{s, {}, {}, std::nullopt, {}, 0};
}

Core::XConfig<Core::Layout> config() {
  auto c = Kestil::Test::configWith(Core::Layout::box(plainStack()), {"1", "2"});
  c.focusFollowsPointer = c.clickFocusesOnly = true;
  return c;
}

// The macro must expand to a string literal, as the path is formed by joining adjacent literals.
std::string storedFile() { return Kestil::Test::readFile(KESTIL_SOURCE_DIR "/tests/data/layouts.state"); }

// Casting to a reference throws on another layout type. The result points into the layout passed
// in, which has to outlive it.
const Stack& held(const Core::Layout& l) { return dynamic_cast<const Stack&>(*l.value()); }

TEST(LayoutStateFile, AnEarlierBuildsFileReadsBackEqualAndPrintsTheSame) {
  const std::string file = storedFile();
  ASSERT_FALSE(file.empty());

  const auto parsed = Ops::parseStateFile(file);
  ASSERT_TRUE(parsed.has_value());
  const Core::XState restored = Ops::fromStateFile(*parsed, config());
  const Core::XState want = sampleState();
  const Stack& got1 = held(restored.stackSet->current.workspace.layout);
  const Stack& want1 = held(want.stackSet->current.workspace.layout);
  // Compared layer by layer, so a failure names the modifier or tree that differs.
  EXPECT_TRUE(got1.modifier() == want1.modifier());
  EXPECT_TRUE(got1.inner().modifier() == want1.inner().modifier());
  EXPECT_TRUE(got1.inner().inner().modifier() == want1.inner().inner().modifier());
  EXPECT_TRUE(got1.inner().inner().inner() == want1.inner().inner().inner());
  ASSERT_EQ(restored.stackSet->hidden.size(), 1u);
  const Stack& got2 = held(restored.stackSet->hidden[0].layout);
  EXPECT_TRUE(got2.inner().modifier() == plainStack().inner().modifier());
  EXPECT_TRUE(got2.inner().inner().inner() == BSP::emptyBSP());

  std::string again;
  // Printing what was read checks reader and printer together. Printing the sample built in code,
  // further down, checks the printer without the reader.
  Ops::showsPrec(again, 0, Ops::toStateFile(restored));
  EXPECT_EQ(again, file);
  std::string fresh;
  Ops::showsPrec(fresh, 0, Ops::toStateFile(want));
  EXPECT_EQ(fresh, file);
}

}  // namespace

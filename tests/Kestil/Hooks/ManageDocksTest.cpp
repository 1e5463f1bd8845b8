/*
 * Checks the strut arithmetic and the layout modifier built on it, through tables of cases and
 * without a server. The pure functions come first: a list of property values becomes struts, two
 * ranges are tested for overlap, and a rectangle is cut by the struts that reach it. The modifier
 * follows, driven by messages that change its set of sides, and its text form is written and read
 * back. A loop after a table runs its rows and attaches the row's text or values to a failure, so
 * a new case is normally just a new row.
 */
#include "Kestil/Hooks/ManageDocks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/Text.hpp"

namespace {

using namespace Kestil::Hooks::ManageDocks;
using Kestil::Core::Rectangle;
using D = Kestil::Util::Types::Direction2D;
using Kestil::Util::Types::show;
using Kestil::Test::show;

// The two ends of the 64-bit range mark a band without limits: whatever finite range it is
// compared with starts inside lo..hi and so overlaps it.
constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();

TEST(StrutsFromPartialTest, Table) {
  struct Case {
    std::vector<std::int64_t> values;
    std::vector<Strut> expected;
  };
  // The input has to hold exactly twelve values: four widths in the order L R U D, then a start
  // and an end for each side in that same order. Side i, counted from 0, has its width at i and
  // its band at 4 + 2i and 5 + 2i. In the first row D is i = 3, so width 30 goes with 100 and 899
  // from positions 10 and 11. A list of another length gives no struts.
  const Case cases[] = {
      // bottom only; the other bands are ignored with their zero widths
      {{0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 100, 899}, {{D::D, 30, 100, 899}}},
      // every side, kept in the order L R U D
      {{1, 2, 3, 4, 10, 11, 20, 21, 30, 31, 40, 41},
       {{D::L, 1, 10, 11}, {D::R, 2, 20, 21}, {D::U, 3, 30, 31}, {D::D, 4, 40, 41}}},
      // a negative width is not 0 and stays
      {{-5, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}, {{D::L, -5, 0, 9}}},
      // _NET_WM_STRUT widened to its whole edges
      {{0, 0, 24, 0, lo, hi, lo, hi, lo, hi, lo, hi}, {{D::U, 24, lo, hi}}},
      // all widths 0: an empty list, not no list
      {std::vector<std::int64_t>(12, 0), {}},
      {std::vector<std::int64_t>(11, 7), {}},
      {std::vector<std::int64_t>(13, 7), {}},
      {{}, {}},
      {{0, 0, 24, 0}, {}},  // four values are not the partial form
  };
  for (const auto& c : cases) EXPECT_EQ(strutsFromPartial(c.values), c.expected) << c.values.size() << " values";
}

TEST(RangesOverlapTest, Table) {
  struct Case {
    std::int64_t a, b, l, h;
    bool expected;
  };
  // The rows fit three tests of which one is enough: l lies in a..b, h lies in a..b, or a lies in
  // l..h. {2, 3, 0, 10} needs the third. {0, 10, 20, 5} passes by the second, since 0 <= 5 <= 10,
  // while {0, 10, 20, 15} passes none of them.
  const Case cases[] = {
      {0, 10, 5, 20, true},    // l inside
      {5, 20, 0, 10, true},    // h inside
      {0, 10, 2, 3, true},     // nested
      {2, 3, 0, 10, true},     // enclosing
      {0, 10, 10, 20, true},   // ends meet: inclusive
      {10, 20, 0, 10, true},
      {0, 9, 10, 20, false},
      {11, 20, 0, 10, false},
      {0, 10, lo, hi, true},   // a whole-edge band
      {0, 10, 20, 5, true},    // a reversed band: its end inside still counts
      {0, 10, 20, 15, false},  // reversed and wholly outside
  };
  for (const auto& c : cases)
    EXPECT_EQ(rangesOverlap(c.a, c.b, c.l, c.h), c.expected) << c.a << ".." << c.b << " vs " << c.l << ".." << c.h;
}

TEST(ShrinkByStrutsTest, Table) {
  // Two heads of 1920 columns side by side: the left one covers x 0..1919 and the right one
  // 1920..3839.
  const Corners wide = toCorners({0, 0, 3840, 1080});
  const Corners square = toCorners({0, 0, 1000, 1000});
  struct Case {
    const char* what;
    Corners screen;
    // The order counts: the last strut is applied first, and the one before it is tested against
    // the rectangle already cut. With L 100 on rows 0..99 ahead of U 150, the top strut moves the
    // rows to 150 and below, where the left band no longer meets them. Listed the other way round,
    // the left strut cuts first and both take effect.
    std::vector<Strut> struts;
    // A cut never gives a negative size. With the screen starting at x 500, a left strut of 100
    // puts the left edge at 600, while the right edge of the 200 wide rectangle stays where it
    // was; the width becomes 0 and x keeps the 600.
    Rectangle in, expected;
  };
  // Thickness is counted from the screen's edge. A top strut of 30 turns y 0, height 1080 into y
  // 30, height 1050, but a rectangle that starts at y 100 is already clear of it. A strut as thick
  // as to pass the rectangle's far side is skipped, as with 200 against a rectangle that ends at
  // 150.
  const Case cases[] = {
      {"top strut on the right half leaves the left head", wide, {{D::U, 30, 1920, 3839}},
       {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {"top strut on the right half cuts the right head", wide, {{D::U, 30, 1920, 3839}},
       {1920, 0, 1920, 1080}, {1920, 30, 1920, 1050}},
      {"a band ending at the rectangle's x0 applies", wide, {{D::U, 30, 0, 1920}},
       {1920, 0, 1920, 1080}, {1920, 30, 1920, 1050}},
      {"no struts", square, {}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"left strut wider than x1 leaves it", square, {{D::L, 200, 0, 999}}, {0, 0, 150, 100}, {0, 0, 150, 100}},
      {"right strut inside x0 leaves it", square, {{D::R, 900, 0, 999}}, {200, 0, 100, 100}, {200, 0, 100, 100}},
      {"left strut", square, {{D::L, 100, 0, 999}}, {0, 0, 1000, 1000}, {100, 0, 900, 1000}},
      {"right strut", square, {{D::R, 100, 0, 999}}, {0, 0, 1000, 1000}, {0, 0, 900, 1000}},
      {"bottom strut", square, {{D::D, 50, 0, 999}}, {0, 0, 1000, 1000}, {0, 0, 1000, 950}},
      {"the wider of two top struts wins, first order", square, {{D::U, 20, 0, 999}, {D::U, 40, 0, 999}},
       {0, 0, 1000, 1000}, {0, 40, 1000, 960}},
      {"the wider of two top struts wins, other order", square, {{D::U, 40, 0, 999}, {D::U, 20, 0, 999}},
       {0, 0, 1000, 1000}, {0, 40, 1000, 960}},
      {"the last strut goes first: the top one moves the rows past the left band", square,
       {{D::L, 100, 0, 99}, {D::U, 150, 0, 999}}, {0, 0, 1000, 1000}, {0, 150, 1000, 850}},
      {"the same struts the other way round", square, {{D::U, 150, 0, 999}, {D::L, 100, 0, 99}},
       {0, 0, 1000, 1000}, {100, 150, 900, 850}},
      {"a strut measured from the screen, not the rectangle", square, {{D::U, 30, 0, 999}},
       {0, 100, 1000, 900}, {0, 100, 1000, 900}},
      // A rectangle off the screen it is measured against (the fallback
      // screen): the top edge passes the bottom one, the size is 0.
      {"edges crossing give size 0", toCorners({500, 0, 1000, 1000}), {{D::L, 100, 0, 999}},
       {0, 0, 200, 100}, {600, 0, 0, 100}},
      {"crossing from the top", toCorners({0, 500, 1000, 500}), {{D::U, 100, 0, 999}},
       {0, 0, 100, 300}, {0, 600, 100, 0}},
      {"negative offsets stay", toCorners({-500, -300, 1000, 600}), {{D::L, 20, lo, hi}},
       {-500, -300, 1000, 600}, {-480, -300, 980, 600}},
  };
  // Comparing the shown text makes a failure print both rectangles in the same readable form.
  for (const auto& c : cases)
    EXPECT_EQ(show(shrinkByStruts(c.screen, c.struts, c.in)), show(c.expected)) << c.what;
}

TEST(CornersTest, WideRectanglesKeepTheirSize) {
  // The right edge lies near 2147483647 + 4294967295 = 6442450942, beyond what 32 bits hold, so
  // the corners need wider numbers than the rectangle's own fields.
  const Rectangle r{std::numeric_limits<std::int32_t>::max(), 0, std::numeric_limits<std::uint32_t>::max(), 1};
  EXPECT_EQ(fromCorners(toCorners(r)), r);
}

// Walks the set in its own order, U D R L, so equal sets give equal text however they were written
// down.
std::string sidesText(const Sides& s) { return show(std::vector<D>(s.begin(), s.end())); }

TEST(AvoidStrutsTest, MessagesChangeTheSides) {
  using Kestil::Core::SomeMessage;
  using Kestil::Core::LayoutMessages;
  const Sides all{D::U, D::D, D::R, D::L};
  struct Case {
    const char* what;
    Sides before;
    SomeMessage message;
    std::optional<Sides> after;  // none: no change reported
  };
  // ToggleStruts asks only whether some side is on: {U} becomes empty, not the other three, and
  // just an empty set becomes all four. SetStruts takes the sides to add, then the sides to
  // remove, and adding wins: {L, R} with {D} and {L} ends as {D, R}.
  const Case cases[] = {
      {"toggle all off", all, SomeMessage(ToggleStruts{}), Sides{}},
      {"toggle all on", {}, SomeMessage(ToggleStruts{}), all},
      {"toggle from some sides empties", {D::U}, SomeMessage(ToggleStruts{}), Sides{}},
      {"toggle a side off", {D::U, D::D}, SomeMessage(ToggleStrutSide(D::U)), Sides{D::D}},
      {"toggle a side on", {}, SomeMessage(ToggleStrutSide(D::U)), Sides{D::U}},
      {"set: a side in both lists is in", {}, SomeMessage(SetStruts{{D::U}, {D::U}}), Sides{D::U}},
      {"set: add and remove", {D::L, D::R}, SomeMessage(SetStruts{{D::D}, {D::L}}), Sides{D::D, D::R}},
      {"set: no change is no change", {D::L}, SomeMessage(SetStruts{{D::L}, {D::R}}), std::nullopt},
      {"update docks: equal, but a change", all, SomeMessage(UpdateDocks{}), all},
      {"hide", all, SomeMessage(LayoutMessages{LayoutMessages::Hide}), std::nullopt},
      {"release", all, SomeMessage(LayoutMessages{LayoutMessages::ReleaseResources}), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto next = AvoidStruts(c.before).pureMess(c.message);
    // Stops the test on a mismatch, so that a value in next below means c.after can be read too.
    ASSERT_EQ(next.has_value(), c.after.has_value()) << c.what;
    if (next) {
      EXPECT_EQ(sidesText(next->sides()), sidesText(*c.after)) << c.what;
    }
  }
}

TEST(AvoidStrutsTest, TextForm) {
  namespace TF = Kestil::TextForm;
  struct Shown {
    Sides sides;
    int prec;
    const char* text;
  };
  // Precedence 11 is that of a function argument, where a constructor applied to something needs
  // parentheses; at 0 it stands bare.
  const Shown shown[] = {
      {allSides(), 0, "AvoidStruts (fromList [U,D,R,L])"},
      {allSides(), 11, "(AvoidStruts (fromList [U,D,R,L]))"},
      {{}, 0, "AvoidStruts (fromList [])"},
      {{D::L, D::U}, 0, "AvoidStruts (fromList [U,L])"},
  };
  for (const auto& c : shown) {
    std::string out;
    AvoidStruts(c.sides).showsPrec(out, c.prec);
    EXPECT_EQ(out, c.text);
  }
  struct Read {
    const char* text;
    std::optional<Sides> sides;
  };
  // Spaces, extra parentheses, free order and repeats are accepted, since the list becomes a set:
  // [L,U,L] reads as U and L. Missing parentheses around fromList, an unknown side, a missing
  // argument and left-over text are refused.
  const Read read[] = {
      {"AvoidStruts (fromList [U,D,R,L])", allSides()},
      {"AvoidStruts (fromList [L,U,L])", Sides{D::U, D::L}},
      {" ( (AvoidStruts ( fromList [ D ] )) )", Sides{D::D}},
      {"AvoidStruts (fromList [])", Sides{}},
      {"AvoidStruts fromList [U]", std::nullopt},
      {"AvoidStruts (fromList [X])", std::nullopt},
      {"AvoidStruts", std::nullopt},
      {"AvoidStruts (fromList [U]) x", std::nullopt},
  };
  for (const auto& c : read) {
    const auto v = TF::readWholeText(c.text, AvoidStruts::readsPrec);
    ASSERT_EQ(v.has_value(), c.sides.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(sidesText(v->sides()), sidesText(*c.sides)) << c.text;
    }
  }
  // At argument precedence only in parentheses.
  EXPECT_TRUE(AvoidStruts::readsPrec(11, "AvoidStruts (fromList [U])").empty());
}

}  // namespace

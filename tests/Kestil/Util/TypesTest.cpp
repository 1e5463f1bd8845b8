/*
 * Checks the four directions as an enumeration and as text. Their order and ordinals must agree,
 * since conversion, sorting and the full listing all rely on U, D, R, L being 0 to 3. The text
 * half prints single values and lists, then reads them back, with a failed read giving no result
 * rather than an exception.
 */
#include "Kestil/Util/Types.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "Kestil/Core.hpp"

namespace T = Kestil::Util::Types;
namespace TF = Kestil::TextForm;
using T::Direction2D;

namespace {

TEST(TypesTest, DirectionsAreOrderedByOrdinal) {
  using enum Direction2D;
  EXPECT_TRUE(U < D && D < R && R < L);
  EXPECT_EQ(std::max(R, L), L);
  EXPECT_EQ(std::min(D, U), U);
  // Inserted out of order on purpose, so the sequence read back comes from the comparison alone.
  const std::set<Direction2D> all{L, R, U, D};
  EXPECT_EQ(std::vector<Direction2D>(all.begin(), all.end()), (std::vector{U, D, R, L}));
  EXPECT_EQ(T::allDirection2D(), (std::vector{U, D, R, L}));
  for (Direction2D d : T::allDirection2D()) EXPECT_EQ(T::toEnumDirection2D(T::fromEnum(d)), d);
  EXPECT_EQ(T::fromEnum(L), 3);
}

TEST(TypesTest, AnOrdinalOutsideTheRangeFailsNamingIt) {
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {4, "toEnum{Direction2D}: tag (4) is outside of enumeration's range (0,3)"},
      {-1, "toEnum{Direction2D}: tag (-1) is outside of enumeration's range (0,3)"},
  };
  for (const auto& [n, text] : cases) {
    try {
      T::toEnumDirection2D(n);
      // Reached only when the conversion did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << n << " converted";
    } catch (const Kestil::Core::Failure& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
}

TEST(TypesTest, TextFormsPrintWithoutParentheses) {
  std::string out;
  T::direction2DForm.show(out, 11, Direction2D::R);
  EXPECT_EQ(out, "R");
  EXPECT_EQ(T::show(T::allDirection2D()), "[U,D,R,L]");
  EXPECT_EQ(T::show(std::vector<Direction2D>{}), "[]");
  EXPECT_EQ(T::show(std::vector{Direction2D::D, Direction2D::L}), "[D,L]");
}

// A name ends where an identifier would, so "R2", "L_" and "D'" are refused instead of yielding a
// letter and a remainder. Leading spaces are skipped, but those after the value stay in the rest.
TEST(TypesTest, ReadingTakesWholeNamesInAnyParentheses) {
  struct Case {
    std::string text;
    std::optional<Direction2D> value;
    std::string rest;
  };
  const std::vector<Case> cases{
      {"L", Direction2D::L, ""},
      {" ( (L) ) x", Direction2D::L, " x"},
      {"( (R) )", Direction2D::R, ""},
      {"U ", Direction2D::U, " "},
      {"Left", {}, ""}, {"l", {}, ""}, {"(L", {}, ""}, {"R2", {}, ""}, {"L_", {}, ""}, {"D'", {}, ""}, {"", {}, ""},
  };
  for (const auto& c : cases) {
    const auto rs = T::direction2DForm.read(11, c.text);
    if (!c.value) {
      EXPECT_TRUE(rs.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(rs.size(), 1u) << c.text;
    EXPECT_EQ(rs[0].first, *c.value) << c.text;
    EXPECT_EQ(rs[0].second, c.rest) << c.text;
  }
}

TEST(TypesTest, ListsReadBackWhatTheyPrint) {
  using enum Direction2D;
  const std::vector<std::pair<std::string, std::optional<std::vector<Direction2D>>>> cases{
      {"[ U , D ]", std::vector{U, D}},
      {"[]", std::vector<Direction2D>{}},
      {"([L])", std::vector{L}},
      {"[U,D,R,L]", std::vector{U, D, R, L}},
      {"[U,D,]", std::nullopt},
      {"[,U]", std::nullopt},
      {"[U D]", std::nullopt},
  };
  // The whole text must be used up. A failed read is nullopt, distinct from the empty list that
  // "[]" gives.
  for (const auto& [text, value] : cases)
    EXPECT_EQ(TF::readWholeText(text, TF::readsOf(T::direction2DListForm)), value) << text;
}

}  // namespace

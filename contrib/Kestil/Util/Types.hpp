// The four directions of the screen plane, in the order U, D, R, L, with
// their ordinals and their text form (one capital letter; lists "[U,D]").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Kestil/TextForm.hpp"

namespace Kestil::Util::Types {

// The enumerators' order is the ordering (U < D < R < L) and the ordinals.
enum class Direction2D : std::uint8_t { U, D, R, L };

int fromEnum(Direction2D d);
// 0 to 3; anything else fails with "toEnum{Direction2D}: tag (n) is outside
// of enumeration's range (0,3)".
Direction2D toEnumDirection2D(std::int64_t ordinal);
// U, D, R, L, converted from the ordinals one after the other.
std::vector<Direction2D> allDirection2D();

// The text form: the letter alone, never enclosed, read as a whole word
// inside any balanced parentheses; a list is "[" letters joined by "," "]".
inline constexpr auto direction2DForm =
    TextForm::enumForm<Direction2D>(std::array<std::string_view, 4>{"U", "D", "R", "L"});
inline constexpr auto direction2DListForm = TextForm::listForm(direction2DForm);
std::string show(Direction2D d);
std::string show(const std::vector<Direction2D>& ds);

}  // namespace Kestil::Util::Types

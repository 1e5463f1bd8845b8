// The four directions of the screen plane, in the order U, D, R, L, with
// their ordinals and their text form (one capital letter; lists "[U,D]").
#pragma once

#include <array>
#include <cstdint>
#include <string>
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

// The name alone, at any precedence.
void showsPrec(std::string& out, int prec, Direction2D d);
// "[" names joined by "," "]".
void showList(std::string& out, const std::vector<Direction2D>& ds);
std::string show(Direction2D d);
std::string show(const std::vector<Direction2D>& ds);

// The name as a whole word, inside any balanced parentheses.
TextForm::Readings<Direction2D> readDirection2D(int prec, TextForm::Input in);
TextForm::Readings<std::vector<Direction2D>> readDirection2DList(int prec, TextForm::Input in);

}  // namespace Kestil::Util::Types

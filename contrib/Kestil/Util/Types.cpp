/*
 * Converts directions to and from ordinals and text. Both conversions to and from numbers are
 * plain casts, so they depend on the enumerators staying numbered 0 to 3 without gaps.
 */
#include "Kestil/Util/Types.hpp"

#include "Kestil/Core.hpp"

namespace Kestil::Util::Types {

int fromEnum(Direction2D d) { return static_cast<int>(d); }

Direction2D toEnumDirection2D(std::int64_t ordinal) {
  // Tested at full width, before the cast to the 8-bit enum could turn 256 into 0.
  if (ordinal < 0 || ordinal > 3)
    throw Core::Failure("toEnum{Direction2D}: tag (" + std::to_string(ordinal) +
                        ") is outside of enumeration's range (0,3)");
  return static_cast<Direction2D>(ordinal);
}

std::vector<Direction2D> allDirection2D() {
  std::vector<Direction2D> all;
  for (int i = 0; i <= 3; ++i) all.push_back(toEnumDirection2D(i));
  return all;
}

std::string show(Direction2D d) {
  std::string out;
  direction2DForm.show(out, 0, d);
  return out;
}

std::string show(const std::vector<Direction2D>& ds) {
  std::string out;
  direction2DListForm.show(out, 0, ds);
  return out;
}

}  // namespace Kestil::Util::Types

#include "Kestil/Util/Types.hpp"

#include "Kestil/Core.hpp"

namespace Kestil::Util::Types {

namespace {
constexpr std::array<const char*, 4> names{"U", "D", "R", "L"};
}

int fromEnum(Direction2D d) { return static_cast<int>(d); }

Direction2D toEnumDirection2D(std::int64_t ordinal) {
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

void showsPrec(std::string& out, int, Direction2D d) { out += names[fromEnum(d)]; }

void showList(std::string& out, const std::vector<Direction2D>& ds) {
  TextForm::showList(out, ds, [](std::string& o, int p, Direction2D d) { showsPrec(o, p, d); });
}

std::string show(Direction2D d) {
  std::string out;
  showsPrec(out, 0, d);
  return out;
}

std::string show(const std::vector<Direction2D>& ds) {
  std::string out;
  showList(out, ds);
  return out;
}

TextForm::Readings<Direction2D> readDirection2D(int prec, TextForm::Input in) {
  return TextForm::enclosable(prec, in, [](int, TextForm::Input in) {
    TextForm::Readings<Direction2D> out;
    for (int i = 0; i < 4; ++i)
      if (auto rest = TextForm::ident(in, names[i])) out.push_back({static_cast<Direction2D>(i), *rest});
    return out;
  });
}

TextForm::Readings<std::vector<Direction2D>> readDirection2DList(int prec, TextForm::Input in) {
  return TextForm::readList(prec, in, readDirection2D);
}

}  // namespace Kestil::Util::Types

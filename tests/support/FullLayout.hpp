// A layout for tests that need one but not its arrangement: the focused
// window over the whole rectangle, by the layout defaults.
#pragma once

#include "Kestil/Core.hpp"

namespace Kestil::Test {

class Full : public Core::LayoutClass {
 public:
  void showsPrec(std::string& out, int) const override { out += "Full"; }
  Core::TypeId typeId() const override { return {"Kestil.Test", "Full"}; }
  Core::LayoutPtr handleMessage(Core::X&, const Core::SomeMessage&) const override { return nullptr; }
  std::string description() const override { return "Full"; }
  static TextForm::Readings<Full> readsPrec(int, TextForm::Input in) {
    if (auto rest = TextForm::ident(in, "Full")) return {{Full(), *rest}};
    return {};
  }
};

}  // namespace Kestil::Test

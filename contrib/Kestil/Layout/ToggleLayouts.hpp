// The message that asks a layout to switch to the layout of a given
// description; no layout here acts on it, every modifier passes it on.
#pragma once

#include <string>

#include "Kestil/Core.hpp"

namespace Kestil::Layout::ToggleLayouts {

struct ToggleLayout {
  struct Toggle {
    std::string description;
    bool operator==(const Toggle&) const = default;
  };
  Toggle value;
  static constexpr Core::TypeId typeId{"Kestil.Layout.ToggleLayouts", "ToggleLayout"};
  bool operator==(const ToggleLayout&) const = default;
};

Core::SomeMessage toggle(std::string description);

}  // namespace Kestil::Layout::ToggleLayouts

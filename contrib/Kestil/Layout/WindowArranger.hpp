// The message that asks a layout to give a window a rectangle; the layout
// that handles it decides what becomes of the request.
#pragma once

#include "Kestil/Core.hpp"

namespace Kestil::Layout::WindowArranger {

struct WindowArrangerMsg {
  struct SetGeometry {
    Core::Rectangle rect;
    bool operator==(const SetGeometry&) const = default;
  };
  SetGeometry value;
  static constexpr Core::TypeId typeId{"Kestil.Layout.WindowArranger", "WindowArrangerMsg"};
  bool operator==(const WindowArrangerMsg&) const = default;
};

Core::SomeMessage setGeometry(const Core::Rectangle& r);
// The rectangle of a SetGeometry message; absent for any other message.
std::optional<Core::Rectangle> castSetGeometry(const Core::SomeMessage& m);

}  // namespace Kestil::Layout::WindowArranger

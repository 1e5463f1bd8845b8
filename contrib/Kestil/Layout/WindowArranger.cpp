/*
 * Packs a rectangle into a message for layouts and, on the receiving side, unpacks it after a type
 * check in castSetGeometry.
 */
#include "Kestil/Layout/WindowArranger.hpp"

namespace Kestil::Layout::WindowArranger {

Core::SomeMessage setGeometry(const Core::Rectangle& r) {
  return Core::SomeMessage(WindowArrangerMsg{WindowArrangerMsg::SetGeometry{r}});
}

std::optional<Core::Rectangle> castSetGeometry(const Core::SomeMessage& m) {
  if (auto w = Core::castMessage<WindowArrangerMsg>(m)) return w->value.rect;
  return std::nullopt;
}

}  // namespace Kestil::Layout::WindowArranger

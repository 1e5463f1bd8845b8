/*
 * Wraps a description in a ToggleLayout message, moving the string instead of copying it.
 */
#include "Kestil/Layout/ToggleLayouts.hpp"

#include <utility>

namespace Kestil::Layout::ToggleLayouts {

Core::SomeMessage toggle(std::string description) {
  return Core::SomeMessage(ToggleLayout{ToggleLayout::Toggle{std::move(description)}});
}

}  // namespace Kestil::Layout::ToggleLayouts

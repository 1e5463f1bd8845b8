// Merging key-action maps.
#pragma once

#include "Kestil/Core.hpp"

namespace Kestil::Util::NamedActions {

// Every combo of either map; where both bind one, the first map's action.
Core::KeyActionMap union_(const Core::KeyActionMap& first, const Core::KeyActionMap& second);

}  // namespace Kestil::Util::NamedActions

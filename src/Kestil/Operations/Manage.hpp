// Adopting and releasing windows, and focus by the pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::Window;
using Core::X;

void manage(X& x, Window w);
void unmanage(X& x, Window w);
// Focus by pointer activity.
void focus(X& x, Window w);

}  // namespace Kestil::Operations

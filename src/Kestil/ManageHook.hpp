// Window queries and manage-hook results that manage rules build on.
#pragma once

#include <optional>
#include <string>

#include "Kestil/Core.hpp"

namespace Kestil::ManageHook {

using namespace Kestil::Core;

// The 8-bit property of that name of the queried window, one character per
// byte; the empty text when it has none.
Query<std::string> stringProperty(const std::string& name);

// The same read: absent when the window lacks an 8-bit property of that name.
std::optional<std::string> getStringProperty(X& x, Display* d, Window w, const std::string& name);

// Shows the window at once and leaves it out of the window set.
WindowSetTransform doIgnore(X& x, Window w);

}  // namespace Kestil::ManageHook

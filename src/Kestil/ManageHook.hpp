// Window queries and manage-hook results that manage rules build on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::ManageHook {

using Core::Atom;
using Core::Display;
using Core::Query;
using Core::Window;
using Core::WindowSetTransform;
using Core::X;

// The 8-bit property of that name of the queried window, one character per
// byte; the empty text when it has none.
Query<std::string> stringProperty(const std::string& name);

// The same read: absent when the window lacks an 8-bit property of that name.
std::optional<std::string> getStringProperty(X& x, Display* d, Window w, const std::string& name);

// The 32-bit property a of w, every item as Xlib hands it (a C long);
// absent when the read fails, w lacks it or its format is not 32.
std::optional<std::vector<long>> getLongProperty(Display* d, Window w, Atom a);

// The same read through the record: no wait where it knows the property.
std::optional<std::vector<long>> getLongProperty(X& x, Window w, Atom a);

// WM_CLASS as (resource name, class); both empty when it cannot be read.
std::pair<std::string, std::string> getClassHint(Display* d, Window w);
// The same, answered by the record where it knows WM_CLASS.
std::pair<std::string, std::string> getClassHint(X& x, Window w);

// Shows the window at once and leaves it out of the window set.
WindowSetTransform doIgnore(X& x, Window w);

}  // namespace Kestil::ManageHook

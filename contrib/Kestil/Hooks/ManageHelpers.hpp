// Ready-made manage hooks (focus, sink, float over the whole screen) and
// the query whether a 32-bit property of a window lists an atom.
#pragma once

#include <string>

#include "Kestil/Core.hpp"

namespace Kestil::Hooks::ManageHelpers {

using Core::Window;
using Core::WindowSetTransform;

// The whole rectangle of the window's screen.
const StackSet::RationalRect& fullscreenRect();

// Manage hooks: they look only at the window's id and send nothing.
WindowSetTransform doFocus(Core::X& x, Window w);
WindowSetTransform doSink(Core::X& x, Window w);
WindowSetTransform doFullFloat(Core::X& x, Window w);

// Whether property p of the window is a 32-bit list holding the atom named
// v. Both names are interned (v first); anything unreadable is false.
Core::Query<bool> isInProperty(const std::string& p, const std::string& v);
bool isInProperty(Core::X& x, Window w, const std::string& p, const std::string& v);
bool isFullscreen(Core::X& x, Window w);
bool isMinimized(Core::X& x, Window w);

}  // namespace Kestil::Hooks::ManageHelpers

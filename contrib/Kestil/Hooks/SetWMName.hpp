// Tells other clients which window manager runs: a check window of ours
// carries the name, and the root and the check window both name it.
#pragma once

#include <string>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Hooks::SetWMName {

using Core::Window;
using Core::X;

// The check window the root names, when that window still names itself;
// otherwise a new one (1x1, override-redirect, off screen, mapped, lowered).
Window getSupportWindow(X& x);

// Names the check window, points root and check window at it and puts
// _NET_SUPPORTING_WM_CHECK and _NET_WM_NAME in front of _NET_SUPPORTED.
void setWMName(X& x, const std::string& name);

// Replaces root _NET_SUPPORTED (atom supported) with front followed by what
// it held, each value once, at its first place. A missing property, or
// one not of format 32, counts as empty.
void prependSupported(X& x, Core::Atom supported, const std::vector<Core::Atom>& front);

}  // namespace Kestil::Hooks::SetWMName

// Configuration wrappers that work around the habits of particular client
// toolkits.
#pragma once

#include "Kestil/Core.hpp"

namespace Kestil::Util::Hacks {

// Java AWT reparents nothing of its own only when told the manager does not
// either: after the wrapped start-up action, _JAVA_AWT_WM_NONREPARENTING=1
// goes into the manager's environment, so children started later inherit it
// (those the start-up action itself starts do not). Only startupAction changes.
template <class L>
Core::XConfig<L> javaHack(Core::XConfig<L> c);

// The step javaHack adds; fails as "putenv: " and the system's description.
void setNonReparenting();

template <class L>
Core::XConfig<L> javaHack(Core::XConfig<L> c) {
  c.startupAction = [inner = c.startupAction](Core::X& x) {
    if (inner) inner(x);
    setNonReparenting();
  };
  return c;
}

}  // namespace Kestil::Util::Hacks

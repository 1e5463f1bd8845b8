/*
 * Reads the persistent urgent-window list from the extensible state and returns it by value.
 */
#include "Kestil/Hooks/UrgencyHook.hpp"

namespace Kestil::Hooks::UrgencyHook {

std::vector<Core::Window> readUrgents(Core::X& x) {
  return Util::ExtensibleState::gets<Urgents>(x, [](const Urgents& u) { return u.fromUrgents; });
}

}  // namespace Kestil::Hooks::UrgencyHook

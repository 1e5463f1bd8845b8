#include "Kestil/Core/Extension.hpp"

namespace Kestil::Core {

std::set<std::string> parkingWorkspaces(const XState& s) {
  const auto it = s.extensionStates->find(std::string(ParkingWorkspaces::typeId.name));
  if (it == s.extensionStates->end()) return {};
  const auto* live = std::get_if<std::shared_ptr<const ExtensionValue>>(&it->second);
  const auto* v = live && *live ? dynamic_cast<const StateExtension<ParkingWorkspaces>*>(live->get()) : nullptr;
  return v ? v->value.tags : std::set<std::string>{};
}

}  // namespace Kestil::Core

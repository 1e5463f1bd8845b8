/*
 * Reads the marked tags from an extension state entry that holds either saved text or a live
 * value, without changing the state.
 */
#include "Kestil/Core/Extension.hpp"

namespace Kestil::Core {

std::set<std::string> parkingWorkspaces(const XState& s) {
  const auto it = s.extensionStates->find(std::string(ParkingWorkspaces::typeId.name));
  if (it == s.extensionStates->end()) return {};
  if (const auto* text = std::get_if<std::string>(&it->second)) {
    auto read = TextForm::readWholeText(*text, ParkingWorkspaces::readsPrec);
    return read ? read->tags : std::set<std::string>{};
  }
  const auto& live = std::get<std::shared_ptr<const ExtensionValue>>(it->second);
  // A null pointer or another type under this name gives the empty set.
  const auto* v = live ? dynamic_cast<const PersistentExtension<ParkingWorkspaces>*>(live.get()) : nullptr;
  return v ? v->value.tags : std::set<std::string>{};
}

}  // namespace Kestil::Core

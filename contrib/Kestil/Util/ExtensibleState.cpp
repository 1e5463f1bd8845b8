/*
 * Stores an extension's live value under its key, replacing any value or saved text already there.
 */
#include "Kestil/Util/ExtensibleState.hpp"

namespace Kestil::Util::ExtensibleState::detail {

void store(Core::XState& s, const std::string& key, std::shared_ptr<const Core::ExtensionValue> v) {
  s.extensionStates.mut().insert_or_assign(key, Core::ExtensionEntry(std::move(v)));
}

}  // namespace Kestil::Util::ExtensibleState::detail

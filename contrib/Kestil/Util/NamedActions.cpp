#include "Kestil/Util/NamedActions.hpp"

namespace Kestil::Util::NamedActions {

Core::KeyActionMap union_(const Core::KeyActionMap& first, const Core::KeyActionMap& second) {
  Core::KeyActionMap out = first;
  // Both in key order: each insert lands at its hint, so this stays linear.
  for (const auto& entry : second) out.insert(out.end(), entry);
  return out;
}

}  // namespace Kestil::Util::NamedActions

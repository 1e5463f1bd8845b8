/*
 * Builds the passive grabs for the root window from the configuration's key and button maps and
 * hands each list over in one piece, so a changed keyboard mapping needs only another call.
 */
#include "Kestil/Main/Grabs.hpp"

#include "Kestil/Operations/Keyboard.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::Main {

using namespace Kestil::Core;

namespace Ops = Kestil::Operations;

void grabKeyBindings(X& x) {
  std::vector<std::pair<KeyMask, KeySym>> keys;
  for (const auto& [key, action] : *x.conf().keyActionMap) keys.push_back(key);
  std::vector<Requests::PassiveGrab> grabs;
  for (const auto& [mask, code] : Ops::mkGrabs(x, keys)) grabs.push_back({unsigned(code), unsigned(mask)});
  Requests::setKeyGrabs(x, x.conf().rootWindow, grabs);
}

void grabButtonBindings(X& x) {
  const auto extras = Ops::lockCombinations(x);
  std::vector<Requests::PassiveGrab> grabs;
  // The lock combinations are joined to the bound modifiers here; for keys mkGrabs does the same.
  for (const auto& [key, action] : *x.conf().buttonActionMap)
    for (KeyMask extra : extras) grabs.push_back({unsigned(key.second), unsigned(key.first | extra)});
  Requests::setButtonGrabs(x, x.conf().rootWindow, grabs);
}

}  // namespace Kestil::Main

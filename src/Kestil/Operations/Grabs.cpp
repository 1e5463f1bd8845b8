/*
 * Turns bound modifier and symbol pairs into key code grabs by indexing the keyboard's codes by
 * symbol and looking each binding up. The Num Lock mask is taken from the state, so it has to be
 * set beforehand.
 */
#include "Kestil/Operations/Grabs.hpp"

#include <X11/Xlib.h>

#include <unordered_map>

namespace Kestil::Operations {

std::vector<std::pair<KeyMask, std::uint8_t>> mkGrabs(X& x, const std::vector<std::pair<KeyMask, KeySym>>& keys) {
  Display* d = x.conf().displayHandle;
  int lo = 0, hi = 0;
  XDisplayKeycodes(d, &lo, &hi);
  const unsigned first = unsigned(lo) & 0xff, last = unsigned(hi) & 0xff;
  // Symbol to the key codes whose first symbol it is, highest code first.
  std::unordered_map<KeySym, std::vector<std::uint8_t>> codes;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The decrement inside the test visits last down to first and stops without wrapping, even when
  // first is 0.
  for (unsigned kc = last + 1; kc-- > first;) {
    const KeySym s = XKeycodeToKeysym(d, static_cast<KeyCode>(kc), 0);
    if (s != NoSymbol) codes[s].push_back(static_cast<std::uint8_t>(kc));
  }
#pragma GCC diagnostic pop
  const KeyMask numLock = x.state().numLockMask;
  // With a Num Lock mask of 0 the four entries collapse to two distinct masks, each emitted twice.
  const KeyMask extra[] = {0, numLock, LockMask, numLock | LockMask};
  std::vector<std::pair<KeyMask, std::uint8_t>> out;
  for (const auto& [mask, sym] : keys) {
    auto it = codes.find(sym);
    if (it == codes.end()) continue;
    for (std::uint8_t kc : it->second)
      for (KeyMask e : extra) out.emplace_back(mask | e, kc);
  }
  return out;
}

}  // namespace Kestil::Operations

/*
 * Works out which key codes to grab for the bindings and which modifier bits to ignore when
 * matching them. The Num Lock mask cached in the state feeds both the stripping and the grabs, so
 * it must be cached before either and again after the modifier mapping changes, with the grabs
 * then rebuilt.
 */
#include "Kestil/Operations/Keyboard.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <unordered_map>

namespace Kestil::Operations {

// Bindings name the unshifted symbol: index 0 of the core keymap, whatever Xkb thinks of it.
KeySym keysymAt0(Display* d, unsigned keycode) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return XKeycodeToKeysym(d, static_cast<KeyCode>(keycode), 0);
#pragma GCC diagnostic pop
}

void cacheNumlockMask(X& x) {
  Display* d = x.conf().displayHandle;
  XModifierKeymap* map = XGetModifierMapping(d);
  KeyMask mask = 0;
  if (map) {
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < map->max_keypermod; ++i) {
        // The map is eight rows of max_keypermod codes, one row per modifier, with 0 for an unused
        // slot. Num Lock in row 4 gives 1 << 4, which is 16.
        const KeyCode k = map->modifiermap[m * map->max_keypermod + i];
        if (k != 0 && keysymAt0(d, k) == XK_Num_Lock) mask |= KeyMask{1} << m;
      }
    XFreeModifiermap(map);
  }
  // Stored even when no key was found, so a stale mask does not survive.
  x.state().numLockMask = mask;
}

// With Num Lock at 16 and Lock at 2, a state of 19 becomes 1.
KeyMask stripLockModifiers(X& x, KeyMask mask) { return mask & ~(x.state().numLockMask | LockMask); }

std::array<KeyMask, 4> lockCombinations(X& x) {
  const KeyMask numLock = x.state().numLockMask;
  return {0, numLock, LockMask, numLock | LockMask};
}

std::vector<std::pair<KeyMask, std::uint8_t>> mkGrabs(X& x, const std::vector<std::pair<KeyMask, KeySym>>& keys) {
  Display* d = x.conf().displayHandle;
  int lo = 0, hi = 0;
  XDisplayKeycodes(d, &lo, &hi);
  const unsigned first = unsigned(lo) & 0xff, last = unsigned(hi) & 0xff;
  // Symbol to the key codes whose first symbol it is, highest code first.
  std::unordered_map<KeySym, std::vector<std::uint8_t>> codes;
  for (unsigned kc = last + 1; kc-- > first;) {
    const KeySym s = keysymAt0(d, kc);
    if (s != NoSymbol) codes[s].push_back(static_cast<std::uint8_t>(kc));
  }
  const std::array<KeyMask, 4> extra = lockCombinations(x);
  std::vector<std::pair<KeyMask, std::uint8_t>> out;
  for (const auto& [mask, sym] : keys) {
    auto it = codes.find(sym);
    // A symbol that is on no key's first position yields no grabs.
    if (it == codes.end()) continue;
    for (std::uint8_t kc : it->second)
      for (KeyMask e : extra) out.emplace_back(mask | e, kc);
  }
  return out;
}

}  // namespace Kestil::Operations

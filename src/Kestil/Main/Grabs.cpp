#include "Kestil/Main/Grabs.hpp"
#include "Kestil/Main.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::Main {

using namespace Kestil::Core;

namespace Ops = Kestil::Operations;

// Bindings name the unshifted symbol: index 0 of the core keymap, whatever Xkb thinks of it.
KeySym keysymAt0(Display* d, unsigned keycode) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return XKeycodeToKeysym(d, static_cast<KeyCode>(keycode), 0);
#pragma GCC diagnostic pop
}

KeyMask stripLockModifiers(X& x, KeyMask mask) { return mask & ~(x.state().numLockMask | LockMask); }

void cacheNumlockMask(X& x) {
  Display* d = x.conf().displayHandle;
  XModifierKeymap* map = XGetModifierMapping(d);
  KeyMask mask = 0;
  if (map) {
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < map->max_keypermod; ++i) {
        const KeyCode k = map->modifiermap[m * map->max_keypermod + i];
        if (k != 0 && keysymAt0(d, k) == XK_Num_Lock) mask |= KeyMask{1} << m;
      }
    XFreeModifiermap(map);
  }
  x.state().numLockMask = mask;
}

void grabKeyBindings(X& x) {
  std::vector<std::pair<KeyMask, KeySym>> keys;
  for (const auto& [key, action] : *x.conf().keyActionMap) keys.push_back(key);
  std::vector<Requests::PassiveGrab> grabs;
  for (const auto& [mask, code] : Ops::mkGrabs(x, keys)) grabs.push_back({unsigned(code), unsigned(mask)});
  Requests::setKeyGrabs(x, x.conf().rootWindow, grabs);
}

void grabButtonBindings(X& x) {
  const KeyMask numLock = x.state().numLockMask;
  const KeyMask extras[] = {0, numLock, LockMask, numLock | LockMask};
  std::vector<Requests::PassiveGrab> grabs;
  for (const auto& [key, action] : *x.conf().buttonActionMap)
    for (KeyMask extra : extras) grabs.push_back({unsigned(key.second), unsigned(key.first | extra)});
  Requests::setButtonGrabs(x, x.conf().rootWindow, grabs);
}

}  // namespace Kestil::Main

/*
 * Takes the whole keyboard for one key chord and runs what that chord is bound to in a separate
 * table. The action made by submap calls waitForKeyPress, which grabs keyboard and pointer, reads
 * presses until one counts, releases both grabs and hands back the pair used for the lookup.
 */
#include "Kestil/Actions/Submap.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Kestil/Operations/Keyboard.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::Actions::Submap {

namespace {

const char* grabStatusName(int status) {
  switch (status) {
    case AlreadyGrabbed: return "AlreadyGrabbed";
    case GrabInvalidTime: return "GrabInvalidTime";
    case GrabNotViewable: return "GrabNotViewable";
    case GrabFrozen: return "GrabFrozen";
    default: return "unknown status";
  }
}

}  // namespace

std::pair<Core::KeyMask, Core::KeySym> waitForKeyPress(Core::X& x) {
  Display* d = x.conf().displayHandle;
  const ::Window root = x.conf().rootWindow;
  const int keyboard = Requests::grabKeyboard(x, root);
  if (keyboard != GrabSuccess) {
    // Waiting now would hold the whole manager until some key reached us.
    Requests::ungrabPointer(x);
    XSync(d, False);
    std::fprintf(stderr, "waitForKeyPress: cannot grab the keyboard (%s); the submap is skipped\n",
                 grabStatusName(keyboard));
    return {0, 0};
  }
  Requests::grabPointer(x, root, ButtonPressMask, None);
  Core::KeyMask state = 0;
  Core::KeySym sym = 0;
  XEvent e;
  for (;;) {
    XMaskEvent(d, KeyPressMask | ButtonPressMask, &e);
    if (e.type != KeyPress) break;  // a button press ends the wait with (0, 0)
    const Core::KeySym s = Operations::keysymAt0(d, e.xkey.keycode);
    // Pressing Shift on the way to Shift+a arrives first as its own key press; it is skipped, and
    // the press of a then carries Shift in its state.
    if (IsModifierKey(s)) continue;
    state = e.xkey.state;
    sym = s;
    break;
  }
  Requests::ungrabPointer(x);
  Requests::ungrabKeyboard(x);
  // The server handles both releases before the bound action starts.
  XSync(d, False);
  // Control with Caps Lock on arrives as 4 + 2 = 6 and leaves as 4, so the table matches whatever
  // the locks are.
  const Core::KeyMask clean = Operations::stripLockModifiers(x, state) & 0xFF;
  return {clean, sym};
}

Core::Action<void> submap(Core::KeyActionMap table) {
  // Copies of the action share this one constant table.
  return [table = std::make_shared<const Core::KeyActionMap>(std::move(table))](Core::X& x) {
    const auto key = waitForKeyPress(x);
    if (auto it = table->find(key); it != table->end()) it->second(x);
  };
}

}  // namespace Kestil::Actions::Submap

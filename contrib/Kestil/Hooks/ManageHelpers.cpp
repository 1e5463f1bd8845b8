/*
 * Builds the window-set changes that manage hooks return, and asks whether a window property lists
 * an atom. The do functions only capture the window id; the change happens when the returned
 * function is applied to a stack set. Both state queries go through the four-argument
 * isInProperty, which reads the property anew on each call.
 */
#include "Kestil/Hooks/ManageHelpers.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Kestil/ManageHook.hpp"

namespace Kestil::Hooks::ManageHelpers {

const StackSet::RationalRect& fullscreenRect() {
  static const StackSet::RationalRect r{0, 0, 1, 1};
  return r;
}

WindowSetTransform doFocus(Core::X&, Window w) {
  return [w](Core::WindowStackSet s) { return StackSet::focusWindow(w, std::move(s)); };
}

WindowSetTransform doSink(Core::X&, Window w) {
  return [w](Core::WindowStackSet s) {
    s.floating.erase(w);
    return s;
  };
}

WindowSetTransform doFullFloat(Core::X&, Window w) {
  return [w](Core::WindowStackSet s) {
    // A window that floats already has its rectangle replaced.
    s.floating.insert_or_assign(w, fullscreenRect());
    return s;
  };
}

bool isInProperty(Core::X& x, Window w, const std::string& p, const std::string& v) {
  const Core::Atom value = Core::getAtom(x, v);
  const Core::Atom prop = Core::getAtom(x, p);
  const auto items = Kestil::ManageHook::getLongProperty(x, w, prop);
  // The items come widened with their sign; an atom is 32 bits.
  return items && std::any_of(items->begin(), items->end(), [value](long v) {
           return static_cast<std::uint32_t>(v) == static_cast<std::uint32_t>(value);
         });
}

Core::Query<bool> isInProperty(const std::string& p, const std::string& v) {
  // The strings are captured by value because the query can outlive the arguments.
  return [p, v](Core::X& x, Window w) { return isInProperty(x, w, p, v); };
}

bool isFullscreen(Core::X& x, Window w) {
  return isInProperty(x, w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN");
}

bool isMinimized(Core::X& x, Window w) { return isInProperty(x, w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"); }

}  // namespace Kestil::Hooks::ManageHelpers

#include "Kestil/Hooks/ManageHelpers.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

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
    s.floating.insert_or_assign(w, fullscreenRect());
    return s;
  };
}

bool isInProperty(Core::X& x, Window w, const std::string& p, const std::string& v) {
  const Core::Atom value = Core::getAtom(x, v);
  const Core::Atom prop = Core::getAtom(x, p);
  ::Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.conf().displayHandle, w, prop, 0, 0xFFFFFFFF, False, AnyPropertyType, &type,
                         &format, &items, &after, &data) != Success)
    return false;
  bool found = false;
  // Xlib hands 32-bit items over as longs.
  if (format == 32 && data) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    found = std::find(longs, longs + items, static_cast<unsigned long>(value)) != longs + items;
  }
  if (data) XFree(data);
  return found;
}

Core::Query<bool> isInProperty(const std::string& p, const std::string& v) {
  return [p, v](Core::X& x, Window w) { return isInProperty(x, w, p, v); };
}

bool isFullscreen(Core::X& x, Window w) {
  return isInProperty(x, w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN");
}

bool isMinimized(Core::X& x, Window w) { return isInProperty(x, w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"); }

}  // namespace Kestil::Hooks::ManageHelpers

#include "Kestil/ManageHook.hpp"

#include <X11/Xlib.h>

#include "Kestil/Operations.hpp"

namespace Kestil::ManageHook {

Query<std::string> stringProperty(const std::string& name) {
  return [name](X& x, Window w) {
    return getStringProperty(x, x.conf().displayHandle, w, name).value_or(std::string());
  };
}

std::optional<std::string> getStringProperty(X& x, Display* d, Window w, const std::string& name) {
  const Atom a = getAtom(x, name);
  ::Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, a, 0, 0xFFFFFFFF, False, AnyPropertyType, &type, &format, &items,
                         &after, &data) != Success)
    return std::nullopt;
  std::optional<std::string> text;
  if (format == 8) text.emplace(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);
  return text;
}

WindowSetTransform doIgnore(X& x, Window w) {
  Operations::reveal(x, w);
  return [w](WindowStackSet s) {
    s = StackSet::delete_(w, std::move(s));
    s.floating.erase(w);
    return s;
  };
}

}  // namespace Kestil::ManageHook

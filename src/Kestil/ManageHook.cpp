#include "Kestil/ManageHook.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

std::optional<std::vector<long>> getLongProperty(Display* d, Window w, Atom a) {
  ::Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, a, 0, 0xFFFFFFFF, False, AnyPropertyType, &type, &format, &items,
                         &after, &data) != Success)
    return std::nullopt;
  std::optional<std::vector<long>> list;
  if (format == 32) {
    const long* p = reinterpret_cast<const long*>(data);
    list.emplace(p, p + items);
  }
  if (data) XFree(data);
  return list;
}

void setLongProperty(Display* d, Window w, Atom property, Atom type, const std::vector<long>& items) {
  XChangeProperty(d, w, property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

void setByteProperty(Display* d, Window w, Atom property, Atom type, std::string_view bytes) {
  XChangeProperty(d, w, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

std::pair<std::string, std::string> getClassHint(Display* d, Window w) {
  XClassHint hint{nullptr, nullptr};
  std::pair<std::string, std::string> names;
  if (!XGetClassHint(d, w, &hint)) return names;
  if (hint.res_name) names.first = hint.res_name;
  if (hint.res_class) names.second = hint.res_class;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return names;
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

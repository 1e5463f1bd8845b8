/*
 * Reads window properties as text, numbers or class names, and supplies the rule result that
 * leaves a window unmanaged. Reads that take only a display ask the server through Xlib, while
 * most of those given the X context go through the Requests record. A property that is absent or
 * has another format comes back as an absent or empty value, so a rule can compare it without a
 * check first.
 */
#include "Kestil/ManageHook.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::ManageHook {

using namespace Kestil::Core;

Query<std::string> stringProperty(const std::string& name) {
  return [name](X& x, Window w) {
    return getStringProperty(x, x.conf().displayHandle, w, name).value_or(std::string());
  };
}

namespace {

// The whole of one property of a window, of any type, freed with the object.
struct WholeProperty {
  bool read = false;
  int format = 0;
  unsigned long items = 0;
  unsigned char* data = nullptr;
  WholeProperty(Display* d, Window w, Atom a) {
    ::Atom type = 0;
    unsigned long after = 0;
    read = XGetWindowProperty(d, w, a, 0, 0xFFFFFFFF, False, AnyPropertyType, &type, &format, &items, &after,
                              &data) == Success;
  }
  // A copy would free the same data twice.
  WholeProperty(const WholeProperty&) = delete;
  WholeProperty& operator=(const WholeProperty&) = delete;
  ~WholeProperty() {
    if (data) XFree(data);
  }
};

}  // namespace

std::optional<std::string> getStringProperty(X& x, Display* d, Window w, const std::string& name) {
  const WholeProperty p(d, w, getAtom(x, name));
  if (!p.read) return std::nullopt;
  std::optional<std::string> text;
  // A property the window lacks still reads with success, but with format 0, so it yields no text;
  // an 8-bit one without bytes yields an empty text.
  if (p.format == 8) text.emplace(reinterpret_cast<const char*>(p.data), p.items);
  return text;
}

std::optional<std::vector<long>> getLongProperty(Display* d, Window w, Atom a) {
  const WholeProperty p(d, w, a);
  if (!p.read) return std::nullopt;
  std::optional<std::vector<long>> list;
  if (p.format == 32) {
    const long* items = reinterpret_cast<const long*>(p.data);
    list.emplace(items, items + p.items);
  }
  return list;
}

std::optional<std::vector<long>> getLongProperty(X& x, Window w, Atom a) {
  auto p = Requests::readProperty(x, w, a);
  if (!p || p->type == 0 || p->format != 32) return std::nullopt;
  return std::move(p->items);
}

std::pair<std::string, std::string> getClassHint(X& x, Window w) {
  const auto p = Requests::readProperty(x, w, XA_WM_CLASS);
  std::pair<std::string, std::string> names;
  if (!p || p->type != XA_STRING || p->format != 8) return names;
  // Two texts, each ended by a NUL; a missing second one is empty.
  const std::string_view all(p->bytes);
  const std::size_t end = all.find('\0');
  // For the bytes "xterm", NUL, "XTerm", NUL, end is 5: the first name is "xterm" and the search
  // in the rest stops at the second NUL, giving "XTerm".
  names.first = all.substr(0, end);
  if (end != std::string_view::npos) {
    const std::string_view rest = all.substr(end + 1);
    names.second = rest.substr(0, rest.find('\0'));
  }
  return names;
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

// The transform runs after manage has inserted the window, so it takes back both the insertion and
// a floating entry made for it.
WindowSetTransform doIgnore(X& x, Window w) {
  Operations::reveal(x, w);
  return [w](WindowStackSet s) {
    s = StackSet::delete_(w, std::move(s));
    s.floating.erase(w);
    return s;
  };
}

}  // namespace Kestil::ManageHook

#include "Kestil/Util/NamedWindows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Kestil::Util::NamedWindows {

std::string show(const NW& w) { return w.name; }

std::string fromWide(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (wchar_t wc : s) {
    auto c = static_cast<char32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    TextForm::appendUtf8(out, c);
  }
  return out;
}

namespace {

// Converts a filled property record; its data is released whatever happens.
std::optional<std::vector<std::wstring>> convert(Core::Display* d, XTextProperty& prop) {
  wchar_t** list = nullptr;
  int count = 0;
  const int status = XwcTextPropertyToTextList(d, &prop, &list, &count);
  std::optional<std::vector<std::wstring>> texts;
  if (status >= 0) {
    texts.emplace();
    for (int i = 0; i < count && list; ++i) texts->emplace_back(list[i] ? list[i] : L"");
  }
  if (list) XwcFreeStringList(list);
  if (prop.value) XFree(prop.value);
  return texts;
}

}  // namespace

std::optional<std::vector<std::wstring>> getTextPropertyTexts(Core::Display* d, Window w, Core::Atom a) {
  XTextProperty prop{};
  if (!XGetTextProperty(d, w, &prop, a)) return std::nullopt;
  return convert(d, prop);
}

NW getName(Core::X& x, Window w) {
  Core::Display* d = x.conf().displayHandle;
  XTextProperty prop{};
  bool read = XGetTextProperty(d, w, &prop, Core::getAtom(x, "_NET_WM_NAME")) != 0;
  // WM_NAME only when the EWMH name is missing, not when it fails to convert.
  if (!read) read = XGetTextProperty(d, w, &prop, XA_WM_NAME) != 0;
  if (read) {
    if (auto texts = convert(d, prop)) return NW{texts->empty() ? std::string() : fromWide(texts->front()), w};
  }
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return NW{{}, w};
  NW r{hint.res_name ? hint.res_name : "", w};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return r;
}

}  // namespace Kestil::Util::NamedWindows

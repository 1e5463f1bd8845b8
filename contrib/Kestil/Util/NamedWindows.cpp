#include "Kestil/Util/NamedWindows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Kestil/ManageHook.hpp"
#include "Kestil/Requests.hpp"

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

// Converts a filled property record whose data stays the caller's.
std::optional<std::vector<std::wstring>> convertBorrowed(Core::Display* d, XTextProperty& prop) {
  wchar_t** list = nullptr;
  int count = 0;
  const int status = XwcTextPropertyToTextList(d, &prop, &list, &count);
  std::optional<std::vector<std::wstring>> texts;
  if (status >= 0) {
    texts.emplace();
    for (int i = 0; i < count && list; ++i) texts->emplace_back(list[i] ? list[i] : L"");
  }
  if (list) XwcFreeStringList(list);
  return texts;
}

// Converts a filled property record; its data is released whatever happens.
std::optional<std::vector<std::wstring>> convert(Core::Display* d, XTextProperty& prop) {
  auto texts = convertBorrowed(d, prop);
  if (prop.value) XFree(prop.value);
  return texts;
}

// Property a of w as XGetTextProperty reads it, converted: absent when w
// lacks it. Bytes come from the record where it knows them.
std::optional<std::optional<std::vector<std::wstring>>> recordedTexts(Core::X& x, Window w, Core::Atom a) {
  Core::Display* d = x.conf().displayHandle;
  const auto p = Requests::readProperty(x, w, a);
  if (!p || p->type == 0) return std::nullopt;
  if (p->format != 8) {
    // Wider items as Xlib hands them over.
    XTextProperty prop{};
    if (!XGetTextProperty(d, w, &prop, a)) return std::nullopt;
    return convert(d, prop);
  }
  std::string bytes = p->bytes;
  XTextProperty prop{reinterpret_cast<unsigned char*>(bytes.data()), p->type, 8, bytes.size()};
  return convertBorrowed(d, prop);
}

}  // namespace

std::optional<std::vector<std::wstring>> getTextPropertyTexts(Core::Display* d, Window w, Core::Atom a) {
  XTextProperty prop{};
  if (!XGetTextProperty(d, w, &prop, a)) return std::nullopt;
  return convert(d, prop);
}

NW getName(Core::X& x, Window w) {
  auto texts = recordedTexts(x, w, Core::getAtom(x, "_NET_WM_NAME"));
  // WM_NAME only when the EWMH name is missing, not when it fails to convert.
  if (!texts) texts = recordedTexts(x, w, XA_WM_NAME);
  if (texts && *texts) return NW{(*texts)->empty() ? std::string() : fromWide((*texts)->front()), w};
  return NW{ManageHook::getClassHint(x, w).first, w};
}

}  // namespace Kestil::Util::NamedWindows

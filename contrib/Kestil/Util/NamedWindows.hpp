// Window titles for status lines: a read that falls back from the EWMH name
// to WM_NAME to the class hint and never fails. Also the text-property read
// other modules share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Util::NamedWindows {

using Core::Window;

// A window with the title it is shown under; printing it gives the title.
struct NW {
  std::string name;
  Window window = 0;
  bool operator==(const NW&) const = default;
};

std::string show(const NW& w);

// The title of w; the empty title when no source has one.
NW getName(Core::X& x, Window w);

// The texts of a text property, converted in the current locale. Absent
// when the property cannot be read or converted.
std::optional<std::vector<std::wstring>> getTextPropertyTexts(Core::Display* d, Window w, Core::Atom a);

// Wide characters as UTF-8 (the program's text); code points that are not
// characters become U+FFFD.
std::string fromWide(std::wstring_view s);

}  // namespace Kestil::Util::NamedWindows

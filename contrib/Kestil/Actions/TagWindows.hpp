// Free-form tags on a client window, kept by the X server in the window's
// "_KESTIL_TAGS" property as the words of one text, so other clients can
// set them and they outlive a restart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Actions::TagWindows {

using Core::Window;

// The words of the property, in order, duplicates kept; none when it is
// missing, of another type or the window is gone.
std::vector<std::string> getTags(Core::X& x, Window w);
// Replaces the property with the text as it is (type STRING, format 8).
void setTag(Core::X& x, const std::string& text, Window w);
// Rewrites the property without any occurrence of tag, always.
void delTag(Core::X& x, const std::string& tag, Window w);

// The words of s: runs between white space, Unicode space separators included.
std::vector<std::wstring> splitWords(std::wstring_view s);

}  // namespace Kestil::Actions::TagWindows

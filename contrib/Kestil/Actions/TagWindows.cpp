/*
 * Keeps a window's tags as words of a single text property. Reading splits the text at white space
 * and writing stores a text whole, so removing a tag means reading the words, dropping the matches
 * and writing the rest back.
 */
#include "Kestil/Actions/TagWindows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Kestil/Requests.hpp"
#include "Kestil/Util/NamedWindows.hpp"

namespace Kestil::Actions::TagWindows {

namespace {

const char* const tagsProperty = "_KESTIL_TAGS";

bool isSpace(wchar_t c) { return TextForm::isUnicodeSpace(static_cast<char32_t>(c)); }

}  // namespace

std::vector<std::wstring> splitWords(std::wstring_view s) {
  std::vector<std::wstring> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !isSpace(s[j])) ++j;
    // Trailing white space leaves j equal to i, and no empty word is added.
    if (j > i) words.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

std::vector<std::string> getTags(Core::X& x, Window w) {
  const Core::Atom a = Core::getAtom(x, tagsProperty);
  const auto texts = Util::NamedWindows::getTextPropertyTexts(x.conf().displayHandle, w, a);
  if (!texts) return {};
  std::wstring joined;
  for (std::size_t i = 0; i < texts->size(); ++i) {
    // The space keeps the last word of one text apart from the first word of the next.
    if (i) joined += L' ';
    joined += (*texts)[i];
  }
  std::vector<std::string> tags;
  for (auto& word : splitWords(joined)) tags.push_back(Util::NamedWindows::fromWide(word));
  return tags;
}

void setTag(Core::X& x, const std::string& text, Window w) {
  Requests::setByteProperty(x, w, Core::getAtom(x, tagsProperty), XA_STRING, text);
}

// Removing a from "a b a" writes "b"; removing the last tag writes an empty text and leaves the
// property in place.
void delTag(Core::X& x, const std::string& tag, Window w) {
  std::string kept;
  for (auto& t : getTags(x, w)) {
    if (t == tag) continue;
    if (!kept.empty()) kept += ' ';
    kept += t;
  }
  setTag(x, kept, w);
}

}  // namespace Kestil::Actions::TagWindows

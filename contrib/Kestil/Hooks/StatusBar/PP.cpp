/*
 * Turns the window set into one line of text for a status bar. dynamicLogString guards
 * dynamicLogString_, which collects the urgent windows, the sort and the extra sections, cleans
 * the focused window's title, renders the workspaces through pprWindowSet and joins the parts. An
 * empty string hides an item: joinNonEmpty drops it together with its separator. Text has to pass
 * toValidUtf8 before it is counted or cut, since those helpers only tell continuation bytes from
 * others.
 */
#include "Kestil/Hooks/StatusBar/PP.hpp"

#include <X11/Xlib.h>

#include <cstdio>
#include <set>
#include <unordered_set>

#include "Kestil/Hooks/UrgencyHook.hpp"
#include "Kestil/Util/NamedWindows.hpp"
#include "Kestil/Util/WorkspaceCompare.hpp"

namespace Kestil::Hooks::StatusBar::PP {

// ---- markup helpers ----------------------------------------------------

std::string wrapNonEmpty(const std::string& left, const std::string& right, const std::string& text) {
  if (text.empty()) return {};
  return left + text + right;
}

std::string vexbarColor(const std::string& foreground, const std::string& background,
                        const std::string& text) {
  std::string open = "<fc=" + foreground;
  if (!background.empty()) open += "," + background;
  open += ">";
  return wrapNonEmpty(open, "</fc>", text);
}

std::string vexbarStripTags(const std::vector<std::string>& tags, std::string_view text) {
  std::string kept;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto at = [&](std::string_view a, std::string_view b, std::string_view c) {
    std::string_view rest = text.substr(i);
    if (!rest.starts_with(a)) return false;
    rest.remove_prefix(a.size());
    if (!rest.starts_with(b)) return false;
    return rest.substr(b.size()).starts_with(c);
  };
  // Each turn skips a tag, keeps a '<' that starts none, or copies the run up to the next '<', so
  // i grows every time. In "<fc=red>x</fc>" the search for '>' starts at 4 and finds 7, x is
  // copied from 8, and the close tag is skipped as 2 + 3 bytes.
  while (i < n) {
    bool removed = false;
    for (const auto& t : tags) {
      if (at("<", t, "=")) {
        const std::size_t close = text.find('>', i + t.size() + 2);
        i = close == std::string_view::npos ? n : close + 1;
        removed = true;
      } else if (at("</", t, ">")) {
        i += t.size() + 3;
        removed = true;
      }
      if (removed) break;
    }
    if (removed) continue;
    if (text[i] == '<') {
      kept += '<';
      ++i;
      continue;
    }
    std::size_t next = text.find('<', i);
    if (next == std::string_view::npos) next = n;
    kept.append(text.substr(i, next - i));
    i = next;
  }
  return kept;
}

std::string vexbarStrip(std::string_view text) {
  static const std::vector<std::string> tags{"fc", "icon", "action"};
  std::string current(text);
  // Removing a tag can join its neighbours into a new one: "<f<fc=a>c=b>x" becomes "<fc=b>x", then
  // "x". A pass that changes anything shortens the text, so the loop ends.
  for (;;) {
    std::string next = vexbarStripTags(tags, current);
    if (next == current) return current;
    current = std::move(next);
  }
}

std::string shorten_(const std::string& end, std::int64_t n, const std::string& text) {
  // Testing n > 0 first keeps a negative n from becoming a huge unsigned limit. A text of exactly
  // n characters is cut too: with n = 80 and "..." it keeps 77 and gains the dots.
  if (n > 0 && characterCount(text) < static_cast<std::uint64_t>(n)) return text;
  const auto endLength = static_cast<std::int64_t>(characterCount(end));
  // Compared, not subtracted: n - endLength overflows for the lowest n.
  if (n <= endLength) return end;
  return std::string(takeCharacters(text, static_cast<std::size_t>(n - endLength))) + end;
}

std::string dzenEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '^') out += '^';
  }
  return out;
}

// ---- UTF-8 -----------------------------------------------------------

namespace {

// The length of the well-formed sequence at i; 0 when there is none, with
// bad set to the length of the ill-formed part that one U+FFFD stands for.
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t& bad) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  // These bounds apply to the second byte only, where UTF-8 rules out overlong forms (after E0 and
  // F0), surrogates (after ED) and values above U+10FFFF (after F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
  else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
  bad = 1;
  if (n == 0) return 0;
  // bad grows with each accepted byte: E2 82 41 returns 0 with bad = 2, so the first two bytes
  // share one replacement and 41 is read afresh. It is at least 1 here, which keeps toValidUtf8
  // moving.
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char b = byte(k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    bad = k + 1;
  }
  return n;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t bad = 0;
    if (const std::size_t n = sequenceAt(text, i, bad)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += !continuation(c);
  return n;
}

// The cut falls just before the lead byte of character n + 1, so no character loses its
// continuation bytes. The result points into text's storage and must not outlive it.
std::string_view takeCharacters(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation(text[i])) continue;
    if (seen == n) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// ---- the record's defaults -------------------------------------------

std::string printNothing(const std::string&) { return {}; }
std::string printSame(const std::string& text) { return text; }

Core::Action<WorkspaceSort> PP::defaultSort() { return Util::WorkspaceCompare::getSortByIndex; }

void PP::printLine(Core::X&, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Standard output to a pipe is block buffered, so without the flush the reader would see lines
  // late.
  std::fflush(stdout);
}

// ---- rendering ---------------------------------------------------------

std::string joinNonEmpty(const std::string& sep, const std::vector<std::string>& parts) {
  std::string out;
  bool first = true;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!first) out += sep;
    out += p;
    first = false;
  }
  return out;
}

namespace {

// The tags of the workspaces that hold an urgent window, each window
// counting for the first workspace (in workspaces order) that holds it.
std::set<std::string> urgentTags(const std::vector<Window>& urgents, const WindowStackSet& s) {
  std::set<std::string> tags;
  if (urgents.empty()) return tags;
  // Duplicate ids collapse here, so comparing the two set sizes tells when each urgent window has
  // been found. An id that no workspace holds keeps them unequal.
  const std::unordered_set<Window> wanted(urgents.begin(), urgents.end());
  std::unordered_set<Window> found;
  StackSet::forEachWorkspace(s, [&](const WindowWorkspace& w) {
    if (!w.stack) return false;
    auto visit = [&](Window win) {
      if (wanted.count(win) && found.insert(win).second) tags.insert(w.tag);
    };
    for (Window win : w.stack->up) visit(win);
    visit(w.stack->focus);
    for (Window win : w.stack->down) visit(win);
    return found.size() == wanted.size();
  });
  return tags;
}

}  // namespace

bool isUrgent(const WS& ws) {
  return urgentTags(ws.urgentWindows, ws.renderedWindowSet).count(ws.printedWorkspace.tag) > 0;
}

std::string pprWindowSet(const WorkspaceSort& sort, const std::vector<Window>& urgents, const PP& pp,
                         const WindowStackSet& s) {
  const std::set<std::string> urgent = urgentTags(urgents, s);
  std::set<std::string> visible;
  for (const auto& sc : s.visible) visible.insert(sc.workspace.tag);
  const std::string& current = s.current.workspace.tag;

  std::vector<std::string> printed;
  // The first match wins: wsPrinters, urgent, current, visible, hidden. Matching goes by tag,
  // while the printer gets the renamed text. With the default record and nothing urgent, a current
  // 1, an empty hidden 2 and an occupied hidden 3 give "[1] 3".
  for (const WindowWorkspace& w : sort(StackSet::workspaces(s))) {
    const std::string name = pp.wsRenamer(w.tag, w);
    const WS context{urgents, s, w, pp};
    if (auto printer = pp.wsPrinters(context)) printed.push_back((*printer)(name));
    else if (urgent.count(w.tag)) printed.push_back(pp.urgentWsFormat(name));
    else if (w.tag == current) printed.push_back(pp.currentWsFormat(name));
    else if (visible.count(w.tag))
      printed.push_back(!w.stack && pp.visibleEmptyWsFormat ? (*pp.visibleEmptyWsFormat)(name)
                                                            : pp.visibleWsFormat(name));
    else printed.push_back(w.stack ? pp.hiddenWsFormat(name) : pp.hiddenEmptyWsFormat(name));
  }
  return joinNonEmpty(pp.wsSeparator, printed);
}

PP filterOutWsPP(const std::vector<std::string>& tags, PP pp) {
  // The old action moves into the closure before the new one takes its place, so repeated calls
  // nest and each drops its own tags.
  pp.wsSortAction = [tags, old = std::move(pp.wsSortAction)](Core::X& x) -> WorkspaceSort {
    return [drop = Util::WorkspaceCompare::filterOutWs(tags), f = old(x)](std::vector<WindowWorkspace> ws) {
      return f(drop(std::move(ws)));
    };
  };
  return pp;
}

std::string dynamicLogString_(Core::X& x, const PP& pp) {
  const Core::Cow<WindowStackSet> snapshot = x.state().stackSet;
  const WindowStackSet& s = *snapshot;
  const std::vector<Window> urgents = UrgencyHook::readUrgents(x);
  const WorkspaceSort sort = pp.wsSortAction(x);
  std::vector<std::string> extras;
  // The outer optional is empty when the logger failed under the guard, the inner one when it had
  // nothing to show. Either way only this section is lost.
  for (const auto& logger : pp.extraLoggers)
    if (auto section = Core::userCode<std::optional<std::string>>(x, logger); section && *section)
      extras.push_back(std::move(**section));

  std::string title;
  if (const auto& stack = s.current.workspace.stack) {
    // Four bytes per character at most, so this prefix holds titleLimit
    // characters once decoded, however the bytes fall.
    const std::string raw = Util::NamedWindows::getName(x, stack->focus).name;
    // A character split by the byte cut becomes a replacement, but at least 16381 bytes precede
    // it, which is 4096 characters even at four bytes each, so it falls past the limit. The view
    // into the temporary is copied into title before the temporary dies.
    title = takeCharacters(toValidUtf8(std::string_view(raw).substr(0, 4 * titleLimit)), titleLimit);
  }

  // Sanitizing comes before titleFormat, so markup the format adds is not stripped. sectionOrder
  // also receives empty sections, which keeps the workspaces, layout and title at 0, 1 and 2, with
  // the extras from 3 on.
  std::vector<std::string> sections{
      pprWindowSet(sort, urgents, pp, s),
      pp.layoutFormat(s.current.workspace.layout.description()),
      pp.titleFormat(pp.titleSanitizer(title)),
  };
  sections.insert(sections.end(), std::make_move_iterator(extras.begin()), std::make_move_iterator(extras.end()));
  return joinNonEmpty(pp.sectionSeparator, pp.sectionOrder(std::move(sections)));
}

std::string dynamicLogString(Core::X& x, const PP& pp) {
  return Core::userCode<std::string>(x, [&pp](Core::X& x) { return dynamicLogString_(x, pp); }).value_or("_|_");
}

}  // namespace Kestil::Hooks::StatusBar::PP

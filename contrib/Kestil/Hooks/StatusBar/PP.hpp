// Renders the window manager's state as one status line (workspaces, layout,
// title, extra sections) through a printer record, with the markup helpers
// of the status-bar program.
//
// Texts are UTF-8 and counted in code points. Window titles are untrusted:
// their invalid bytes become U+FFFD before anything counts or cuts them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Util/WorkspaceCompare.hpp"

namespace Kestil::Hooks::StatusBar::PP {

using Core::Window;
using Core::WindowStackSet;
using Core::WindowWorkspace;

using Printer = std::function<std::string(const std::string&)>;
// Orders (and may filter) the workspaces before they are printed.
using Util::WorkspaceCompare::WorkspaceSort;

// ---- markup helpers ----------------------------------------------------

// left + text + right; the empty text stays empty.
std::string wrapNonEmpty(const std::string& left, const std::string& right, const std::string& text);
// "<fc=" fg ["," bg] ">" text "</fc>"; the empty text stays empty.
std::string vexbarColor(const std::string& foreground, const std::string& background,
                        const std::string& text);
// One left-to-right pass removing the open ("<t=...>", to the end when no
// ">" follows) and close ("</t>") tags of the names given.
std::string vexbarStripTags(const std::vector<std::string>& tags, std::string_view text);
// vexbarStripTags of "fc", "icon", "action" until nothing changes.
std::string vexbarStrip(std::string_view text);
// The text when shorter than n characters, else its first n - |end|
// characters and end; just end when n is not above end's length.
std::string shorten_(const std::string& end, std::int64_t n, const std::string& text);
// Every "^" doubled.
std::string dzenEscape(std::string_view text);

// ---- UTF-8 -----------------------------------------------------------
// The text with each ill-formed sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);
// Code points, counting each byte that does not continue a sequence.
std::size_t characterCount(std::string_view text);
// The first n characters.
std::string_view takeCharacters(std::string_view text, std::size_t n);

// The raw title is cut to this many characters before it is sanitized: the
// repeated stripping is quadratic in the length of nested tags, and a title
// far longer than any shown one must not stall the manager.
inline constexpr std::size_t titleLimit = 4096;

// ---- the printer record ------------------------------------------------

struct PP;

// What a workspace printer from wsPrinters is chosen by.
struct WS {
  const std::vector<Window>& urgentWindows;
  const WindowStackSet& renderedWindowSet;
  const WindowWorkspace& printedWorkspace;
  const PP& printerRecord;
};

std::string printNothing(const std::string&);
std::string printSame(const std::string& text);

struct PP {
  Printer currentWsFormat = [](const std::string& s) { return wrapNonEmpty("[", "]", s); };
  Printer visibleWsFormat = [](const std::string& s) { return wrapNonEmpty("<", ">", s); };
  Printer hiddenWsFormat = printSame;
  Printer hiddenEmptyWsFormat = printNothing;
  std::optional<Printer> visibleEmptyWsFormat;
  Printer urgentWsFormat = printSame;
  std::function<std::string(const std::string&, const WindowWorkspace&)> wsRenamer =
      [](const std::string& tag, const WindowWorkspace&) { return tag; };
  std::string sectionSeparator = " : ";
  std::string wsSeparator = " ";
  Printer titleFormat = [](const std::string& s) { return shorten_("...", 80, s); };
  Printer titleSanitizer = [](const std::string& s) { return vexbarStrip(dzenEscape(s)); };
  Printer layoutFormat = printSame;
  std::function<std::vector<std::string>(std::vector<std::string>)> sectionOrder =
      [](std::vector<std::string> s) { return s; };
  Core::Action<WorkspaceSort> wsSortAction = defaultSort();
  std::vector<Core::Action<std::optional<std::string>>> extraLoggers;
  std::function<void(Core::X&, const std::string&)> outputAction = printLine;
  std::function<std::optional<Printer>(const WS&)> wsPrinters = [](const WS&) { return std::optional<Printer>(); };

  // The defaults that need more than a line.
  static Core::Action<WorkspaceSort> defaultSort();
  static void printLine(Core::X&, const std::string& line);  // with "\n" to standard output
};

inline const PP defaultPrinterRecord{};

// ---- rendering ---------------------------------------------------------

// Drops the empty parts, then joins the rest with sep between neighbours.
std::string joinNonEmpty(const std::string& sep, const std::vector<std::string>& parts);

// Whether the workspace holds one of the urgent windows (the first
// workspace holding a window is the one it counts for).
bool isUrgent(const WS& ws);

// The workspace section. One pass over the windows and the urgent list,
// whatever the number of workspaces.
std::string pprWindowSet(const WorkspaceSort& sort, const std::vector<Window>& urgents, const PP& pp,
                         const WindowStackSet& s);

// The same record, with the workspaces of these tags left out of the
// workspace section (before the old sort runs).
PP filterOutWsPP(const std::vector<std::string>& tags, PP pp);

// The whole line. Failures other than an extra logger's pass through.
std::string dynamicLogString_(Core::X& x, const PP& pp);
// The same under the user-code guard; "_|_" when it fails.
std::string dynamicLogString(Core::X& x, const PP& pp);

}  // namespace Kestil::Hooks::StatusBar::PP

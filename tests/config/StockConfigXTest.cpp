// The stock program as a user runs it: a private bus, stand-ins for the
// programs its keys start, keys pressed through xdotool.
#include <gtest/gtest.h>
// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Kestil/DBus.hpp"
#include "support/Bus.hpp"
#include "support/Commands.hpp"
#include "support/Files.hpp"
#include "support/ProcessTime.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"
#include "config/StockConfigFixture.hpp"

namespace Kestil::Test {

using namespace std::chrono_literals;
namespace {

namespace fs = std::filesystem;

// Gives each keysym the server's keymap lacks a keycode of its own, before
// the manager reads the map.
void mapKeysyms(const std::string& display, const std::vector<std::string>& names) {
  const std::string map = runCommand({"xmodmap", "-pke"}, display).out;
  std::vector<std::string> unused;
  std::istringstream lines(map);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);  // "keycode  N = SYM ..."
    std::string keycode, code, equals, sym;
    if (words >> keycode >> code >> equals && !(words >> sym)) unused.push_back(code);
  }
  for (const std::string& name : names) {
    if (map.find(" " + name + " ") != std::string::npos || map.find(" " + name + "\n") != std::string::npos) continue;
    ASSERT_FALSE(unused.empty()) << "no free keycode for " << name;
    ASSERT_EQ(runCommand({"xmodmap", "-e", "keycode " + unused.back() + " = " + name}, display).status, 0) << name;
    unused.pop_back();
  }
}

TEST_F(StockConfigXTest, EmptyWorkspacesAreNineGlyphsWithoutTitle) {
  start();
  // The current workspace shows the full glyph, empty or not.
  EXPECT_TRUE(logIs(glyphRow(1))) << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("(none)");
  EXPECT_TRUE(waitUntil([&] { return readFile(record()) == "vexbar " + manager_->home() + "/.vexbar/vexbar\n"; }))
      << readFile(record());

  // A focused window adds its title, markup stripped, behind the glyphs.
  Client client(x_.display(), {"--title", "<action=`rm -rf x`>notes</action>"});
  const std::string withTitle =
      glyphRow(1) + "  <action=`xdotool key super+q` button=2><fc=#8BABF0>notes</fc></action>  ";
  EXPECT_TRUE(logIs(withTitle)) << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("(none)");
}

TEST_F(StockConfigXTest, EveryRefreshSendsTheStatusLine) {
  Process monitor("/usr/bin/dbus-monitor", {.args = {"--address", bus_.address(), "type='signal',member='Update'"}});
  ASSERT_TRUE(monitor.waitForStdout("NameAcquired"));
  start();
  const auto line = [](const std::string& text) { return "   string \"" + text + "\"\n"; };
  // A line may come again: wait for one more of it.
  const auto another = [&](const std::string& text) {
    const std::size_t seen = count(monitor.stdoutText(), line(text));
    return [&, text, seen] { return waitUntil([&] { return count(monitor.stdoutText(), line(text)) > seen; }); };
  };
  ASSERT_TRUE(monitor.waitForStdout(line("[1] : Spacing BSP"))) << monitor.stdoutText();
  EXPECT_NE(monitor.stdoutText().find("path=/org/Kestil; interface=org.Kestil.DBus; member=Update"), std::string::npos)
      << monitor.stdoutText();

  Client client(x_.display(), {"--title", "notes"});
  ASSERT_TRUE(monitor.waitForStdout(line("[1] : Spacing BSP : notes"))) << monitor.stdoutText();
  struct Step {
    std::string key, line;
  };
  for (const Step& s : std::vector<Step>{{"super+2", "1 [2] : Spacing BSP"},
                                         {"super+1", "[1] : Spacing BSP : notes"},
                                         {"super+shift+3", "[1] 3 : Spacing BSP"}}) {
    const auto arrived = another(s.line);
    key(s.key);
    EXPECT_TRUE(arrived()) << s.key << "\n" << monitor.stdoutText();
  }
}

// Every key of the map and of the wrappers, pressed in turn on one running
// manager; each case sets up what its effect needs, then waits for each part
// of that effect in turn and names the first one that does not come.
TEST_F(StockConfigXTest, EveryKeyHasItsEffect) {
  mapKeysyms(x_.display(), {"XF86AudioPlay", "XF86AudioNext", "XF86AudioPrev"});
  // Only the recompilation is a stand-in: the restart request and the
  // program it starts in the manager's place are the real one.
  stub("kestil", "echo \"kestil $*\" >> " + record() + "\n[ \"$1\" = --recompile ] && exit 0\nexec " +
                     programPath("kestil") + " \"$@\"\n");
  start();
  // The pointer in the screen gap: no window ever comes under it.
  ASSERT_EQ(runCommand({"xdotool", "mousemove", "1020", "764"}, x_.display()).status, 0);
  const std::string bar = "vexbar " + manager_->home() + "/.vexbar/vexbar\n";
  std::string expected = bar;
  ASSERT_TRUE(waitUntil([&] { return readFile(record()) == expected; })) << readFile(record());

  // One part of an effect: what it waits for, and the wait.
  struct Check {
    std::string what;
    std::function<bool()> holds;
  };
  struct Case {
    std::string key;
    std::function<void()> setUp;
    std::vector<Check> effect;
  };
  // The programs started so far, these lines last.
  const auto recorded = [&](std::string lines) {
    return Check{"the programs started end with " + lines, [&, lines] {
                   expected += lines;
                   return waitUntil([&] { return readFile(record()) == expected; });
                 }};
  };

  std::unique_ptr<Client> notes, doomed, dock, second, third;
  Window vesktop = 0, telegram = 0;
  std::vector<long> known;
  const auto onDesktop = [&](Window w, long d) {
    return conn_.waitLongProperty(w, "_NET_WM_DESKTOP", [d](const auto& v) { return v == std::vector<long>{d}; });
  };
  // Alone on the screen: inside the gaps of 10 on the screen and 10 around it.
  const auto tiledAlone = [&](Window w) { return conn_.waitGeometry(w, 20, 20, 1024 - 40 - 4, 768 - 40 - 4, 2); };
  const auto geometry = [&](Window w) { return conn_.info(w).value_or(WindowInfo{}); };
  // The clients and windows are known only once the case before has run.
  const auto viewable = [&](const std::string& name, const std::unique_ptr<Client>& c, bool shown = true) {
    return Check{name + (shown ? " viewable" : " not viewable"),
                 [&, at = &c, shown] { return conn_.waitViewable((*at)->window(), shown); }};
  };
  const auto focused = [&](const std::string& name, const Window& w) {
    return Check{name + " focused", [&, at = &w] { return conn_.waitFocus(*at); }};
  };
  // The one client beside the known ones.
  const auto newClient = [&](Window& w) {
    return Check{"one new client", [&, at = &w] {
                   return waitUntil([&] {
                     const auto now = clients();
                     if (now.size() != known.size() + 1) return false;
                     for (long c : now)
                       if (std::find(known.begin(), known.end(), c) == known.end()) *at = Window(c);
                     return true;
                   });
                 }};
  };
  // The scratchpads' place: at 3/20 of the screen from the left and top,
  // 7/10 of it wide and high.
  const auto inScratchpadPlace = [&](const Window& w) {
    return Check{"the scratchpad in its place", [&, at = &w] {
                   return conn_.waitGeometry(*at, 1024 * 3 / 20, 768 * 3 / 20, 1024 * 7 / 10 - 4, 768 * 7 / 10 - 4, 2);
                 }};
  };

  // Three windows: two above each other on the left, one on the right.
  Window upper = 0, lower = 0, single = 0;
  WindowInfo before{};
  const auto sortThree = [&] {
    std::vector<Window> ws{notes->window(), second->window(), third->window()};
    std::sort(ws.begin(), ws.end(), [&](Window p, Window q) {
      const auto a = geometry(p), b = geometry(q);
      return std::pair(a.x, a.y) < std::pair(b.x, b.y);
    });
    upper = ws[0], lower = ws[1], single = ws[2];
  };
  const auto remember = [&](const Window& w) { return [&, at = &w] { before = geometry(*at); }; };
  const auto focusThen = [&](std::vector<std::string> combos, const Window& w) {
    return [&, combos, at = &w] {
      for (const auto& c : combos) key(c);
      ASSERT_TRUE(conn_.waitFocus(*at));
      before = geometry(*at);
    };
  };
  // The window's geometry against the one remembered.
  const auto moved = [&](const std::string& what, const Window& w, std::function<bool(const WindowInfo&)> test) {
    return Check{what, [&, at = &w, test] { return conn_.waitInfo(*at, test); }};
  };

  std::vector<Case> cases{
      {"super+Return", {}, {recorded("wezterm \n")}},
      {"super+r", {}, {recorded("rofi -show drun\n")}},
      {"super+w", {}, {recorded("firefox \n")}},
      {"super+e", {}, {recorded("nautilus \n")}},
      {"super+z", {}, {recorded("xkb-switch -n\n")}},
      {"super+shift+s", {}, {recorded("screenshot --window\n")}},
      {"super+ctrl+3", {}, {recorded("screenshot --screen\n")}},
      {"super+ctrl+4", {}, {recorded("screenshot --area\n")}},
      {"XF86AudioPlay", {}, {recorded("playerctl play-pause\n")}},
      {"XF86AudioNext", {}, {recorded("playerctl next\n")}},
      {"XF86AudioPrev", {}, {recorded("playerctl previous\n")}},

      // Floated at half the screen, centred; tiled again.
      {"super+space",
       [&] {
         notes = std::make_unique<Client>(x_.display(), std::vector<std::string>{"--title", "notes"});
         ASSERT_TRUE(conn_.waitViewable(notes->window()));
         ASSERT_TRUE(tiledAlone(notes->window()));
       },
       {{"notes floating, centred",
         [&] { return conn_.waitGeometry(notes->window(), 256, 192, 512 - 4, 384 - 4, 2); }}}},
      {"super+space", {}, {{"notes tiled alone", [&] { return tiledAlone(notes->window()); }}}},
      // Hidden until a refresh places it again.
      {"super+m",
       {},
       {{"notes iconic", [&] { return conn_.waitWMState(notes->window(), 3); }}, viewable("notes", notes, false)}},
  };
  for (int n = 2; n <= 9; ++n)
    cases.push_back({"super+" + std::to_string(n),
                     {},
                     {{"workspace " + std::to_string(n) + " current", [&, n] { return currentDesktop(n - 1); }}}});
  cases.push_back({"super+1",
                   {},
                   {{"workspace 1 current", [&] { return currentDesktop(0); }},
                    {"notes normal", [&] { return conn_.waitWMState(notes->window(), 1); }},
                    viewable("notes", notes)}});
  // The window travels through every workspace, followed by the view: it
  // leaves the one in view each time.
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 1}) {
    const int from = n == 1 ? 9 : n - 1;
    cases.push_back({"super+shift+" + std::to_string(n),
                     [this, from] {
                       if (from > 1) key("super+" + std::to_string(from));
                     },
                     {{"notes on workspace " + std::to_string(n), [&, n] { return onDesktop(notes->window(), n - 1); }},
                      viewable("notes", notes, false)}});
  }
  const std::vector<Case> more{
      {"super+q",
       [&] {
         key("super+1");
         ASSERT_TRUE(conn_.waitViewable(notes->window()));
         doomed = std::make_unique<Client>(x_.display(), std::vector<std::string>{"--title", "doomed"});
         ASSERT_TRUE(conn_.waitFocus(doomed->window()));
       },
       {{"doomed gone", [&] { return conn_.waitGone(doomed->window()); }},
        {"notes still there", [&] { return conn_.exists(notes->window()); }}}},
      // Nothing answers the toggle; the combination is still the manager's,
      // unlike one of the engine's defaults that this map leaves out.
      {"super+n",
       {},
       {{"the new title in the status line",
         [&] {
           notes->command("title after-toggle");
           return conn_.waitStringProperty(conn_.root(), "_KESTIL_LOG", [](const auto& v) {
             return v && v->find("after-toggle") != std::string::npos;
           });
         }},
        {"notes tiled alone", [&] { return tiledAlone(notes->window()); }},
        {"super+n grabbed", [&] { return grabbedElsewhere(Mod4Mask, XK_n); }},
        {"super+shift+c not grabbed", [&] { return !grabbedElsewhere(Mod4Mask | ShiftMask, XK_c); }}}},
      // The strut toggle: a dock's strut given up, then kept clear again.
      {"super+b",
       [&] {
         dock = std::make_unique<Client>(
             x_.display(), std::vector<std::string>{"--geometry", "1024x40+0+0", "--prop",
                                                    "_NET_WM_WINDOW_TYPE=ATOM:_NET_WM_WINDOW_TYPE_DOCK", "--prop",
                                                    "_NET_WM_STRUT=CARDINAL:0,0,40,0"});
         ASSERT_TRUE(conn_.waitInfo(notes->window(), [](const WindowInfo& i) { return i.y == 60; }));
       },
       {{"notes over the strut", [&] { return tiledAlone(notes->window()); }}}},
      {"super+b",
       {},
       {{"notes below the strut", [&] {
           return conn_.waitInfo(notes->window(), [](const WindowInfo& i) { return i.y == 60 && i.height < 700; });
         }}}},

      // Directions: focus, then grow the splits, then swap.
      {"super+l",
       [&] {
         dock.reset();
         ASSERT_TRUE(tiledAlone(notes->window()));
         second = std::make_unique<Client>(x_.display(), std::vector<std::string>{"--title", "second"});
         ASSERT_TRUE(conn_.waitFocus(second->window()));
         third = std::make_unique<Client>(x_.display(), std::vector<std::string>{"--title", "third"});
         ASSERT_TRUE(conn_.waitFocus(third->window()));
         ASSERT_TRUE(waitUntil([&] {
           sortThree();
           const auto u = geometry(upper), d = geometry(lower), s = geometry(single);
           return s.height > 600 && u.x == d.x && s.x > u.x && u.y < d.y;
         })) << geometry(upper)
             << geometry(lower) << geometry(single);
       },
       {focused("the right one", single)}},
      {"super+h",
       {},
       {{"one on the left focused", [&] {
           return waitUntil([&] {
             const Window f = conn_.inputFocus();
             return f == upper || f == lower;
           });
         }}}},
      {"super+j", {}, {focused("the lower one", lower)}},
      {"super+k", {}, {focused("the upper one", upper)}},
      // By 1/20 of the screen's width or height.
      {"super+ctrl+l",
       remember(upper),
       {moved("the upper one wider", upper, [&](const WindowInfo& i) { return i.width > before.width + 40; })}},
      {"super+ctrl+j",
       remember(upper),
       {moved("the upper one higher", upper, [&](const WindowInfo& i) { return i.height > before.height + 30; })}},
      {"super+ctrl+k",
       focusThen({"super+j"}, lower),
       {moved("the lower one's top up", lower, [&](const WindowInfo& i) { return i.y < before.y - 30; })}},
      {"super+ctrl+h",
       focusThen({"super+l"}, single),
       {moved("the right one's left side out", single, [&](const WindowInfo& i) { return i.x < before.x - 40; })}},
      // Swapped: the focused one moves to the other's place and keeps the
      // focus; swapped back, it has its own place again.
      {"super+shift+h",
       remember(single),
       {moved("the right one to the left", single, [&](const WindowInfo& i) { return i.x < before.x; }),
        focused("the right one", single)}},
      {"super+shift+l",
       {},
       {moved("the right one back", single, [&](const WindowInfo& i) { return i == before; }),
        focused("the right one", single)}},
      {"super+shift+j",
       focusThen({"super+h", "super+k"}, upper),
       {moved("the upper one down", upper, [&](const WindowInfo& i) { return i.y > before.y; }),
        focused("the upper one", upper)}},
      {"super+shift+k",
       {},
       {moved("the upper one back", upper, [&](const WindowInfo& i) { return i == before; }),
        focused("the upper one", upper)}},

      // The scratchpads, one shown at a time.
      {"super+d",
       [&] { known = clients(); },
       {recorded("vesktop \n"), newClient(vesktop), inScratchpadPlace(vesktop)}},
      {"super+t",
       [&] { known = clients(); },
       {recorded("telegram-desktop \n"), newClient(telegram),
        {"telegram viewable", [&] { return conn_.waitViewable(telegram); }},
        {"vesktop not viewable", [&] { return conn_.waitViewable(vesktop, false); }}}},
      {"super+d",
       {},
       {{"vesktop viewable", [&] { return conn_.waitViewable(vesktop); }},
        {"telegram not viewable", [&] { return conn_.waitViewable(telegram, false); }}}},
      // Moved away and exempt from its group, then put back in its place
      // without the exemption.
      {"super+shift+e",
       [&] {
         ASSERT_TRUE(conn_.waitFocus(vesktop));
         ASSERT_EQ(runCommand({"xdotool", "windowmove", std::to_string(vesktop), "260", "200"}, x_.display()).status,
                   0);
         ASSERT_TRUE(conn_.waitInfo(vesktop, [](const WindowInfo& i) { return i.x == 260 && i.y == 200; }));
         ASSERT_EQ(runCommand({"xprop", "-id", std::to_string(vesktop), "-f", "_KESTIL_TAGS", "8s", "-set",
                               "_KESTIL_TAGS", "_NSP_NOEXCLUSIVE"},
                              x_.display())
                       .status,
                   0);
       },
       {inScratchpadPlace(vesktop), {"the exemption gone", [&] {
                                       return conn_.waitStringProperty(vesktop, "_KESTIL_TAGS", [](const auto& v) {
                                         return !v || v->find("_NSP_NOEXCLUSIVE") == std::string::npos;
                                       });
                                     }}}},

      // Both commands in one shell, in order; the manager starts again as
      // the "kestil" on the path, and so does its bar.
      {"super+shift+r", {}, {recorded("kestil --recompile\nkestil --restart\nkestil \n" + bar)}},
      {"super+shift+q",
       {},
       {{"the manager exited with 0", [&] {
           const auto status = manager_->waitExit();
           return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
         }}}},
  };
  cases.insert(cases.end(), more.begin(), more.end());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i + 1) + " of " + std::to_string(cases.size()) + ": " + c.key);
    if (c.setUp) c.setUp();
    if (HasFatalFailure()) return;
    key(c.key);
    const auto failed = std::ranges::find_if(c.effect, [](const Check& e) { return !e.holds(); });
    if (failed != c.effect.end())
      ADD_FAILURE() << c.key << ": no " << failed->what << "\n" << readFile(record()) << manager_->stderrText();
  }
}

// The keys that act on the focused window, with none focused and then with
// only a floating one: each leaves every window as it was, says nothing, and
// refreshes only where it must; the manager goes on answering.
TEST_F(StockConfigXTest, KeysWithoutATiledFocusChangeNothing) {
  Process monitor("/usr/bin/dbus-monitor", {.args = {"--address", bus_.address(), "type='signal',member='Update'"}});
  ASSERT_TRUE(monitor.waitForStdout("NameAcquired"));
  start();
  ASSERT_EQ(runCommand({"xdotool", "mousemove", "1020", "764"}, x_.display()).status, 0);
  ASSERT_TRUE(monitor.waitForStdout("   string \"[1] : Spacing BSP\"\n")) << monitor.stdoutText();
  // The status lines sent so far, in order.
  const auto busLines = [&] {
    std::vector<std::string> lines;
    std::istringstream text(monitor.stdoutText());
    const std::string head = "   string \"";
    for (std::string line; std::getline(text, line);)
      if (line.rfind(head, 0) == 0 && line.back() == '"')
        lines.push_back(line.substr(head.size(), line.size() - head.size() - 1));
    return lines;
  };
  const auto sent = [&](const std::string& line) { return std::ranges::count(busLines(), line); };
  // Goes to the workspace and waits for its bus line and its property line.
  const auto view = [&](int n, const std::string& busLine, const std::string& logLine) {
    const auto seen = sent(busLine);
    key("super+" + std::to_string(n));
    return currentDesktop(n - 1) && waitUntil([&] { return sent(busLine) > seen; }) && logIs(logLine);
  };

  // Half the screen, centred: where the float key puts it.
  const WindowInfo floated{256, 192, 512 - 4, 384 - 4, 2, 2, false};
  std::unique_ptr<Client> floating;
  const auto title = [&] {
    return floating ? "  <action=`xdotool key super+q` button=2><fc=#8BABF0>float</fc></action>  " : "";
  };

  // The direction keys under each of the prefixes.
  const auto directions = [](std::vector<std::string> prefixes) {
    std::vector<std::string> keys;
    for (const auto& p : prefixes)
      for (const char* k : {"h", "j", "k", "l"}) keys.push_back(p + k);
    return keys;
  };
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Rows {
    std::vector<std::string> keys;
    bool withFloating;
    bool refreshes;  // the refresh runs though it changes nothing
  };
  const std::vector<Rows> table{
      {with({"super+space", "super+m", "super+q", "super+shift+e", "super+n"}, directions({"super+shift+"})), false,
       false},
      // The strut toggle twice: avoided again, as before.
      {with({"super+shift+5", "super+b", "super+b"}, directions({"super+", "super+ctrl+"})), false, true},
      {{"super+shift+e", "super+n"}, true, false},
      {directions({"super+", "super+shift+", "super+ctrl+"}), true, true},
  };
  struct Row {
    std::string key;
    bool withFloating, refreshes;
  };
  std::vector<Row> rows;
  for (const Rows& r : table)
    for (const auto& k : r.keys) rows.push_back({k, r.withFloating, r.refreshes});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.key + (row.withFloating ? " over a float" : ""));
    if (row.withFloating && !floating) {
      floating = std::make_unique<Client>(x_.display(), std::vector<std::string>{"--title", "float"});
      ASSERT_TRUE(conn_.waitFocus(floating->window()));
      key("super+space");
      ASSERT_TRUE(conn_.waitInfo(floating->window(), [&](const WindowInfo& i) { return i == floated; }));
      ASSERT_TRUE(logIs(glyphRow(1) + title())) << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("");
    }
    const auto known = clients();
    const std::size_t said = manager_->stderrText().size(), before = busLines().size();
    const std::string here = floating ? "[1] : Spacing BSP : float" : "[1] : Spacing BSP";
    const std::string away = floating ? "1 [2] : Spacing BSP" : "[2] : Spacing BSP";
    key(row.key);
    // Keys are taken in order: once the switch is out, so is the row's refresh.
    ASSERT_TRUE(view(2, away, glyphRow(2, floating ? 1 : 0)))
        << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("") << manager_->stderrText();
    const auto lines = busLines();
    const std::vector<std::string> since(lines.begin() + before, lines.end());
    const std::vector<std::string> expected = row.refreshes ? std::vector{here, away} : std::vector{away};
    EXPECT_EQ(since, expected);
    ASSERT_TRUE(view(1, here, glyphRow(1) + title()))
        << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("") << manager_->stderrText();
    EXPECT_EQ(clients(), known);
    if (floating) {
      EXPECT_TRUE(conn_.waitInfo(floating->window(), [&](const WindowInfo& i) { return i == floated; }));
      EXPECT_TRUE(conn_.waitFocus(floating->window()));
    }
    EXPECT_EQ(manager_->stderrText().substr(said), "");
    ASSERT_TRUE(manager_->running());
  }
}

// A full-screen window covers its screen without a border, and a raise
// asked for by a client, as terminals do, must not measure it again: its
// size increments would round it down and bring the border back.
TEST_F(StockConfigXTest, ARaisedFullScreenWindowStaysFullScreen) {
  start();
  Client term(x_.display(), {"--inc", "6x13", "--base", "2x2"});
  ASSERT_TRUE(conn_.waitViewable(term.window()));
  const std::string id = std::to_string(term.window());
  ASSERT_EQ(runCommand({"wmctrl", "-i", "-r", id, "-b", "add,fullscreen"}, x_.display()).status, 0);
  const WindowInfo full{0, 0, 1024, 768, 0, 2, false};
  const auto shown = [&] {
    const auto i = conn_.info(term.window()).value_or(WindowInfo{});
    return std::to_string(i.width) + "x" + std::to_string(i.height) + "+" + std::to_string(i.x) + "+" +
           std::to_string(i.y) + " border " + std::to_string(i.border);
  };
  ASSERT_TRUE(conn_.waitInfo(term.window(), [&](const WindowInfo& i) { return i == full; })) << shown();
  for (int raise = 1; raise <= 2; ++raise) {
    SCOPED_TRACE("raise " + std::to_string(raise));
    ASSERT_EQ(runCommand({"xdotool", "windowraise", id}, x_.display()).status, 0);
    // Handled in order: after the way back the raise has been too, and the
    // window is placed from what it left in the floating map.
    switchAwayAndBack();
    EXPECT_EQ(conn_.info(term.window()), full) << shown();
  }
  EXPECT_EQ(manager_->stderrText(), "");
}

TEST_F(StockConfigXTest, ScratchpadsShowOneAtATime) {
  Process monitor("/usr/bin/dbus-monitor", {.args = {"--address", bus_.address(), "type='signal',member='Update'"}});
  ASSERT_TRUE(monitor.waitForStdout("NameAcquired"));
  start();
  key("super+d");
  ASSERT_TRUE(waitUntil([&] { return clients().size() == 1; }));
  const Window vesktop = clients()[0];
  // 3/20 of the screen from the left and top, 7/10 of it wide and high.
  EXPECT_TRUE(conn_.waitGeometry(vesktop, 1024 * 3 / 20, 768 * 3 / 20, 1024 * 7 / 10 - 4, 768 * 7 / 10 - 4, 2))
      << conn_.info(vesktop).value_or(WindowInfo{});

  key("super+t");  // the other one comes, this one goes
  ASSERT_TRUE(waitUntil([&] { return clients().size() == 2; }));
  EXPECT_TRUE(conn_.waitViewable(vesktop, false));
  key("super+d");  // back, no second start
  EXPECT_TRUE(conn_.waitViewable(vesktop));
  key("super+d");
  EXPECT_TRUE(conn_.waitViewable(vesktop, false));
  EXPECT_EQ(clients().size(), 2u);
  // Both hidden: the bus line shows their workspace, the property never does.
  EXPECT_TRUE(monitor.waitForStdout("   string \"[1] NSP : Spacing BSP\"\n")) << monitor.stdoutText();
  EXPECT_TRUE(logIs(glyphRow(1))) << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("(none)");
  EXPECT_EQ(readFile(record()), "vexbar " + manager_->home() + "/.vexbar/vexbar\nvesktop \ntelegram-desktop \n");
}

}  // namespace
}  // namespace Kestil::Test

// A manager with a status bar: the full-screen test layout wrapped by
// withEasySB, the bar "vexbar ~/.vexbar/vexbar" fed through _KESTIL_LOG
// by the default printer (urgent workspaces printed "!" + name).
//
// Key bindings (mod4 is Super):
//   mod4+shift+3   move the focused window to workspace "3"
//   mod4+q         restart (the program "kestil" found on PATH)
//   mod4+b         sets root _TEST_OLD_B; withEasySB binds the strut toggle there
//   mod4+r         a refresh that changes nothing
// Its own start-up appends "own" to $KESTIL_TEST_BAR_LOG; its own
// after-refresh hook writes root _TEST_PIDS (STRING), the text form of the
// recorded bars.
//
// Environment:
//   KESTIL_TEST_EMPTY_LINE=1   the printer drops every section
// Before it starts, each line "KEY TEXT" of the file $HOME/state-entries
// (then deleted) sets that extension entry of the state file, "@SELF@" in
// TEXT standing for this process's id.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Kestil/LifeCycle.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Hooks/StatusBar.hpp"
#include "Kestil/Util/ExtensibleState.hpp"
#include "support/FullLayout.hpp"
#include "support/Launch.hpp"
#include "support/TestManager.hpp"

using namespace Kestil::Core;
namespace Ops = Kestil::Operations;
namespace SB = Kestil::Hooks::StatusBar;
namespace PP = Kestil::Hooks::StatusBar::PP;
using Kestil::Test::setRootText;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void appendLog(const std::string& line) {
  const std::string path = env("KESTIL_TEST_BAR_LOG");
  if (!path.empty()) std::ofstream(path, std::ios::app) << line << "\n";
}

void rewriteStateEntries(const std::string& dataDir) {
  const std::string entries = env("HOME") + "/state-entries";
  const std::string statePath = dataDir + "/kestil.state";
  if (!std::filesystem::exists(entries) || !std::filesystem::exists(statePath)) return;
  auto state = Ops::parseStateFile(Kestil::LifeCycle::readWholeFile(statePath));
  if (!state) {
    std::fprintf(stderr, "kestil-statusbar-wm: the state file does not parse\n");
    std::exit(3);
  }
  std::ifstream in(entries);
  for (std::string line; std::getline(in, line);) {
    const auto blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    std::string text = blank == std::string::npos ? "" : line.substr(blank + 1);
    for (auto at = text.find("@SELF@"); at != std::string::npos; at = text.find("@SELF@"))
      text.replace(at, 6, std::to_string(::getpid()));
    std::erase_if(state->sfExt, [&](const auto& e) { return e.first == key; });
    state->sfExt.emplace_back(key, text);
  }
  std::string out;
  Ops::showsPrec(out, 0, *state);
  std::ofstream(statePath, std::ios::trunc) << out;
  std::filesystem::remove(entries);
}

KeyActionMap keyBindings(const XConfig<Layout>& conf) {
  KeyActionMap keys;
  keys[{conf.modifierMask | ShiftMask, 0x33}] = [](X& x) {
    Ops::windows(x, [](WindowStackSet s) {
      if (!s.current.workspace.stack) return s;
      const Window w = s.current.workspace.stack->focus;
      return Kestil::StackSet::shiftWin("3", w, std::move(s));
    });
  };
  keys[{conf.modifierMask, 0x71}] = [](X& x) { Ops::restart(x, "kestil", true); };
  keys[{conf.modifierMask, 0x72}] = [](X& x) { Ops::windows(x, [](WindowStackSet s) { return s; }); };
  keys[{conf.modifierMask, 0x62}] = [](X& x) { setRootText(x, "_TEST_OLD_B", "pressed"); };
  return keys;
}

}  // namespace

int main() {
  XConfig<Kestil::Test::Full> conf{"gray", "red", "true", Kestil::Test::Full(), nullptr, nullptr,
                                   {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, keyBindings, nullptr, nullptr,
                                   nullptr, false, true, nullptr, {}, Mod4Mask, 1, 0, 0};
  conf.newWindowHook = [](X&, Window) -> WindowSetTransform { return [](WindowStackSet s) { return s; }; };
  conf.mouseBindings = [](const XConfig<Layout>&) { return ButtonActionMap{}; };
  conf.startupAction = [](X&) { appendLog("own"); };
  conf.afterRefreshHook = [](X& x) {
    std::string text;
    SB::StatusBarPIDs::showsPrec(text, 0, Kestil::Util::ExtensibleState::get<SB::StatusBarPIDs>(x));
    setRootText(x, "_TEST_PIDS", text);
  };
  conf.extraArgsHandler = [](const std::vector<std::string>&, XConfig<Layout> c) { return c; };
  Kestil::Test::selectTestMasks(conf);

  PP::PP printer = PP::defaultPrinterRecord;
  printer.urgentWsFormat = [](const std::string& s) { return "!" + s; };
  if (env("KESTIL_TEST_EMPTY_LINE") == "1") printer.sectionOrder = [](auto) { return std::vector<std::string>{}; };
  const auto bar = SB::statusBarPropTo(SB::kestilDefProp, "vexbar ~/.vexbar/vexbar",
                                       [printer](X&) { return printer; });

  rewriteStateEntries(env("KESTIL_DATA_DIR"));
  return Kestil::Test::launchTestManager(boxLayout(SB::withEasySB(bar, SB::defToggleStrutsKey, conf)),
                                         "kestil-statusbar-wm");
}

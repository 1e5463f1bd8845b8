// A manager whose keys come from textual bindings, for the tests of key
// maps and submaps. Every bound action appends its name and ";" to the root
// property _KESTIL_TEST_MARKS (STRING).
//
// Key bindings (M is mod4, Super):
//   "M-x"                 mark "x"
//   "M-a b"  "M-a c"      mark "ab" / "ac"
//   "M-a S-c"             mark "aSc"
//   "M-a <F5> d"          mark "aF5d"
//   "M-s"                 spawn a child that writes the value of
//                         _JAVA_AWT_WM_NONREPARENTING ("unset" when absent)
//                         to $KESTIL_TEST_ENV_FILE.key
//   "M-<NoSuchKey>"       does not parse (a line on standard error)
// Mouse: mod4+button1 starts a submap of b (mark "mouse-b").
// The start-up action spawns the same child writing $KESTIL_TEST_ENV_FILE.startup,
// then sets _KESTIL_TEST_READY (CARDINAL, the process id); javaHack wraps it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Kestil/Actions/Submap.hpp"
#include "Kestil/Config.hpp"
#include "Kestil/Core.hpp"
#include "Kestil/LifeCycle.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/Util/EZConfig.hpp"
#include "Kestil/Util/Hacks.hpp"
#include "support/FullLayout.hpp"
#include "support/Launch.hpp"
#include "support/TestManager.hpp"

using namespace Kestil::Core;
namespace EZ = Kestil::Util::EZConfig;

namespace {

Action<void> mark(std::string name) {
  return [name = std::move(name)](X& x) {
    Display* d = x.conf().displayHandle;
    const std::string text = name + ";";
    XChangeProperty(d, x.conf().rootWindow, XInternAtom(d, "_KESTIL_TEST_MARKS", False), XA_STRING, 8,
                    PropModeAppend, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(d, False);
  };
}

void writeEnvTo(const std::string& suffix) {
  const char* file = std::getenv("KESTIL_TEST_ENV_FILE");
  if (!file) return;
  Kestil::LifeCycle::spawn("printf %s \"${_JAVA_AWT_WM_NONREPARENTING-unset}\" > '" + std::string(file) + "." + suffix +
        ".tmp' && mv '" + file + "." + suffix + ".tmp' '" + file + "." + suffix + "'");
}

}  // namespace

int main() {
  XConfig<Kestil::Test::Full> conf;
  conf.normalBorderColor = "#444444";
  conf.focusedBorderColor = "#ff0000";
  conf.layoutDefinition = Kestil::Test::Full();
  conf.newWindowHook = [](X&, Window) -> WindowSetTransform { return [](WindowStackSet s) { return s; }; };
  conf.extraEventHook = [](X&, const XEvent&) { return true; };
  conf.workspaces = Kestil::Config::workspaces;
  conf.keyBindings = [](const XConfig<Layout>& c) {
    return EZ::mkKeymap(c, {{"M-x", mark("x")},
                            {"M-a b", mark("ab")},
                            {"M-a c", mark("ac")},
                            {"M-a S-c", mark("aSc")},
                            {"M-a <F5> d", mark("aF5d")},
                            {"M-s", [](X&) { writeEnvTo("key"); }},
                            {"M-<NoSuchKey>", mark("never")}});
  };
  conf.mouseBindings = [](const XConfig<Layout>& c) {
    ButtonActionMap buttons;
    const auto table = Kestil::Config::fromList<Action<void>>({{{0, 'b'}, mark("mouse-b")}});
    buttons[{c.modifierMask, Button1}] = [sub = Kestil::Actions::Submap::submap(table)](X& x, Window) { sub(x); };
    return buttons;
  };
  conf.afterRefreshHook = [](X&) {};
  conf.startupAction = [](X& x) {
    writeEnvTo("startup");
    Kestil::Test::setRootCardinal(x, "_KESTIL_TEST_READY", getpid());
  };
  conf.focusFollowsPointer = true;
  conf.clickFocusesOnly = true;
  conf.extraArgsHandler = [](const std::vector<std::string>&, XConfig<Layout> c) { return c; };
  conf.modifierMask = Mod4Mask;
  conf.borderThickness = 1;
  Kestil::Test::selectTestMasks(conf);
  return Kestil::Test::launchTestManager(boxLayout(Kestil::Util::Hacks::javaHack(conf)), "kestil-keymap-wm");
}

// The manager with two named scratchpads and directional navigation, for
// the scratchpad and navigation tests.
//
// Scratchpads: "a" (windows of class "ScratchA") and "b" (class "ScratchB"),
// one exclusive group ["a", "b"] recorded by the start-up action. Their
// command is our test client ($KESTIL_TEST_CLIENT) with that class; their
// placement floats the window at (1/4, 1/4, 1/2, 1/2) of its screen.
// Windows of class "Floaty" float at the quarter of their screen named by
// their title: "tl" (0, 0) or "tr" (1/2, 0), each 1/2 by 1/2.
// The layout shows the focused window over the whole screen.
//
// Keys (mod4 is Super): mod4+a / mod4+b toggle the scratchpads, mod4+r
// resets the focused scratchpad window, mod4+x refreshes, mod4+1..9 greedyView, mod4+h/j/k/l
// windowGo, mod4+shift+h/j/k/l windowSwap (wrapping off).
//
// Root properties:
//   _KESTIL_TEST_READY      CARDINAL, set at the end of the start-up action
//   _KESTIL_TEST_REFRESHES  CARDINAL, refreshes so far
//   _KESTIL_TEST_STATE      STRING after every refresh: "current=TAG" then,
//                           per workspace in window-set order, " TAG=0xA,0xB"
//                           (screen order, the focus marked with "*")
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Kestil/Actions/Navigation2D.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/ManageHook.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Util/NamedScratchpad.hpp"
#include "support/FullLayout.hpp"
#include "support/Launch.hpp"
#include "support/TestManager.hpp"

using namespace Kestil::Core;
namespace Ops = Kestil::Operations;
namespace SS = Kestil::StackSet;
namespace NSP = Kestil::Util::NamedScratchpad;
namespace Nav = Kestil::Actions::Navigation2D;
using Kestil::Test::setRootCardinal;
using Kestil::Test::setRootText;

namespace {

std::string className(X& x, Window w) {
  XClassHint hint{};
  if (!XGetClassHint(x.conf().displayHandle, w, &hint)) return {};
  std::string c = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return c;
}

Query<bool> classIs(std::string c) {
  return [c](X& x, Window w) { return className(x, w) == c; };
}

mpq_class frac(long n, unsigned long d) {
  mpq_class q(n, d);
  q.canonicalize();
  return q;
}

ManageHook floatAt(SS::RationalRect r) {
  return [r](X&, Window w) -> WindowSetTransform {
    return [w, r](WindowStackSet s) {
      s.floating.insert_or_assign(w, r);
      return s;
    };
  };
}

NSP::NamedScratchpads scratchpads() {
  const char* client = std::getenv("KESTIL_TEST_CLIENT");
  const std::string prog = client ? client : "kestil-test-client";
  const auto centred = floatAt({frac(1, 4), frac(1, 4), frac(1, 2), frac(1, 2)});
  return {NSP::NS{"a", prog + " --class ScratchA --title a", classIs("ScratchA"), centred},
          NSP::NS{"b", prog + " --class ScratchB --title b", classIs("ScratchB"), centred}};
}

void afterRefresh(X& x) {
  Kestil::Test::countRefresh(x, "_KESTIL_TEST_REFRESHES");
  const WindowStackSet& s = *x.state().stackSet;
  std::string text = "current=" + s.current.workspace.tag;
  for (const auto& w : SS::workspaces(s)) {
    text += " " + w.tag + "=";
    if (!w.stack) continue;
    bool first = true;
    for (Window win : SS::integrate(*w.stack)) {
      char id[32];
      std::snprintf(id, sizeof id, "%s0x%llx%s", first ? "" : ",", static_cast<unsigned long long>(win),
                    win == w.stack->focus ? "*" : "");
      text += id;
      first = false;
    }
  }
  setRootText(x, "_KESTIL_TEST_STATE", text);
}

KeyActionMap keyBindings(const XConfig<Layout>& conf) {
  const KeyMask mod = conf.modifierMask;
  KeyActionMap keys;
  Kestil::Test::bindGreedyViews(keys, conf);
  keys[{mod, XK_a}] = [](X& x) {
    NSP::customRunNamedScratchpadAction(x, NSP::spawnScratchpadCommand, scratchpads(), "a");
  };
  keys[{mod, XK_b}] = [](X& x) {
    NSP::customRunNamedScratchpadAction(x, NSP::spawnScratchpadCommand, scratchpads(), "b");
  };
  keys[{mod, XK_r}] = NSP::resetFocusedNSP;
  keys[{mod, XK_x}] = [](X& x) { Ops::windows(x, [](WindowStackSet s) { return s; }); };
  return keys;
}

}  // namespace

int main() {
  XConfig<Kestil::Test::Full> conf;
  conf.normalBorderColor = "#444444";
  conf.focusedBorderColor = "#ff0000";
  conf.terminalCommand = "kestil-test-client";
  conf.layoutDefinition = Kestil::Test::Full();
  const auto quarter = [](const char* title, long x) {
    return std::pair<std::string, ManageHook>{title, floatAt({frac(x, 2), 0, frac(1, 2), frac(1, 2)})};
  };
  const auto floaty = {quarter("tl", 0), quarter("tr", 1)};
  const ManageHook floats = [floaty](X& x, Window w) -> WindowSetTransform {
    if (className(x, w) == "Floaty") {
      const std::string title = Kestil::ManageHook::stringProperty("WM_NAME")(x, w);
      for (const auto& [t, hook] : floaty)
        if (t == title) return hook(x, w);
    }
    return [](WindowStackSet s) { return s; };
  };
  conf.newWindowHook = composeAll({NSP::namedScratchpadManageHook(scratchpads()), floats});
  conf.extraEventHook = [](X&, const XEvent&) { return true; };
  conf.workspaces = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  conf.keyBindings = keyBindings;
  conf.mouseBindings = [](const XConfig<Layout>& c) {
    ButtonActionMap m;
    m[{c.modifierMask, Button1}] = [](X& x, Window w) {
      Ops::focus(x, w);
      Ops::mouseMoveWindow(x, w);
    };
    return m;
  };
  conf.afterRefreshHook = afterRefresh;
  conf.startupAction = [](X& x) {
    NSP::addExclusives(x, {{"a", "b"}});
    setRootCardinal(x, "_KESTIL_TEST_READY", static_cast<long>(getpid()));
  };
  conf.focusFollowsPointer = false;
  conf.clickFocusesOnly = true;
  conf.extraArgsHandler = [](const std::vector<std::string>&, XConfig<Layout> c) { return c; };
  conf.modifierMask = Mod4Mask;
  conf.borderThickness = 1;
  Kestil::Test::selectTestMasks(conf);

  const auto withNav = Nav::withNavigation2DConfig(Nav::def(), conf);
  const auto configured = Nav::additionalNav2DKeys<Kestil::Test::Full>(
      {XK_k, XK_h, XK_j, XK_l}, {{Mod4Mask, Nav::windowGo}, {Mod4Mask | ShiftMask, Nav::windowSwap}}, false)(withNav);

  return Kestil::Test::launchTestManager(boxLayout(configured), "kestil-test-scratch-wm");
}

// The stock configuration. To make your own, copy this file to your
// configuration directory as "kestil" and run "kestil --recompile".
#include <X11/X.h>
#include <X11/keysym.h>

#include "Kestil/Config.hpp"
#include "Kestil/Core.hpp"
#include "Kestil/LifeCycle.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"

using namespace Kestil::Core;

namespace {

// The focused window on the whole screen; the others stay hidden.
class Full : public DeclaredLayout<Full> {
 public:
  static constexpr TypeId layoutId{"Main", "Full"};
};

KeyActionMap keys(const XConfig<Layout>& conf) {
  const KeyMask mod = conf.modifierMask;
  const std::string terminal = conf.terminalCommand;
  return {
      {{mod | ShiftMask, XK_Return}, [terminal](X&) { Kestil::LifeCycle::spawn(terminal); }},
      {{mod, XK_q}, [](X& x) { Kestil::Operations::restart(x, "kestil", true); }},
      {{mod | ShiftMask, XK_q}, [](X&) { exitWith(0); }},
  };
}

}  // namespace

int main() {
  XConfig<Full> conf;
  conf.terminalCommand = "xterm";
  conf.layoutDefinition = Full();
  conf.newWindowHook = [](X&, Window) -> WindowSetTransform { return [](WindowStackSet s) { return s; }; };
  conf.extraEventHook = [](X&, const XEvent&) { return true; };
  conf.keyBindings = keys;
  conf.afterRefreshHook = [](X&) {};
  conf.startupAction = [](X&) {};
  conf.normalBorderColor = Kestil::Config::normalBorderColor;
  conf.focusedBorderColor = Kestil::Config::focusedBorderColor;
  conf.workspaces = Kestil::Config::workspaces;
  conf.mouseBindings = Kestil::Config::mouseBindings;
  conf.extraArgsHandler = Kestil::Config::defaultExtraArgsHandler;
  conf.focusFollowsPointer = true;
  conf.clickFocusesOnly = true;
  conf.modifierMask = Mod1Mask;
  conf.borderThickness = 1;
  conf.clientEventMask = StructureNotifyMask | EnterWindowMask | PropertyChangeMask;
  conf.rootEventMask = SubstructureRedirectMask | SubstructureNotifyMask | EnterWindowMask | LeaveWindowMask |
                       StructureNotifyMask | ButtonPressMask;
  Kestil::Main::kestil(conf);
}

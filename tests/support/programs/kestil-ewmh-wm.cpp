// The manager with the desktop-standard wrappers: EWMH with full-screen
// handling and docks around a one-window-at-a-time layout that avoids
// struts, and the configure-request hook of floating "Steam" windows.
//
// Keys (mod4 is Super): mod4+b toggles the struts.
// Root properties:
//   _KESTIL_TEST_READY      CARDINAL, set by the start-up action of the base record
//   _KESTIL_TEST_REFRESHES  CARDINAL, runs of the base record's after-refresh hook
//   _KESTIL_TEST_ACK        CARDINAL, data[0] of the last _KESTIL_TEST_SYNC message
//                           to the root (events are handled in order)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <string>

#include "Kestil/Config.hpp"
#include "Kestil/Core.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Hooks/EwmhDesktops.hpp"
#include "Kestil/Hooks/FloatConfigureReq.hpp"
#include "Kestil/Hooks/ManageDocks.hpp"
#include "support/FullLayout.hpp"
#include "support/Launch.hpp"
#include "support/TestManager.hpp"

using namespace Kestil::Core;
namespace Ops = Kestil::Operations;
namespace Docks = Kestil::Hooks::ManageDocks;
namespace Ewmh = Kestil::Hooks::EwmhDesktops;
using Kestil::Test::setRootCardinal;

namespace {

KeyActionMap keyBindings(const XConfig<Layout>& conf) {
  return {{{conf.modifierMask, XK_b}, [](X& x) { Ops::sendMessage(x, SomeMessage(Docks::ToggleStruts{})); }}};
}

}  // namespace

int main() {
  using Wrapped = Kestil::Layout::LayoutModifier::ModifiedLayout<Docks::AvoidStruts, Kestil::Test::Full>;
  const auto sync = [](X& x, const XEvent& e) {
    if (e.type == ClientMessage && e.xclient.window == x.conf().rootWindow &&
        e.xclient.message_type == getAtom(x, "_KESTIL_TEST_SYNC"))
      setRootCardinal(x, "_KESTIL_TEST_ACK", e.xclient.data.l[0]);
    return true;
  };
  XConfig<Wrapped> conf{
      .normalBorderColor = "#444444",
      .focusedBorderColor = "#ff0000",
      .terminalCommand = "kestil-test-client",
      .layoutDefinition = Docks::avoidStruts(Kestil::Test::Full()),
      .newWindowHook = [](X&, Window) -> WindowSetTransform { return [](WindowStackSet s) { return s; }; },
      .extraEventHook = sync,
      .workspaces = Kestil::Config::workspaces,
      .keyBindings = keyBindings,
      .mouseBindings = Kestil::Config::mouseBindings,
      .afterRefreshHook = [](X& x) { Kestil::Test::countRefresh(x, "_KESTIL_TEST_REFRESHES"); },
      .startupAction = [](X& x) { setRootCardinal(x, "_KESTIL_TEST_READY", static_cast<long>(getpid())); },
      .focusFollowsPointer = false,
      .clickFocusesOnly = true,
      .extraArgsHandler = [](const std::vector<std::string>&, XConfig<Layout> c) { return c; },
      .configExtensions = {},
      .modifierMask = Mod4Mask,
      .borderThickness = 0,
      .clientEventMask = 0,
      .rootEventMask = 0,
  };
  Kestil::Test::selectTestMasks(conf);
  conf.extraEventHook = bothEventHooks(conf.extraEventHook, Kestil::Hooks::FloatConfigureReq::fixSteamFlicker);

  conf = Docks::docks(Ewmh::ewmhFullscreen(Ewmh::ewmh(conf)));

  return Kestil::Test::launchTestManager(boxLayout(conf), "kestil-ewmh-wm");
}

// The stock configuration: a split-tree layout inside gaps, border resizing
// and strut avoidance, two scratchpads, EWMH, a status bar fed through a
// root property and the same status line as a D-Bus signal. To make your
// own, copy this file to your configuration directory as "kestil" and run
// "kestil --recompile".
#include <X11/X.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Kestil/Config.hpp"
#include "Kestil/Core.hpp"
#include "Kestil/LifeCycle.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/ManageHook.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Actions/Navigation2D.hpp"
#include "Kestil/DBus.hpp"
#include "Kestil/Hooks/EwmhDesktops.hpp"
#include "Kestil/Hooks/FloatConfigureReq.hpp"
#include "Kestil/Hooks/ManageDocks.hpp"
#include "Kestil/Hooks/ManageHelpers.hpp"
#include "Kestil/Hooks/StatusBar.hpp"
#include "Kestil/Hooks/StatusBar/PP.hpp"
#include "Kestil/Layout/BinarySpacePartition.hpp"
#include "Kestil/Layout/BorderResize.hpp"
#include "Kestil/Layout/LayoutModifier.hpp"
#include "Kestil/Layout/NoBorders.hpp"
#include "Kestil/Layout/Spacing.hpp"
#include "Kestil/Layout/ToggleLayouts.hpp"
#include "Kestil/Util/EZConfig.hpp"
#include "Kestil/Util/Hacks.hpp"
#include "Kestil/Util/NamedScratchpad.hpp"
#include "Kestil/Util/NamedWindows.hpp"

namespace Main {

using Kestil::Core::Action;
using Kestil::Core::KeyActionMap;
using Kestil::Core::KeyMask;
using Kestil::Core::KeySym;
using Kestil::Core::Layout;
using Kestil::Core::ManageHook;
using Kestil::Core::Window;
using Kestil::Core::WindowSetTransform;
using Kestil::Core::WindowStackSet;
using Kestil::Core::X;
using Kestil::Core::XConfig;
using Kestil::Util::Types::Direction2D;
namespace Ops = Kestil::Operations;
namespace BSP = Kestil::Layout::BinarySpacePartition;
namespace Mod = Kestil::Layout::LayoutModifier;
namespace NB = Kestil::Layout::NoBorders;
namespace Sp = Kestil::Layout::Spacing;
namespace BR = Kestil::Layout::BorderResize;
namespace Docks = Kestil::Hooks::ManageDocks;
namespace SB = Kestil::Hooks::StatusBar;
namespace PP = Kestil::Hooks::StatusBar::PP;
namespace NSP = Kestil::Util::NamedScratchpad;
namespace Nav = Kestil::Actions::Navigation2D;
namespace DBus = Kestil::DBus;

// ---- the layout --------------------------------------------------------

// Outermost first: border policy, strut avoidance, gaps, border resizing,
// the split tree.
using BaseLayout = Mod::ModifiedLayout<
    NB::ConfigurableBorder,
    Mod::ModifiedLayout<Docks::AvoidStruts,
                        Mod::ModifiedLayout<Sp::Spacing, Mod::ModifiedLayout<BR::BorderResize, BSP::BinarySpacePartition>>>>;

// The calls nest in the same order as the types in BaseLayout, which is also the return type, so
// adding, dropping or moving a modifier means changing both places.
BaseLayout layoutStack() {
  // One value serves for both borders handed to spacingRaw, so a change here moves both.
  const Sp::Border ten{10, 10, 10, 10};
  return Mod::modified(
      NB::configurableBorder(NB::Ambiguity{.kind = NB::Ambiguity::OnlyScreenFloat, .with = {}, .first = {}, .second = {}}),
      Docks::avoidStruts(Mod::modified(Sp::spacingRaw(false, ten, true, ten, true),
                                       Mod::modified(BR::borderResize(), BSP::emptyBSP()))));
}

// ---- scratchpads and manage rules ----------------------------------------

// Floats the window centred, r of the screen wide and high.
ManageHook centeredFloatHook(const mpq_class& r) {
  // The margin is what r leaves over, split evenly. With r = 7/10 it is (1 - 7/10) / 2 = 3/20 on
  // each side, and 3/20 + 7/10 + 3/20 adds up to exactly 1 because the arithmetic is rational.
  const Kestil::StackSet::RationalRect rect{(1 - r) / 2, (1 - r) / 2, r, r};
  return [rect](X&, Window w) -> WindowSetTransform {
    // The transform runs after the hook has returned, so it holds its own copies of w and rect.
    return [w, rect](WindowStackSet s) {
      // insert_or_assign replaces a rectangle the window may already have, where insert would
      // leave the old one.
      s.floating.insert_or_assign(w, rect);
      return s;
    };
  };
}

Kestil::Core::Query<bool> classIs(std::string name) {
  // Compares the second half of the class hint as a whole and with case, so "telegramdesktop"
  // would not match "TelegramDesktop".
  return [name](X& x, Window w) { return Kestil::ManageHook::getClassHint(x, w).second == name; };
}

// The list is built on the first call and then shared by reference, so the manage rule and the key
// actions work from the same entries. The first string of an entry is the name that scratchpad()
// and addExclusives use, and it must be spelled the same there; the second is the command, which
// may differ, as for telegram.
const NSP::NamedScratchpads& scratchpads() {
  static const NSP::NamedScratchpads list{
      {"vesktop", "vesktop", classIs("vesktop"), centeredFloatHook(mpq_class(7, 10))},
      {"telegram", "telegram-desktop", classIs("TelegramDesktop"), centeredFloatHook(mpq_class(7, 10))},
  };
  return list;
}

// The identity transform, for a rule that does not match or that does its work by a side effect.
WindowSetTransform unchanged() {
  return [](WindowStackSet s) { return s; };
}

ManageHook manageHookRules() {
  const auto fullscreen = Kestil::Hooks::ManageHelpers::isInProperty("_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN");
  const auto launcher = classIs("Ulauncher");
  return Kestil::Core::composeAll({
      NSP::namedScratchpadManageHook(scratchpads()),
      [fullscreen](X& x, Window w) {
        // Both branches have to yield a transform, so a window that is not fullscreen gets the
        // identity.
        return fullscreen(x, w) ? Kestil::Hooks::ManageHelpers::doFullFloat(x, w) : unchanged();
      },
      [launcher](X& x, Window w) {
        // The border is switched off by a message to the layouts, where ConfigurableBorder sits,
        // and not through the window set, which is why the transform returned changes nothing.
        if (launcher(x, w)) Ops::broadcastMessage(x, NB::hasBorder(false, w));
        return unchanged();
      },
  });
}

// ---- key bindings ----------------------------------------------------------

Action<void> run(std::string command) {
  // The action is stored in the key map and outlives this call, so it owns a copy of the command.
  return [command](X&) { Kestil::LifeCycle::spawn(command); };
}

Action<void> scratchpad(std::string name) {
  return [name](X& x) {
    NSP::someNamedScratchpadAction(x, NSP::onFirstWindow, NSP::spawnScratchpadCommand, scratchpads(), name);
  };
}

Action<void> expandTowards(Direction2D d) {
  return [d](X& x) { Ops::sendMessage(x, Kestil::Core::SomeMessage(BSP::ExpandTowards(d))); };
}

// Looks at the current workspace alone and gives nullopt when that is empty. The id is returned by
// value, so a caller can go on to change the window set.
std::optional<Window> focused(X& x) {
  const auto& stack = x.state().stackSet->current.workspace.stack;
  if (!stack) return std::nullopt;
  return stack->focus;
}

void toggleFloatAction(X& x) {
  const auto w = focused(x);
  if (!w) return;
  Ops::windows(x, [w = *w](WindowStackSet s) {
    const mpq_class quarter(1, 4), half(1, 2);
    // erase returns how many entries it removed. A floating window gives 1 and is thereby tiled
    // again; a tiled one gives 0 and is floated over the middle, on a 1920x1080 screen at 480,270
    // with size 960x540. The erased rectangle is not kept, so floating again starts from this
    // default.
    if (!s.floating.erase(w)) s.floating.insert_or_assign(w, Kestil::StackSet::RationalRect{quarter, quarter, half, half});
    return s;
  });
}

void hideFocusedAction(X& x) {
  if (const auto w = focused(x)) Ops::hide(x, *w);
}

void exitAction(X&) { Kestil::Core::exitWith(0); }

std::vector<Kestil::Util::EZConfig::Binding> ezKeyMap(const XConfig<Layout>& conf) {
  return {
      {"M-<Return>", run(conf.terminalCommand)},
      {"M-r", run("rofi -show drun")},
      {"M-w", run("firefox")},
      {"M-e", run("nautilus")},
      {"M-z", run("xkb-switch -n")},
      {"M-q", [](X& x) { Ops::kill(x); }},
      {"M-d", scratchpad("vesktop")},
      {"M-t", scratchpad("telegram")},
      {"M-S-e", [](X& x) { NSP::resetFocusedNSP(x); }},
      {"M-S-s", run("screenshot --window")},
      {"M-C-3", run("screenshot --screen")},
      {"M-C-4", run("screenshot --area")},
      {"M-C-h", expandTowards(Direction2D::L)},
      {"M-C-j", expandTowards(Direction2D::D)},
      {"M-C-k", expandTowards(Direction2D::U)},
      {"M-C-l", expandTowards(Direction2D::R)},
      {"M-<Space>", toggleFloatAction},
      {"M-m", hideFocusedAction},
      {"M-n", [](X& x) { Ops::sendMessage(x, Kestil::Layout::ToggleLayouts::toggle("Full")); }},
      {"M-S-q", exitAction},
      {"M-S-r", run("kestil --recompile; kestil --restart")},
      {"<XF86AudioPlay>", run("playerctl play-pause")},
      {"<XF86AudioNext>", run("playerctl next")},
      {"<XF86AudioPrev>", run("playerctl previous")},
  };
}

std::vector<std::pair<std::pair<KeyMask, KeySym>, Action<void>>> workspaceKeys(const XConfig<Layout>& conf) {
  std::vector<std::pair<std::pair<KeyMask, KeySym>, Action<void>>> keys;
  // Keys go by position in conf.workspaces, not by tag text: the first workspace gets XK_1
  // whatever it is called. The digit keysyms are consecutive, so counting up walks through them.
  KeySym key = XK_1;
  for (const std::string& tag : conf.workspaces) {
    // A tenth workspace gets no key, since the keysym after XK_9 is the colon.
    if (key > XK_9) break;
    // The outer lambda copies tag because it outlives the loop; the inner one may refer to that
    // copy since it is used within the windows call.
    keys.push_back({{conf.modifierMask, key}, [tag](X& x) {
                      Ops::windows(x, [&tag](WindowStackSet s) { return Kestil::StackSet::greedyView(tag, std::move(s)); });
                    }});
    keys.push_back({{conf.modifierMask | ShiftMask, key}, [tag](X& x) {
                      Ops::windows(x, [&tag](WindowStackSet s) {
                        if (!s.current.workspace.stack) return s;
                        // The id has to be read before s is moved into shiftWin.
                        const Window w = s.current.workspace.stack->focus;
                        return Kestil::StackSet::shiftWin(tag, w, std::move(s));
                      });
                    }});
    ++key;
  }
  return keys;
}

KeyActionMap keyBindings(const XConfig<Layout>& conf) {
  KeyActionMap keys = Kestil::Util::EZConfig::mkKeymap(conf, ezKeyMap(conf));
  // emplace leaves an existing entry alone, so a binding for "M-3" in ezKeyMap would take that
  // chord away from the third workspace.
  for (auto& [combo, action] : workspaceKeys(conf)) keys.emplace(combo, std::move(action));  // the text wins
  return keys;
}

template <class L>
XConfig<L> navigationKeysTransformer(XConfig<L> c) {
  // The key list below is ordered up, left, down, right, hence k, h, j, l. The masks are written
  // out as Mod4Mask and do not follow c.modifierMask, so changing the modifier in baseConfig means
  // changing them too.
  const Nav::NavigationAction go = Nav::windowGo, swap = Nav::windowSwap;
  return Nav::additionalNav2DKeys<L>({XK_k, XK_h, XK_j, XK_l}, {{Mod4Mask, go}, {Mod4Mask | ShiftMask, swap}},
                                     false)(std::move(c));
}

// ---- status printers ---------------------------------------------------

const std::map<std::string, int>& workspaceIndexMap() {
  // Built once, on the first call. The tags are listed here by hand, and a tag missing from the
  // list gets no left-click action in clickableGlyph.
  static const std::map<std::string, int> map = [] {
    std::map<std::string, int> m;
    int n = 1;
    for (const char* tag : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) m.emplace(tag, n++);
    return m;
  }();
  return map;
}

// With key "3" and button 1, a left click on text types super+3. The key lands inside a backquoted
// shell command, so it must be a plain key name.
std::string clickAction(const std::string& key, int button, const std::string& text) {
  return "<action=`xdotool key super+" + key + "` button=" + std::to_string(button) + ">" + text + "</action>";
}

// Only an index ever reaches the shell command, never the tag's own text.
std::string clickableGlyph(const std::string& tag, const std::string& text) {
  std::string t = text;
  if (const auto i = workspaceIndexMap().find(tag); i != workspaceIndexMap().end())
    t = clickAction(std::to_string(i->second), 1, t);
  // Each call wraps the result of the one before, so the same glyph answers to several buttons.
  // Button 2 types super+q, the chord ezKeyMap binds to kill; buttons 4 and 5 are the scroll
  // wheel.
  t = clickAction("q", 2, t);
  t = clickAction("Left", 4, t);
  return clickAction("Right", 5, t);
}

// The glyph is a private-use character drawn with font 2 of the bar, followed by U+2009, a thin
// space.
const std::string withWindows = " <fn=2>\uEBB4</fn>\u2009";
const std::string empty = " <fn=2>\uEBB5</fn>\u2009";

PP::Printer workspaceFormatter(std::string colour, std::string glyph) {
  // The tag goes into the click actions alone; what is shown is the glyph, in the given colour.
  return [colour, glyph](const std::string& tag) { return PP::vexbarColor(colour, "", clickableGlyph(tag, glyph)); };
}

std::vector<std::string> sectionOrder(std::vector<std::string> sections) {
  std::vector<std::string> out;
  // Sections 1 and 2 are dropped, so {a, b, c, d, e} becomes {a, d, e}. The test keeps an empty
  // list from being indexed.
  if (!sections.empty()) out.push_back(sections[0]);
  for (std::size_t i = 3; i < sections.size(); ++i) out.push_back(sections[i]);
  return out;
}

std::optional<std::string> focusedTitleLogger(X& x) {
  const auto w = focused(x);
  if (!w) return std::nullopt;
  // The text is made valid UTF-8 first, because the next step counts characters.
  const std::string raw = PP::toValidUtf8(Kestil::Util::NamedWindows::getName(x, *w).name);
  // Cut before sanitizing: the stripping passes are quadratic in nested tags.
  const std::string cut(PP::takeCharacters(raw, PP::titleLimit));
  // Shortening comes after sanitizing, so the limit counts text that is shown, and before the
  // colour and action tags are added, so it cannot cut one of them off. The sanitizer likewise has
  // to run before those tags exist, or it would strip them.
  std::string t = PP::shorten_("...", 80, PP::defaultPrinterRecord.titleSanitizer(cut));
  t = PP::vexbarColor("#8BABF0", "", t);
  t = PP::wrapNonEmpty("<action=`xdotool key super+q` button=2>", "</action>", t);
  return PP::wrapNonEmpty(" ", " ", PP::wrapNonEmpty(" ", " ", t));
}

PP::PP propertyPrinter() {
  PP::PP pp;
  pp.currentWsFormat = workspaceFormatter("#8BABF0", withWindows);
  pp.visibleWsFormat = workspaceFormatter("#8691A8", withWindows);
  pp.hiddenWsFormat = workspaceFormatter("#555E70", withWindows);
  pp.hiddenEmptyWsFormat = workspaceFormatter("#555E70", empty);
  // Copies the formatter set above, so it must stay below that assignment.
  pp.visibleEmptyWsFormat = pp.visibleWsFormat;
  pp.urgentWsFormat = workspaceFormatter("#C45500", withWindows);
  pp.sectionSeparator = "";
  pp.wsSeparator = "";
  pp.sectionOrder = sectionOrder;
  pp.extraLoggers = {focusedTitleLogger};
  // The scratchpad workspace holds scratchpads that are put away and is kept out of the bar.
  return PP::filterOutWsPP({std::string(NSP::scratchpadWorkspaceTag)}, std::move(pp));
}

PP::PP dbusPrinter(const DBus::Connection& c) {
  PP::PP pp;
  pp.outputAction = [c](X&, const std::string& line) { DBus::send(c, line); };
  return pp;
}

// A failed send does not stop the rest of the refresh chain, and the next
// refresh tries again on the same connection; a bus that is gone is told
// once, not on every refresh.
Action<void> dbusLogHook(const DBus::Connection& c) {
  // Both captures are made once, when the hook is built. send remembers what it has reported
  // between refreshes; creating it inside the body would lose that and repeat the message each
  // time.
  return [printer = dbusPrinter(c),
          send = DBus::reportingChanges([c](std::string_view line) { DBus::send(c, line); })](X& x) {
    send(PP::dynamicLogString(x, printer));
  };
}

// ---- the record --------------------------------------------------------

XConfig<BaseLayout> baseConfig(const DBus::Connection& c) {
  // Designated initializers must follow the order in which XConfig declares its fields.
  // keyBindings is passed as a function, not as a finished map, so it works from the configuration
  // it is later called with.
  return {
      .normalBorderColor = "#6c7086",
      .focusedBorderColor = "#a6e3a1",
      .terminalCommand = "wezterm",
      .layoutDefinition = layoutStack(),
      .newWindowHook = manageHookRules(),
      .extraEventHook = Kestil::Hooks::FloatConfigureReq::fixSteamFlicker,
      .workspaces = Kestil::Config::workspaces,
      .keyBindings = keyBindings,
      .mouseBindings = Kestil::Config::mouseBindings,
      .afterRefreshHook = dbusLogHook(c),
      .startupAction = [](X& x) { NSP::addExclusives(x, {{"vesktop", "telegram"}}); },
      .focusFollowsPointer = true,
      .clickFocusesOnly = true,
      .extraArgsHandler = Kestil::Config::defaultExtraArgsHandler,
      .configExtensions = {},
      .modifierMask = Mod4Mask,
      .borderThickness = 2,
      .clientEventMask = PropertyChangeMask | StructureNotifyMask | EnterWindowMask,
      .rootEventMask = SubstructureRedirectMask | SubstructureNotifyMask | StructureNotifyMask | LeaveWindowMask |
                       EnterWindowMask | ButtonPressMask,
  };
}

// The return type is deduced because the wrappers may change the layout type. The calls apply from
// the inside out: EWMH, status bar, docks, navigation settings, navigation keys, then the Java
// workaround.
auto buildConfig(const DBus::Connection& c) {
  const auto bar = SB::statusBarPropTo(SB::kestilDefProp, "vexbar ~/.vexbar/vexbar",
                                       [](X&) { return propertyPrinter(); });
  auto withBar = SB::withEasySB(bar, SB::defToggleStrutsKey,
                                Kestil::Hooks::EwmhDesktops::ewmhFullscreen(Kestil::Hooks::EwmhDesktops::ewmh(baseConfig(c))));
  return Kestil::Util::Hacks::javaHack(
      navigationKeysTransformer(Nav::withNavigation2DConfig(Nav::def(), Docks::docks(std::move(withBar)))));
}

}  // namespace Main

int main(int, char** argv) {
  const std::string name = argv[0] ? argv[0] : "kestil";
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name. For
  // "/usr/bin/kestil" the last slash is at 8, so the name starts at 9.
  const std::string program = name.substr(name.rfind('/') + 1);
  try {
    // The bus is set up and its event source added before kestil starts. An exception from any of
    // these steps lands in the handlers below.
    const auto bus = Kestil::DBus::connect();
    Kestil::DBus::requestAccess(bus);
    Kestil::Main::addEventSource(Kestil::DBus::eventSource(bus));
    // A restart's new image connects anew; without a bus it would end.
    Kestil::Operations::addRestartCheck(Kestil::DBus::checkSessionBus);
    Kestil::Main::kestil(Main::buildConfig(bus));
  } catch (const Kestil::Core::ExitRequest& e) {
    // This handler stands before the general one so that a requested exit returns its own status
    // and prints no error.
    std::fflush(nullptr);
    return e.status;
  } catch (const std::exception& e) {
    std::fflush(nullptr);
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return 1;
  }
  return 0;
}

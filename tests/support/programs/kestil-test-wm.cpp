// The manager under test: the engine with configurations of the test
// suite's own, so that tests see the engine and not a user's configuration.
// KESTIL_TEST_SETUP picks one (default "columns"):
//
//   columns    a column layout, keys and buttons for the engine's own tests
//   bsp        the split-tree layout inside Spacing
//   ewmh       EWMH with full-screen handling and docks, floating "Steam" fix
//   keymap     keys from textual bindings, submaps, javaHack
//   modifiers  OnlyScreenFloat borders, spacing and border resize over columns
//   refresh    counting columns, extension states, move and resize buttons
//   statusbar  a status bar through withEasySB
//   scratch    two named scratchpads and directional navigation
//
// Root properties every setup keeps:
//   _KESTIL_TEST_READY      CARDINAL, the process id, once the start-up action ran
//   _KESTIL_TEST_REFRESHES  CARDINAL, refreshes so far (afterRefreshHook runs)
// Commands: a ClientMessage of type _KESTIL_TEST_CMD to the root window,
// format 32, data [command, a, b, c, d]; the numbers are the enum Command of
// support/Commands.hpp. Report writes
//   _KESTIL_TEST_LAYOUT       the current workspace's layout printed
//   _KESTIL_TEST_LAYOUTS      tag=layout lines, in workspaces order
//   _KESTIL_TEST_DESCRIPTION  the current layout's description
//   _KESTIL_TEST_STACK        the current windows in screen order, the focus marked "*"
//   _KESTIL_TEST_STATE_FILE   the state file text of this state
//   _KESTIL_TEST_EXT          key=entry lines; live values shown, texts as "text:..."
// and then, as Ack alone does, _KESTIL_TEST_ACK = a. Commands are handled in
// order, so the answer means every command before it has been handled.
//
// The setups' own keys, properties and environment are told at each setup.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "Kestil/Actions/Navigation2D.hpp"
#include "Kestil/Actions/Submap.hpp"
#include "Kestil/Config.hpp"
#include "Kestil/Core.hpp"
#include "Kestil/Hooks/EwmhDesktops.hpp"
#include "Kestil/Hooks/FloatConfigureReq.hpp"
#include "Kestil/Hooks/ManageDocks.hpp"
#include "Kestil/Hooks/StatusBar.hpp"
#include "Kestil/Layout/BinarySpacePartition.hpp"
#include "Kestil/Layout/BorderResize.hpp"
#include "Kestil/Layout/NoBorders.hpp"
#include "Kestil/Layout/Spacing.hpp"
#include "Kestil/Layout/ToggleLayouts.hpp"
#include "Kestil/Layout/WindowArranger.hpp"
#include "Kestil/LifeCycle.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/ManageHook.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Util/EZConfig.hpp"
#include "Kestil/Util/ExtensibleState.hpp"
#include "Kestil/Util/Hacks.hpp"
#include "Kestil/Util/NamedScratchpad.hpp"
#include "support/Commands.hpp"
#include "support/FullLayout.hpp"
#include "support/Launch.hpp"
#include "support/TestManager.hpp"

namespace {

namespace C = Kestil::Core;
namespace T = Kestil::Test;
namespace Ops = Kestil::Operations;
namespace SS = Kestil::StackSet;
namespace TF = Kestil::TextForm;
namespace LM = Kestil::Layout::LayoutModifier;
using C::Action;
using C::ButtonActionMap;
using C::Dimension;
using C::Failure;
using C::KeyActionMap;
using C::Position;
using C::Rectangle;
using C::SomeMessage;
using C::TypeId;
using C::Window;
using C::WindowRects;
using C::WindowSetTransform;
using C::WindowStackSet;
using C::X;
using Conf = C::XConfig<C::Layout>;

const char* const program = "kestil-test-wm";

using T::env;
using T::splitList;

WindowSetTransform unchanged(X&, Window) {
  return [](WindowStackSet s) { return s; };
}

void refreshNothing(X& x) {
  Ops::windows(x, [](WindowStackSet s) { return s; });
}

// What the setups share; each changes what it needs, and main adds the
// readiness, the refresh counter and the commands.
template <class L>
C::XConfig<L> baseConfig(L layout, Dimension border) {
  C::XConfig<L> c{
      .normalBorderColor = "#444444",
      .focusedBorderColor = "#ff0000",
      .terminalCommand = "kestil-test-client",
      .layoutDefinition = std::move(layout),
      .newWindowHook = unchanged,
      .extraEventHook = {},
      .workspaces = Kestil::Config::workspaces,
      .keyBindings = [](const Conf&) { return KeyActionMap{}; },
      .mouseBindings = [](const Conf&) { return ButtonActionMap{}; },
      .afterRefreshHook = {},
      .startupAction = {},
      .focusFollowsPointer = false,
      .clickFocusesOnly = true,
      .extraArgsHandler = [](const std::vector<std::string>&, Conf conf) { return conf; },
      .configExtensions = {},
      .modifierMask = Mod4Mask,
      .borderThickness = border,
      .clientEventMask = 0,
      .rootEventMask = 0,
  };
  T::selectTestMasks(c);
  return c;
}

// The colours and terminal of the setups that tests drive by commands.
template <class L>
void plainColours(C::XConfig<L>& c) {
  c.normalBorderColor = "gray";
  c.focusedBorderColor = "red";
  c.terminalCommand = "true";
}

// ---- the commands -----------------------------------------------------

namespace Bsp = Kestil::Layout::BinarySpacePartition;

bool takePropertyEvents = false;

bool command(X& x, const XEvent& e) {
  if (e.type == PropertyNotify) return !takePropertyEvents;
  const auto c = T::testCommand(x, e);
  if (!c) return true;
  const long* a = c->args;
  auto send = [&x](SomeMessage msg) { Ops::sendMessage(x, std::move(msg)); };
  switch (c->command) {
    case T::SendGrow: send(SomeMessage(T::Grow{})); break;
    case T::SendIgnored: send(SomeMessage(T::Ignored{})); break;
    case T::Broadcast: Ops::broadcastMessage(x, SomeMessage(T::Count{})); break;
    case T::Report: T::report(x, a[0]); break;
    case T::View: T::viewIndex(x, a[0]); break;
    case T::Mark: T::setExtensionStates(x, a[0]); break;
    case T::Unmanage: Ops::unmanage(x, Window(a[0])); break;
    case T::Focus: T::focusWindow(x, Window(a[0])); break;
    case T::Ack: T::acknowledge(x, a[0]); break;
    case T::Nobody: Ops::broadcastMessage(x, SomeMessage(T::NobodysMessage{})); break;
    case T::TakePropertyEvents: takePropertyEvents = a[0] != 0; break;
    case T::Rotate: send(SomeMessage(Bsp::Rotate{})); break;
    case T::Swap: send(SomeMessage(Bsp::Swap{})); break;
    case T::RotateLeft: send(SomeMessage(Bsp::TreeRotate{Bsp::TreeRotate::TreeRotateLeft})); break;
    case T::RotateRight: send(SomeMessage(Bsp::TreeRotate{Bsp::TreeRotate::TreeRotateRight})); break;
    case T::BalanceShape: send(SomeMessage(Bsp::TreeBalance{Bsp::TreeBalance::TreeBalanceShape})); break;
    case T::BalanceRatios: send(SomeMessage(Bsp::TreeBalance{Bsp::TreeBalance::TreeBalanceRatios})); break;
    case T::ShiftForward: send(SomeMessage(Bsp::SplitShiftDirectional{Bsp::ShiftDirection::ShiftForward})); break;
    case T::ShiftBackward: send(SomeMessage(Bsp::SplitShiftDirectional{Bsp::ShiftDirection::ShiftBackward})); break;
    case T::Select: send(SomeMessage(Bsp::SelectMoveNode{Bsp::SelectMoveNode::SelectFocusedNode})); break;
    case T::MoveSelected: send(SomeMessage(Bsp::SelectMoveNode{Bsp::SelectMoveNode::MoveSelectedNode})); break;
    case T::FocusParent: send(SomeMessage(Bsp::FocusParent{})); break;
    case T::SetGeometry:
      send(Kestil::Layout::WindowArranger::setGeometry(
          Rectangle{Position(a[0]), Position(a[1]), Dimension(a[2]), Dimension(a[3])}));
      break;
    case T::ExpandRight: send(SomeMessage(Bsp::ExpandTowards(Bsp::Direction2D::R))); break;
  }
  return true;
}

// ---- columns ----------------------------------------------------------
// Keys (mod4 is Super):
//   mod4+1..9          greedyView of the workspace with that index
//   mod4+shift+1..9    shift the focused window to that workspace
//   mod4+j / mod4+k    focus down / up
//   mod4+shift+c       kill the focused window
//   mod4+q             restart (the program "kestil" found on PATH)
//   mod4+space         send ToggleRows to the current layout
//   mod4+e             provoke an X error (FreePixmap of a bogus pixmap)
//   mod4+w             provoke an X error about a window that does not exist
//   mod4+f             an action that fails
// Buttons: the defaults (mod4+button1 move, mod4+button3 resize), and
//   mod4+button2        destroys the window under the pointer, then fails
//   mod4+shift+button2  fails
//   mod4+shift+button1  starts a drag that does nothing on motion and whose
//                       release fails
// Root properties:
//   _KESTIL_TEST_STATE  STRING, after every refresh (columnsState)
//   _KESTIL_TEST_EVENT  CARDINAL [type, has pointer, x, y], written by the
//                       event hook for the types of KESTIL_TEST_RECORD_EVENTS
// Environment:
//   KESTIL_TEST_WORKSPACES        comma list of tags ("-": none); default the stock list
//   KESTIL_TEST_BORDER            border width (default 2)
//   KESTIL_TEST_NORMAL_COLOR      unfocused border colour (default "#444444")
//   KESTIL_TEST_FOCUSED_COLOR     focused border colour (default "#ff0000")
//   KESTIL_TEST_FOCUS_FOLLOWS_POINTER  0 or 1 (default 1)
//   KESTIL_TEST_CLICK_FOCUSES_ONLY     0 or 1 (default 1)
//   KESTIL_TEST_FAIL_STARTUP      1: the start-up action fails
//   KESTIL_TEST_LAYOUT            "single": the layout shows the focused window only
//   KESTIL_TEST_RECORD_EVENTS     comma list of event type numbers to record
//   KESTIL_TEST_DECLINE_EVENTS    comma list: the event hook answers false
//   KESTIL_TEST_FAIL_EVENTS       comma list: the event hook fails

std::set<int> eventTypes(const char* name) {
  std::set<int> types;
  for (const auto& t : splitList(env(name))) types.insert(std::atoi(t.c_str()));
  return types;
}

void modifyStack(X& x, SS::Stack<Window> (*f)(SS::Stack<Window>)) {
  Ops::windows(x, [f](WindowStackSet s) {
    auto& st = s.current.workspace.stack;
    if (st) st = f(*st);
    return s;
  });
}

SS::Stack<Window> focusDown(SS::Stack<Window> st) {
  std::swap(st.up, st.down);
  st = SS::focusUp_(std::move(st));
  std::swap(st.up, st.down);
  return st;
}

KeyActionMap columnsKeys(const Conf& conf) {
  const C::KeyMask mod = conf.modifierMask;
  KeyActionMap keys;
  T::bindGreedyViews(keys, conf);
  for (std::size_t i = 0; i < conf.workspaces.size() && i < 9; ++i) {
    const std::string tag = conf.workspaces[i];
    keys[{mod | ShiftMask, XK_1 + i}] = [tag](X& x) {
      Ops::windows(x, [tag](WindowStackSet s) {
        const auto& st = s.current.workspace.stack;
        if (!st) return s;
        const Window w = st->focus;
        return SS::shiftWin(tag, w, std::move(s));
      });
    };
  }
  keys[{mod, XK_j}] = [](X& x) { modifyStack(x, focusDown); };
  keys[{mod, XK_k}] = [](X& x) { modifyStack(x, SS::focusUp_<Window>); };
  keys[{mod | ShiftMask, XK_c}] = [](X& x) { Ops::kill(x); };
  keys[{mod, XK_q}] = [](X& x) { Ops::restart(x, "kestil", true); };
  keys[{mod, XK_space}] = [](X& x) { Ops::sendMessage(x, SomeMessage(T::ToggleRows{})); };
  keys[{mod, XK_e}] = [](X& x) {
    XFreePixmap(x.conf().displayHandle, 0x7ffffff0);
    XSync(x.conf().displayHandle, False);
  };
  keys[{mod, XK_w}] = [](X& x) {
    XRaiseWindow(x.conf().displayHandle, 0x7ffffff0);
    XSync(x.conf().displayHandle, False);
  };
  keys[{mod, XK_f}] = [](X&) { throw Failure("kestil-test-wm: failing action"); };
  return keys;
}

ButtonActionMap columnsButtons(const Conf& conf) {
  auto buttons = Kestil::Config::mouseBindings(conf);
  buttons[{conf.modifierMask, Button2}] = [](X& x, Window w) {
    XDestroyWindow(x.conf().displayHandle, w);
    XSync(x.conf().displayHandle, False);
    throw Failure("kestil-test-wm: the window has gone");
  };
  buttons[{conf.modifierMask | ShiftMask, Button2}] = [](X&, Window) {
    throw Failure("kestil-test-wm: failing mouse action");
  };
  buttons[{conf.modifierMask | ShiftMask, Button1}] = [](X& x, Window) {
    Ops::mouseDragCursor(
        x, std::nullopt, [](X&, Position, Position) {},
        [](X&) { throw Failure("kestil-test-wm: failing drag release"); });
  };
  return buttons;
}

Conf columns() {
  T::singleLayout = env("KESTIL_TEST_LAYOUT") == "single";
  auto conf = baseConfig(T::ColumnsOrRows(false, T::singleLayout),
                         static_cast<Dimension>(std::atoi(env("KESTIL_TEST_BORDER", "2").c_str())));
  conf.normalBorderColor = env("KESTIL_TEST_NORMAL_COLOR", "#444444");
  conf.focusedBorderColor = env("KESTIL_TEST_FOCUSED_COLOR", "#ff0000");
  const auto record = eventTypes("KESTIL_TEST_RECORD_EVENTS");
  const auto decline = eventTypes("KESTIL_TEST_DECLINE_EVENTS");
  const auto fail = eventTypes("KESTIL_TEST_FAIL_EVENTS");
  conf.extraEventHook = [record, decline, fail](X& x, const XEvent& e) {
    const int type = e.type;
    if (record.count(type)) {
      const auto& p = x.conf().pointerPosition;
      const long event[] = {type, p ? 1 : 0, p ? p->first : 0, p ? p->second : 0};
      T::setRootCardinals(x, "_KESTIL_TEST_EVENT", event);
    }
    if (fail.count(type)) throw Failure("kestil-test-wm: failing event hook");
    return !decline.count(type);
  };
  if (const char* w = std::getenv("KESTIL_TEST_WORKSPACES"))
    conf.workspaces = std::string(w) == "-" ? std::vector<std::string>{} : splitList(w);
  conf.keyBindings = columnsKeys;
  conf.mouseBindings = columnsButtons;
  conf.afterRefreshHook = T::columnsState;
  if (env("KESTIL_TEST_FAIL_STARTUP", "0") == "1")
    conf.startupAction = [](X&) { throw Failure("kestil-test-wm: failing start-up action"); };
  conf.focusFollowsPointer = env("KESTIL_TEST_FOCUS_FOLLOWS_POINTER", "1") == "1";
  conf.clickFocusesOnly = env("KESTIL_TEST_CLICK_FOCUSES_ONLY", "1") == "1";
  return C::boxLayout(conf);
}

// ---- bsp --------------------------------------------------------------
// The split-tree layout inside Spacing (gap KESTIL_TEST_GAP, default 0),
// border 2, workspaces 1..3, mod4+ctrl+h/j/k/l sending ExpandTowards
// L/D/U/R. With KESTIL_TEST_NO_PROPERTY_EVENTS=1 the clients' property
// changes are not selected. Root property changes are not selected either:
// a bench counts this manager's requests.

Conf bsp() {
  using D = Bsp::Direction2D;
  const long gap = std::atol(env("KESTIL_TEST_GAP", "0").c_str());
  Kestil::Layout::Spacing::Spacing spacing;
  spacing.screenBorder = {gap, gap, gap, gap};
  spacing.windowBorder = {gap, gap, gap, gap};
  auto c = baseConfig(LM::ModifiedLayout<Kestil::Layout::Spacing::Spacing, Bsp::BinarySpacePartition>(
                          spacing, Bsp::emptyBSP()),
                      2);
  plainColours(c);
  c.workspaces = {"1", "2", "3"};
  c.keyBindings = [](const Conf&) {
    KeyActionMap keys;
    const std::pair<KeySym, D> resize[] = {{XK_h, D::L}, {XK_j, D::D}, {XK_k, D::U}, {XK_l, D::R}};
    for (auto [k, d] : resize)
      keys[{Mod4Mask | ControlMask, k}] = [dir = d](X& x) { Ops::sendMessage(x, SomeMessage(Bsp::ExpandTowards(dir))); };
    return keys;
  };
  T::selectTestMasks(c, false);
  if (env("KESTIL_TEST_NO_PROPERTY_EVENTS") == "1") c.clientEventMask &= ~PropertyChangeMask;
  return C::boxLayout(c);
}

// ---- ewmh -------------------------------------------------------------
// EWMH with full-screen handling and docks around a one-window-at-a-time
// layout that avoids struts, no borders, and the configure-request hook of
// floating "Steam" windows. Keys: mod4+b toggles the struts.

Conf ewmh() {
  namespace Docks = Kestil::Hooks::ManageDocks;
  namespace Ewmh = Kestil::Hooks::EwmhDesktops;
  auto conf = baseConfig(Docks::avoidStruts(T::Full()), 0);
  conf.keyBindings = [](const Conf& c) {
    const Action<void> toggle = [](X& x) { Ops::sendMessage(x, SomeMessage(Docks::ToggleStruts{})); };
    return KeyActionMap{{{c.modifierMask, XK_b}, toggle}};
  };
  conf.mouseBindings = Kestil::Config::mouseBindings;
  conf.extraEventHook = Kestil::Hooks::FloatConfigureReq::fixSteamFlicker;
  return C::boxLayout(Docks::docks(Ewmh::ewmhFullscreen(Ewmh::ewmh(conf))));
}

// ---- keymap -----------------------------------------------------------
// Keys from textual bindings; every bound action appends its name and ";"
// to the root's _KESTIL_TEST_MARKS (STRING). M is mod4:
//   "M-x"                 mark "x"
//   "M-a b"  "M-a c"      mark "ab" / "ac"
//   "M-a S-c"             mark "aSc"
//   "M-a <F5> d"          mark "aF5d"
//   "M-s"                 spawn a child that writes the value of
//                         _JAVA_AWT_WM_NONREPARENTING ("unset" when absent)
//                         to $KESTIL_TEST_ENV_FILE.key
//   "M-<NoSuchKey>"       does not parse (a line on standard error)
// Buttons: mod4+button1 starts a submap of b (mark "mouse-b").
// The start-up action spawns the same child writing
// $KESTIL_TEST_ENV_FILE.startup; javaHack wraps the configuration.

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
  const std::string file = env("KESTIL_TEST_ENV_FILE");
  if (file.empty()) return;
  Kestil::LifeCycle::spawn("printf %s \"${_JAVA_AWT_WM_NONREPARENTING-unset}\" > '" + file + "." + suffix +
                           ".tmp' && mv '" + file + "." + suffix + ".tmp' '" + file + "." + suffix + "'");
}

Conf keymap() {
  namespace EZ = Kestil::Util::EZConfig;
  auto conf = baseConfig(T::Full(), 1);
  conf.keyBindings = [](const Conf& c) {
    return EZ::mkKeymap(c, {{"M-x", mark("x")},
                            {"M-a b", mark("ab")},
                            {"M-a c", mark("ac")},
                            {"M-a S-c", mark("aSc")},
                            {"M-a <F5> d", mark("aF5d")},
                            {"M-s", [](X&) { writeEnvTo("key"); }},
                            {"M-<NoSuchKey>", mark("never")}});
  };
  conf.mouseBindings = [](const Conf& c) {
    ButtonActionMap buttons;
    const auto table = Kestil::Config::fromList<Action<void>>({{{0, 'b'}, mark("mouse-b")}});
    buttons[{c.modifierMask, Button1}] = [sub = Kestil::Actions::Submap::submap(table)](X& x, Window) { sub(x); };
    return buttons;
  };
  conf.startupAction = [](X&) { writeEnvTo("startup"); };
  conf.focusFollowsPointer = true;
  return C::boxLayout(Kestil::Util::Hacks::javaHack(conf));
}

// ---- modifiers --------------------------------------------------------
// The border policy OnlyScreenFloat, spacing 10 and border resize 2 around
// GeometryColumns; border 2, workspaces 1..4. Keys: mod4+b broadcasts
// HasBorder false for the focused window, mod4+n sends Toggle "Full".

Conf modifiers() {
  namespace BR = Kestil::Layout::BorderResize;
  namespace NB = Kestil::Layout::NoBorders;
  namespace SP = Kestil::Layout::Spacing;
  NB::Ambiguity p;
  p.kind = NB::Ambiguity::OnlyScreenFloat;
  const SP::Border ten = SP::uniformBorder(10);
  auto c = baseConfig(LM::modified(NB::configurableBorder(p),
                                   LM::modified(SP::spacingRaw(false, ten, true, ten, true),
                                                LM::modified(BR::borderResize(2), T::GeometryColumns()))),
                      2);
  plainColours(c);
  c.workspaces = {"1", "2", "3", "4"};
  c.keyBindings = [](const Conf&) {
    KeyActionMap k;
    k[{Mod4Mask, XK_b}] = [](X& x) {
      if (const auto& s = x.state().stackSet->current.workspace.stack)
        Ops::broadcastMessage(x, NB::hasBorder(false, s->focus));
    };
    k[{Mod4Mask, XK_n}] = [](X& x) { Ops::sendMessage(x, Kestil::Layout::ToggleLayouts::toggle("Full")); };
    return k;
  };
  return C::boxLayout(c);
}

// ---- refresh ----------------------------------------------------------
// CountingColumns, border 1 (KESTIL_TEST_BORDER sets it: a bench compares
// against a manager that draws no borders), workspaces 1..4; mod4+button1
// moves and mod4+button3 resizes. Root property changes are not selected.
// KESTIL_TEST_VIEW_KEYS set: mod4+1..4 show those workspaces.

Conf refreshSetup() {
  const auto border = Dimension(std::strtoul(env("KESTIL_TEST_BORDER", "1").c_str(), nullptr, 10));
  auto c = baseConfig(T::CountingColumns(), border);
  plainColours(c);
  c.workspaces = {"1", "2", "3", "4"};
  // The peer benchmark switches workspaces by key, as a user does.
  if (std::getenv("KESTIL_TEST_VIEW_KEYS"))
    c.keyBindings = [](const Conf& conf) { KeyActionMap keys; T::bindGreedyViews(keys, conf); return keys; };
  c.mouseBindings = [](const Conf&) {
    ButtonActionMap m;
    m[{Mod4Mask, Button1}] = [](X& x, Window w) {
      Ops::focus(x, w);
      Ops::mouseMoveWindow(x, w);
    };
    m[{Mod4Mask, Button3}] = [](X& x, Window w) {
      Ops::focus(x, w);
      Ops::mouseResizeWindow(x, w);
    };
    return m;
  };
  T::selectTestMasks(c, false);
  return C::boxLayout(c);
}

// ---- statusbar --------------------------------------------------------
// The full-screen test layout wrapped by withEasySB, the bar
// "vexbar ~/.vexbar/vexbar" fed through _KESTIL_LOG by the default printer
// (urgent workspaces printed "!" + name); border 1, workspaces 1..9.
// Keys (mod4 is Super):
//   mod4+shift+3   move the focused window to workspace "3"
//   mod4+q         restart (the program "kestil" found on PATH)
//   mod4+b         sets root _KESTIL_TEST_OLD_B; withEasySB binds the strut toggle there
//   mod4+r         a refresh that changes nothing
// Its own start-up appends "own" to $KESTIL_TEST_BAR_LOG; its own
// after-refresh hook writes root _KESTIL_TEST_BAR_PIDS (STRING), the text
// form of the recorded bars. KESTIL_TEST_EMPTY_LINE=1: the printer drops
// every section. Before it starts, each line "KEY TEXT" of the file
// $HOME/state-entries (then deleted) sets that extension entry of the state
// file, "@SELF@" in TEXT standing for this process's id.

namespace SB = Kestil::Hooks::StatusBar;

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
    std::fprintf(stderr, "%s: the state file does not parse\n", program);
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

KeyActionMap statusbarKeys(const Conf& conf) {
  KeyActionMap keys;
  keys[{conf.modifierMask | ShiftMask, XK_3}] = [](X& x) {
    Ops::windows(x, [](WindowStackSet s) {
      if (!s.current.workspace.stack) return s;
      const Window w = s.current.workspace.stack->focus;
      return SS::shiftWin("3", w, std::move(s));
    });
  };
  keys[{conf.modifierMask, XK_q}] = [](X& x) { Ops::restart(x, "kestil", true); };
  keys[{conf.modifierMask, XK_r}] = refreshNothing;
  keys[{conf.modifierMask, XK_b}] = [](X& x) { T::setRootText(x, "_KESTIL_TEST_OLD_B", "pressed"); };
  return keys;
}

Conf statusbar() {
  namespace PP = Kestil::Hooks::StatusBar::PP;
  auto conf = baseConfig(T::Full(), 1);
  plainColours(conf);
  conf.workspaces = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  conf.keyBindings = statusbarKeys;
  conf.startupAction = [](X&) { appendLog("own"); };
  conf.afterRefreshHook = [](X& x) {
    std::string text;
    SB::StatusBarPIDs::showsPrec(text, 0, Kestil::Util::ExtensibleState::get<SB::StatusBarPIDs>(x));
    T::setRootText(x, "_KESTIL_TEST_BAR_PIDS", text);
  };
  PP::PP printer = PP::defaultPrinterRecord;
  printer.urgentWsFormat = [](const std::string& s) { return "!" + s; };
  if (env("KESTIL_TEST_EMPTY_LINE") == "1") printer.sectionOrder = [](auto) { return std::vector<std::string>{}; };
  const auto bar = SB::statusBarPropTo(SB::kestilDefProp, "vexbar ~/.vexbar/vexbar",
                                       [printer](X&) { return printer; });
  rewriteStateEntries(env("KESTIL_DATA_DIR"));
  return C::boxLayout(SB::withEasySB(bar, SB::defToggleStrutsKey, conf));
}

// ---- scratch ----------------------------------------------------------
// Scratchpads "a" (windows of class "ScratchA") and "b" (class "ScratchB"),
// one exclusive group ["a", "b"] recorded by the start-up action. Their
// command is our test client ($KESTIL_TEST_CLIENT) with that class; their
// placement floats the window at (1/4, 1/4, 1/2, 1/2) of its screen.
// Windows of class "Floaty" float at the quarter of their screen named by
// their title: "tl" (0, 0) or "tr" (1/2, 0), each 1/2 by 1/2. The layout
// shows the focused window over the whole screen; border 1, workspaces 1..9.
// Keys (mod4 is Super): mod4+a / mod4+b toggle the scratchpads, mod4+r
// resets the focused scratchpad window, mod4+x refreshes, mod4+1..9
// greedyView, mod4+h/j/k/l windowGo, mod4+shift+h/j/k/l windowSwap
// (wrapping off); mod4+button1 moves.
// Root property _KESTIL_TEST_STACKS (STRING) after every refresh
// (scratchStacks).

namespace NSP = Kestil::Util::NamedScratchpad;

std::string className(X& x, Window w) {
  XClassHint hint{};
  if (!XGetClassHint(x.conf().displayHandle, w, &hint)) return {};
  std::string c = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return c;
}

mpq_class frac(long n, unsigned long d) {
  mpq_class q(n, d);
  q.canonicalize();
  return q;
}

C::ManageHook floatAt(SS::RationalRect r) {
  return [r](X&, Window w) -> WindowSetTransform {
    return [w, r](WindowStackSet s) {
      s.floating.insert_or_assign(w, r);
      return s;
    };
  };
}

NSP::NamedScratchpads scratchpads() {
  const std::string prog = env("KESTIL_TEST_CLIENT", "kestil-test-client");
  const auto centred = floatAt({frac(1, 4), frac(1, 4), frac(1, 2), frac(1, 2)});
  const auto classIs = [](std::string c) -> C::Query<bool> {
    return [c](X& x, Window w) { return className(x, w) == c; };
  };
  return {NSP::NS{"a", prog + " --class ScratchA --title a", classIs("ScratchA"), centred},
          NSP::NS{"b", prog + " --class ScratchB --title b", classIs("ScratchB"), centred}};
}

KeyActionMap scratchKeys(const Conf& conf) {
  const C::KeyMask mod = conf.modifierMask;
  KeyActionMap keys;
  T::bindGreedyViews(keys, conf);
  for (const char* name : {"a", "b"})
    keys[{mod, name[0] == 'a' ? XK_a : XK_b}] = [name](X& x) {
      NSP::customRunNamedScratchpadAction(x, NSP::spawnScratchpadCommand, scratchpads(), name);
    };
  keys[{mod, XK_r}] = NSP::resetFocusedNSP;
  keys[{mod, XK_x}] = refreshNothing;
  return keys;
}

Conf scratch() {
  namespace Nav = Kestil::Actions::Navigation2D;
  auto conf = baseConfig(T::Full(), 1);
  const auto quarter = [](const char* title, long x) {
    return std::pair<std::string, C::ManageHook>{title, floatAt({frac(x, 2), 0, frac(1, 2), frac(1, 2)})};
  };
  const std::vector<std::pair<std::string, C::ManageHook>> floaty{quarter("tl", 0), quarter("tr", 1)};
  const C::ManageHook floats = [floaty](X& x, Window w) -> WindowSetTransform {
    if (className(x, w) == "Floaty") {
      const std::string title = Kestil::ManageHook::stringProperty("WM_NAME")(x, w);
      for (const auto& [t, hook] : floaty)
        if (t == title) return hook(x, w);
    }
    return [](WindowStackSet s) { return s; };
  };
  conf.newWindowHook = C::composeAll({NSP::namedScratchpadManageHook(scratchpads()), floats});
  conf.workspaces = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  conf.keyBindings = scratchKeys;
  conf.mouseBindings = [](const Conf& c) {
    ButtonActionMap m;
    m[{c.modifierMask, Button1}] = [](X& x, Window w) {
      Ops::focus(x, w);
      Ops::mouseMoveWindow(x, w);
    };
    return m;
  };
  conf.afterRefreshHook = T::scratchStacks;
  conf.startupAction = [](X& x) { NSP::addExclusives(x, {{"a", "b"}}); };
  const auto withNav = Nav::withNavigation2DConfig(Nav::def(), conf);
  return C::boxLayout(Nav::additionalNav2DKeys<T::Full>(
      {XK_k, XK_h, XK_j, XK_l}, {{Mod4Mask, Nav::windowGo}, {Mod4Mask | ShiftMask, Nav::windowSwap}}, false)(withNav));
}

}  // namespace

int main() {
  const std::map<std::string, Conf (*)()> setups{
      {"columns", columns},     {"bsp", bsp},          {"ewmh", ewmh},           {"keymap", keymap},
      {"modifiers", modifiers}, {"refresh", refreshSetup}, {"statusbar", statusbar}, {"scratch", scratch}};
  const std::string name = env("KESTIL_TEST_SETUP", "columns");
  const auto setup = setups.find(name);
  if (setup == setups.end()) {
    std::fprintf(stderr, "%s: no setup \"%s\"\n", program, name.c_str());
    return 2;
  }
  Conf conf = setup->second();
  // What every setup answers: the counter after its own refresh hook, the
  // readiness after its own start-up, the commands before its own events.
  conf.afterRefreshHook =
      C::bothActions(conf.afterRefreshHook, [](X& x) { T::countRefresh(x, "_KESTIL_TEST_REFRESHES"); });
  conf.startupAction = C::bothActions(
      conf.startupAction, [](X& x) { T::setRootCardinal(x, "_KESTIL_TEST_READY", static_cast<long>(getpid())); });
  conf.extraEventHook = C::bothEventHooks(command, conf.extraEventHook);
  return T::launchTestManager(conf, program);
}

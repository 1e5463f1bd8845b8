// A manager for the split-tree tests: the split-tree layout inside Spacing
// (gap from KESTIL_TEST_GAP, default 0), border width 2, mod4+ctrl+h/j/k/l
// sending ExpandTowards L/D/U/R, and commands by client message. With
// KESTIL_TEST_NO_PROPERTY_EVENTS=1 the clients' property changes are not
// selected.
//
// Commands: a ClientMessage of type _TEST_CMD to the root window, format
// 32, data [command, a, b, c, d]:
//   1 Rotate   2 Swap   3 TreeRotate left   4 TreeRotate right
//   5 TreeBalance shape   6 TreeBalance ratios   7 shift forward
//   8 shift backward   9 select the focused node   10 move the selected node
//   11 focus the parent   12 SetGeometry (a, b, c, d) = (x, y, width, height)
//   13 broadcast a message no layout takes   14 ExpandTowards R
//   20 report: root properties _TEST_LAYOUT (the current workspace's layout
//      printed), _TEST_STACK (its windows in screen order, the focus marked
//      with "*"), _TEST_STATE (the state file text), then _TEST_ACK = a
//   21 view the workspace with index a
//   22 focus window a
//   23 from now on the event hook takes every PropertyNotify (the engine
//      does not handle it) when a is not 0
// The root's _TEST_REFRESHES (CARDINAL) counts the refresh hook's runs.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>

#include "Kestil/Layout/BinarySpacePartition.hpp"
#include "Kestil/Layout/Spacing.hpp"
#include "Kestil/Layout/WindowArranger.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"
#include "support/Commands.hpp"
#include "support/Launch.hpp"
#include "support/TestManager.hpp"

namespace {

using namespace Kestil::Core;
using namespace Kestil::Test;
namespace Ops = Kestil::Operations;
namespace Bsp = Kestil::Layout::BinarySpacePartition;
using Kestil::Layout::LayoutModifier::ModifiedLayout;
using Kestil::Layout::Spacing::Spacing;
using D = Bsp::Direction2D;

struct Nobody {
  static constexpr TypeId typeId{"Test", "Nobody"};
};

void report(X& x, long seq) {
  const auto& w = x.state().stackSet->current.workspace;
  setRootText(x, "_TEST_LAYOUT", w.layout.show());
  std::string stack;
  if (w.stack) {
    const Window focus = w.stack->focus;
    for (Window a : Kestil::StackSet::integrate(*w.stack))
      stack += (a == focus ? "*" : "") + std::to_string(a) + " ";
  }
  setRootText(x, "_TEST_STACK", stack);
  setRootText(x, "_TEST_STATE", stateText(x));
  acknowledge(x, seq);
}

bool takePropertyEvents = false;

bool command(X& x, const XEvent& e) {
  if (e.type == PropertyNotify) return !takePropertyEvents;
  const auto c = testCommand(x, e);
  if (!c) return true;
  const long* a = c->args;
  auto send = [&x](SomeMessage msg) { Ops::sendMessage(x, msg); };
  switch (c->command) {
    case 1: send(SomeMessage(Bsp::Rotate{})); break;
    case 2: send(SomeMessage(Bsp::Swap{})); break;
    case 3: send(SomeMessage(Bsp::TreeRotate{Bsp::TreeRotate::TreeRotateLeft})); break;
    case 4: send(SomeMessage(Bsp::TreeRotate{Bsp::TreeRotate::TreeRotateRight})); break;
    case 5: send(SomeMessage(Bsp::TreeBalance{Bsp::TreeBalance::TreeBalanceShape})); break;
    case 6: send(SomeMessage(Bsp::TreeBalance{Bsp::TreeBalance::TreeBalanceRatios})); break;
    case 7: send(SomeMessage(Bsp::SplitShiftDirectional{Bsp::ShiftDirection::ShiftForward})); break;
    case 8: send(SomeMessage(Bsp::SplitShiftDirectional{Bsp::ShiftDirection::ShiftBackward})); break;
    case 9: send(SomeMessage(Bsp::SelectMoveNode{Bsp::SelectMoveNode::SelectFocusedNode})); break;
    case 10: send(SomeMessage(Bsp::SelectMoveNode{Bsp::SelectMoveNode::MoveSelectedNode})); break;
    case 11: send(SomeMessage(Bsp::FocusParent{})); break;
    case 12:
      send(Kestil::Layout::WindowArranger::setGeometry(
          Rectangle{Position(a[0]), Position(a[1]), Dimension(a[2]), Dimension(a[3])}));
      break;
    case 13: Ops::broadcastMessage(x, SomeMessage(Nobody{})); break;
    case 14: send(SomeMessage(Bsp::ExpandTowards(D::R))); break;
    case 20: report(x, a[0]); break;
    case 21: viewIndex(x, a[0]); break;
    case 22: focusWindow(x, Window(a[0])); break;
    case 23: takePropertyEvents = a[0] != 0; break;
  }
  return true;
}

}  // namespace

int main() {
  const char* gapText = std::getenv("KESTIL_TEST_GAP");
  const long gap = gapText ? std::atol(gapText) : 0;
  Spacing spacing;
  spacing.screenBorder = {gap, gap, gap, gap};
  spacing.windowBorder = {gap, gap, gap, gap};
  auto c = commandedConfig(Layout::box(ModifiedLayout<Spacing, Bsp::BinarySpacePartition>(spacing, Bsp::emptyBSP())),
                           {"1", "2", "3"}, 2, command);
  c.keyBindings = [](const XConfig<Layout>&) {
    KeyActionMap keys;
    const std::pair<KeySym, D> resize[] = {{XK_h, D::L}, {XK_j, D::D}, {XK_k, D::U}, {XK_l, D::R}};
    for (auto [k, d] : resize)
      keys[{Mod4Mask | ControlMask, k}] = [d](X& x) { Ops::sendMessage(x, SomeMessage(Bsp::ExpandTowards(d))); };
    return keys;
  };
  selectTestMasks(c, false);
  if (const char* v = std::getenv("KESTIL_TEST_NO_PROPERTY_EVENTS"); v && std::string(v) == "1")
    c.clientEventMask &= ~PropertyChangeMask;
  return launchTestManager(c, "kestil-bsp-wm");
}

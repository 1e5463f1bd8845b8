// A manager for the modifier tests: the border policy OnlyScreenFloat,
// spacing 10 and border resize 2 around a column layout that writes every
// SetGeometry it gets into the root property _TEST_SET_GEOMETRY (x, y,
// width, height).
//
// Keys: super+b broadcasts HasBorder false for the focused window, super+n
// sends Toggle "Full".
// Commands: a ClientMessage of type _TEST_CMD to the root window, format
// 32, data [command, argument]:
//   4  report: _TEST_LAYOUTS (tag=layout lines), _TEST_DESCRIPTION (the
//      current layout's), _TEST_STATE (the state file text of this state),
//      then _TEST_ACK = argument
//   5  view the workspace with the argument's index
// The root's _TEST_REFRESHES (CARDINAL) counts the refresh hook's runs.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

#include "Kestil/Layout/BorderResize.hpp"
#include "Kestil/Layout/NoBorders.hpp"
#include "Kestil/Layout/Spacing.hpp"
#include "Kestil/Layout/ToggleLayouts.hpp"
#include "Kestil/Layout/WindowArranger.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"
#include "support/Launch.hpp"
#include "support/TestManager.hpp"

namespace {

using namespace Kestil::Core;
using namespace Kestil::Test;
namespace Ops = Kestil::Operations;
namespace LM = Kestil::Layout::LayoutModifier;
namespace BR = Kestil::Layout::BorderResize;
namespace NB = Kestil::Layout::NoBorders;
namespace SP = Kestil::Layout::Spacing;

// Equal columns in screen order.
class Column : public DeclaredLayout<Column> {
 public:
  static constexpr TypeId layoutId{"Test", "Column"};
  WindowRects pureLayout(const Rectangle& r, const Kestil::StackSet::Stack<Window>& s) const override {
    return equalColumns(r, s);
  }
  LayoutPtr handleMessage(X& x, const SomeMessage& m) const override {
    if (auto g = Kestil::Layout::WindowArranger::castSetGeometry(m)) {
      const long v[] = {g->rect_x, g->rect_y, long(g->rect_width), long(g->rect_height)};
      setRootCardinals(x, "_TEST_SET_GEOMETRY", v);
      XFlush(x.conf().displayHandle);
    }
    return nullptr;
  }
};

using Chain = LM::ModifiedLayout<NB::ConfigurableBorder,
                                 LM::ModifiedLayout<SP::Spacing, LM::ModifiedLayout<BR::BorderResize, Column>>>;

Chain layout() {
  NB::Ambiguity p;
  p.kind = NB::Ambiguity::OnlyScreenFloat;
  const SP::Border ten = SP::uniformBorder(10);
  return LM::modified(NB::configurableBorder(p),
                      LM::modified(SP::spacingRaw(false, ten, true, ten, true),
                                   LM::modified(BR::borderResize(2), Column())));
}

void report(X& x, long seq) {
  setRootText(x, "_TEST_LAYOUTS", layoutLines(x));
  setRootText(x, "_TEST_DESCRIPTION", x.state().stackSet->current.workspace.layout.description());
  setRootText(x, "_TEST_STATE", stateText(x));
  acknowledge(x, seq);
}

bool command(X& x, const XEvent& e) {
  const auto c = testCommand(x, e);
  if (!c) return true;
  switch (c->command) {
    case 4: report(x, c->args[0]); break;
    case 5: viewIndex(x, c->args[0]); break;
  }
  return true;
}

}  // namespace

int main() {
  auto c = commandedConfig(Layout::box(layout()), {"1", "2", "3", "4"}, 2, command);
  c.keyBindings = [](const XConfig<Layout>&) {
    KeyActionMap k;
    k[{Mod4Mask, XK_b}] = [](X& x) {
      if (const auto& s = x.state().stackSet->current.workspace.stack)
        Ops::broadcastMessage(x, NB::hasBorder(false, s->focus));
    };
    k[{Mod4Mask, XK_n}] = [](X& x) { Ops::sendMessage(x, Kestil::Layout::ToggleLayouts::toggle("Full")); };
    return k;
  };
  selectTestMasks(c);
  return launchTestManager(c, "kestil-modifiers-wm");
}

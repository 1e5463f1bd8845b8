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
#include <X11/Xatom.h>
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
namespace Ops = Kestil::Operations;
namespace LM = Kestil::Layout::LayoutModifier;
namespace BR = Kestil::Layout::BorderResize;
namespace NB = Kestil::Layout::NoBorders;
namespace SP = Kestil::Layout::Spacing;

void setText(X& x, const char* name, const std::string& text) {
  Display* d = x.conf().displayHandle;
  XChangeProperty(d, x.conf().rootWindow, XInternAtom(d, name, False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

void setCardinals(X& x, const char* name, const std::vector<long>& v) {
  Display* d = x.conf().displayHandle;
  XChangeProperty(d, x.conf().rootWindow, XInternAtom(d, name, False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(v.data()), int(v.size()));
}

// Equal columns in screen order.
class Column : public DeclaredLayout<Column> {
 public:
  static constexpr TypeId layoutId{"Test", "Column"};
  WindowRects pureLayout(const Rectangle& r, const Kestil::StackSet::Stack<Window>& s) const override {
    WindowRects out;
    const auto ws = Kestil::StackSet::integrate(s);
    const Dimension w = r.rect_width / Dimension(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i)
      out.emplace_back(ws[i], Rectangle{r.rect_x + Position(i * w), r.rect_y, w, r.rect_height});
    return out;
  }
  LayoutPtr handleMessage(X& x, const SomeMessage& m) const override {
    if (auto g = Kestil::Layout::WindowArranger::castSetGeometry(m)) {
      setCardinals(x, "_TEST_SET_GEOMETRY", {g->rect_x, g->rect_y, long(g->rect_width), long(g->rect_height)});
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
  std::string layouts;
  for (const auto& w : Kestil::StackSet::workspaces(*x.state().stackSet))
    layouts += w.tag + "=" + w.layout.show() + "\n";
  setText(x, "_TEST_LAYOUTS", layouts);
  setText(x, "_TEST_DESCRIPTION", x.state().stackSet->current.workspace.layout.description());
  std::string state;
  Ops::showsPrec(state, 0, Ops::toStateFile(x.state()));
  setText(x, "_TEST_STATE", state);
  setCardinals(x, "_TEST_ACK", {seq});
  XFlush(x.conf().displayHandle);
}

bool command(X& x, const XEvent& e) {
  if (e.type != ClientMessage) return true;
  const XClientMessageEvent& m = e.xclient;
  if (m.message_type != XInternAtom(x.conf().displayHandle, "_TEST_CMD", False)) return true;
  const long arg = m.data.l[1];
  switch (m.data.l[0]) {
    case 4: report(x, arg); break;
    case 5: {
      const auto& tags = x.conf().activeConfig->workspaces;
      if (arg >= 0 && std::size_t(arg) < tags.size())
        Ops::windows(x, [t = tags[std::size_t(arg)]](WindowStackSet s) { return Kestil::StackSet::view(t, std::move(s)); });
      break;
    }
  }
  return true;
}

}  // namespace

int main() {
  XConfig<Layout> c{"gray", "red", "true", Layout::box(layout()), {}, {}, {"1", "2", "3", "4"}, {}, {}, {}, {},
                    false, true, {}, {}, 0, 2, 0, 0};
  c.extraEventHook = command;
  c.keyBindings = [](const XConfig<Layout>&) {
    KeyActionMap k;
    k[{Mod4Mask, XK_b}] = [](X& x) {
      if (const auto& s = x.state().stackSet->current.workspace.stack)
        Ops::broadcastMessage(x, NB::hasBorder(false, s->focus));
    };
    k[{Mod4Mask, XK_n}] = [](X& x) { Ops::sendMessage(x, Kestil::Layout::ToggleLayouts::toggle("Full")); };
    return k;
  };
  c.mouseBindings = [](const XConfig<Layout>&) { return ButtonActionMap{}; };
  c.afterRefreshHook = [](X& x) {
    static long refreshes = 0;
    setCardinals(x, "_TEST_REFRESHES", {++refreshes});
  };
  c.startupAction = [](X&) {};
  c.extraArgsHandler = [](const std::vector<std::string>&, XConfig<Layout> conf) { return conf; };
  c.modifierMask = Mod4Mask;
  Kestil::Test::selectTestMasks(c);
  return Kestil::Test::launchTestManager(c, "kestil-modifiers-wm");
}

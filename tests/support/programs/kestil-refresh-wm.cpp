// A manager for the refresh tests: columns as its layout, a refresh counter
// on the root window, and commands by client message so a test can send
// layout messages, switch workspaces and read the state back.
//
// Commands: a ClientMessage of type _TEST_CMD to the root window, format
// 32, data [command, argument]:
//   1  sendMessage Grow (the layout answers)
//   2  sendMessage Ignored (the layout does not)
//   3  broadcastMessage Count
//   4  report: root properties _TEST_LAYOUTS (tag=layout lines, in
//      workspaces order), _TEST_STATE (the state file text of this state),
//      _TEST_EXT (key=entry lines; live values shown, texts as "text:...")
//      and last _TEST_ACK = argument
//   5  view the workspace with the argument's index in the configuration
//   6  extension states: persistent Mark = argument, and a live-only Scratch
//   7  unmanage the window given as argument
//   8  focus the window given as argument (one refresh)
//   9  _TEST_ACK = argument, nothing else
// The root's _TEST_REFRESHES (CARDINAL) counts the refresh hook's runs.
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"
#include "support/Commands.hpp"
#include "support/Launch.hpp"
#include "support/TestManager.hpp"

namespace {

using namespace Kestil::Core;
using namespace Kestil::Test;
namespace Ops = Kestil::Operations;
namespace TF = Kestil::TextForm;

struct Grow {
  static constexpr TypeId typeId{"Test", "Grow"};
};
struct Ignored {
  static constexpr TypeId typeId{"Test", "Ignored"};
};
struct Count {
  static constexpr TypeId typeId{"Test", "Count"};
};

// Equal columns in screen order. Text form: Columns grown counted released.
class Columns : public DeclaredLayout<Columns> {
 public:
  static constexpr TypeId layoutId{"Test", "Columns"};
  Columns(long g = 0, long c = 0, long r = 0) : grown(g), counted(c), released(r) {}
  auto fields() const { return std::tie(grown, counted, released); }
  WindowRects pureLayout(const Rectangle& r, const Kestil::StackSet::Stack<Window>& s) const override {
    return equalColumns(r, s);
  }
  LayoutPtr handleMessage(X&, const SomeMessage& m) const override {
    if (castMessage<Grow>(m)) return std::make_shared<Columns>(grown + 1, counted, released);
    if (castMessage<Count>(m)) return std::make_shared<Columns>(grown, counted + 1, released);
    if (auto* lm = castMessage<LayoutMessages>(m); lm && lm->value == LayoutMessages::ReleaseResources)
      return std::make_shared<Columns>(grown, counted, released + 1);
    return nullptr;
  }
  long grown, counted, released;
};

struct Mark {
  static constexpr TypeId typeId{"Test", "Mark"};
  long n = 0;
  static void showsPrec(std::string& out, int, const Mark& m) { out += "Mark " + std::to_string(m.n); }
  static TF::Readings<Mark> readsPrec(int, TF::Input in) {
    TF::Readings<Mark> out;
    if (auto rest = TF::ident(in, "Mark"))
      for (auto& [n, r] : TF::readIntegral<long>(11, *rest)) out.push_back({Mark{n}, r});
    return out;
  }
};
struct Scratch {
  static constexpr TypeId typeId{"Test", "Scratch"};
};

void report(X& x, long seq) {
  setRootText(x, "_TEST_LAYOUTS", layoutLines(x));
  setRootText(x, "_TEST_STATE", stateText(x));
  std::string ext;
  for (const auto& [k, e] : *x.state().extensionStates) {
    if (auto* t = std::get_if<std::string>(&e)) ext += k + "=text:" + *t + "\n";
    else ext += k + "=" + std::get<1>(e)->show() + "\n";
  }
  setRootText(x, "_TEST_EXT", ext);
  acknowledge(x, seq);
}

bool command(X& x, const XEvent& e) {
  const auto c = testCommand(x, e);
  if (!c) return true;
  const long arg = c->args[0];
  switch (c->command) {
    case 1: Ops::sendMessage(x, SomeMessage(Grow{})); break;
    case 2: Ops::sendMessage(x, SomeMessage(Ignored{})); break;
    case 3: Ops::broadcastMessage(x, SomeMessage(Count{})); break;
    case 4: report(x, arg); break;
    case 5: viewIndex(x, arg); break;
    case 6:
      x.state().extensionStates.mut().insert_or_assign(
          "Mark", ExtensionEntry(std::make_shared<PersistentExtension<Mark>>(Mark{arg})));
      x.state().extensionStates.mut().insert_or_assign(
          "Scratch", ExtensionEntry(std::make_shared<StateExtension<Scratch>>(Scratch{})));
      break;
    case 7: Ops::unmanage(x, Window(arg)); break;
    case 8: focusWindow(x, Window(arg)); break;
    case 9: acknowledge(x, arg); break;
  }
  return true;
}

}  // namespace

int main() {
  auto c = commandedConfig(Layout::box(Columns()), {"1", "2", "3", "4"}, 1, command);
  // The benchmark compares against a manager that draws no borders.
  if (const char* b = std::getenv("KESTIL_TEST_BORDER")) c.borderThickness = Dimension(std::strtoul(b, nullptr, 10));
  // The peer benchmark switches workspaces by key, as a user does.
  if (std::getenv("KESTIL_TEST_VIEW_KEYS"))
    c.keyBindings = [](const XConfig<Layout>& conf) {
      KeyActionMap keys;
      bindGreedyViews(keys, conf);
      return keys;
    };
  c.mouseBindings = [](const XConfig<Layout>&) {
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
  selectTestMasks(c, false);
  return launchTestManager(c, "kestil-refresh-wm");
}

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
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"
#include "support/Commands.hpp"

namespace {

using namespace Kestil::Core;
namespace Ops = Kestil::Operations;
using Kestil::Test::setRootCardinal;
using Kestil::Test::setRootText;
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
    WindowRects out;
    const auto ws = Kestil::StackSet::integrate(s);
    const Dimension w = r.rect_width / Dimension(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i)
      out.emplace_back(ws[i], Rectangle{r.rect_x + Position(i * w), r.rect_y, w, r.rect_height});
    return out;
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
  std::string layouts;
  for (const auto& w : Kestil::StackSet::workspaces(*x.state().stackSet))
    layouts += w.tag + "=" + w.layout.show() + "\n";
  setRootText(x, "_TEST_LAYOUTS", layouts);
  std::string state;
  Ops::showsPrec(state, 0, Ops::toStateFile(x.state()));
  setRootText(x, "_TEST_STATE", state);
  std::string ext;
  for (const auto& [k, e] : *x.state().extensionStates) {
    if (auto* t = std::get_if<std::string>(&e)) ext += k + "=text:" + *t + "\n";
    else ext += k + "=" + std::get<1>(e)->show() + "\n";
  }
  setRootText(x, "_TEST_EXT", ext);
  setRootCardinal(x, "_TEST_ACK", seq);
  XFlush(x.conf().displayHandle);
}

bool command(X& x, const XEvent& e) {
  if (e.type != ClientMessage) return true;
  const XClientMessageEvent& m = e.xclient;
  Display* d = x.conf().displayHandle;
  if (m.message_type != XInternAtom(d, "_TEST_CMD", False)) return true;
  const long arg = m.data.l[1];
  switch (m.data.l[0]) {
    case 1: Ops::sendMessage(x, SomeMessage(Grow{})); break;
    case 2: Ops::sendMessage(x, SomeMessage(Ignored{})); break;
    case 3: Ops::broadcastMessage(x, SomeMessage(Count{})); break;
    case 4: report(x, arg); break;
    case 5: {
      const auto& tags = x.conf().activeConfig->workspaces;
      if (arg >= 0 && std::size_t(arg) < tags.size())
        Ops::windows(x, [t = tags[std::size_t(arg)]](WindowStackSet s) {
          return Kestil::StackSet::view(t, std::move(s));
        });
      break;
    }
    case 6:
      x.state().extensionStates.mut().insert_or_assign(
          "Mark", ExtensionEntry(std::make_shared<PersistentExtension<Mark>>(Mark{arg})));
      x.state().extensionStates.mut().insert_or_assign(
          "Scratch", ExtensionEntry(std::make_shared<StateExtension<Scratch>>(Scratch{})));
      break;
    case 7: Ops::unmanage(x, Window(arg)); break;
    case 8:
      Ops::windows(x, [w = Window(arg)](WindowStackSet s) { return Kestil::StackSet::focusWindow(w, std::move(s)); });
      break;
    case 9:
      setRootCardinal(x, "_TEST_ACK", arg);
      XFlush(d);
      break;
  }
  return true;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

int main() {
  XConfig<Layout> c{"gray", "red", "true", Layout::box(Columns()), {}, {}, {"1", "2", "3", "4"}, {}, {}, {}, {},
                    false, true, {}, {}, 0, 1, 0, 0};
  // The benchmark compares against a manager that draws no borders.
  if (const char* b = std::getenv("KESTIL_TEST_BORDER")) c.borderThickness = Dimension(std::strtoul(b, nullptr, 10));
  c.extraEventHook = command;
  c.keyBindings = [](const XConfig<Layout>&) { return KeyActionMap{}; };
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
  c.afterRefreshHook = [](X& x) {
    static long refreshes = 0;
    setRootCardinal(x, "_TEST_REFRESHES", ++refreshes);
  };
  c.startupAction = [](X&) {};
  c.extraArgsHandler = [](const std::vector<std::string>&, XConfig<Layout> conf) { return conf; };
  c.modifierMask = Mod4Mask;
  c.clientEventMask = StructureNotifyMask | EnterWindowMask | PropertyChangeMask;
  c.rootEventMask = SubstructureRedirectMask | SubstructureNotifyMask | EnterWindowMask | LeaveWindowMask |
                    StructureNotifyMask | ButtonPressMask;
  Kestil::Main::launch(c, Directories{env("KESTIL_DATA_DIR"), env("KESTIL_CONFIG_DIR"), env("KESTIL_CACHE_DIR")});
}

// The manager under test: the engine with a small configuration of the test
// suite's own, so that tests see the engine and not a user's configuration.
//
// The layout "Columns" puts the tiled windows side by side in equal columns
// (the last one takes the rest); the message ToggleRows turns it into "Rows"
// (equal rows) and back. Its text form is its name. With KESTIL_TEST_LAYOUT=single
// the layout is "Single" instead (the focused window alone), and reads no other.
//
// Key bindings (mod4 is Super):
//   mod4+1..9          greedyView of the workspace with that index
//   mod4+shift+1..9    shift the focused window to that workspace
//   mod4+j / mod4+k    focus down / up
//   mod4+shift+c       kill the focused window
//   mod4+q             restart (the program "kestil" found on PATH)
//   mod4+space         send ToggleRows to the current layout
//   mod4+e             provoke an X error (FreePixmap of a bogus pixmap)
//   mod4+w             provoke an X error about a window that does not exist
//   mod4+f             an action that fails
// Mouse bindings: the defaults (mod4+button1 move, mod4+button3 resize), and
//   mod4+button2        destroys the window under the pointer, then fails
//   mod4+shift+button2  fails
//   mod4+shift+button1  starts a drag that does nothing on motion and whose
//                       release fails
//
// Root properties it keeps:
//   _KESTIL_TEST_READY      CARDINAL, the process id; set by the start-up action
//   _KESTIL_TEST_REFRESHES  CARDINAL, refreshes so far (afterRefreshHook runs)
//   _KESTIL_TEST_STATE      STRING, after every refresh:
//                           "current=TAG screens=TAG,TAG,... layout=DESC focus=0xID"
//                           (screens in screen order; focus 0x0 when none)
//   _KESTIL_TEST_EVENT      CARDINAL [type, has pointer, x, y], written by the
//                           event hook for the types of KESTIL_TEST_RECORD_EVENTS
//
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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "Kestil/Core.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Config.hpp"
#include "support/Launch.hpp"
#include "support/TestManager.hpp"

using namespace Kestil::Core;
namespace Ops = Kestil::Operations;
namespace SS = Kestil::StackSet;
using Kestil::Test::setRootCardinal;
using Kestil::Test::setRootCardinals;
using Kestil::Test::setRootText;

namespace {

struct ToggleRows {
  static constexpr TypeId typeId{"Kestil.Test", "ToggleRows"};
};

bool singleLayout = false;

class Columns : public LayoutClass {
 public:
  explicit Columns(bool rows = false, bool single = false) : rows_(rows), single_(single) {}
  void showsPrec(std::string& out, int) const override { out += name(); }
  TypeId typeId() const override { return {"Kestil.Test", "Columns"}; }
  WindowRects pureLayout(const Rectangle& r, const SS::Stack<Window>& s) const override {
    if (single_) return {{s.focus, r}};
    auto ws = SS::integrate(s);
    WindowRects rects;
    const auto n = static_cast<Dimension>(ws.size());
    const Dimension total = rows_ ? r.rect_height : r.rect_width;
    const Dimension each = total / n;
    for (Dimension i = 0; i < n; ++i) {
      const Dimension size = i + 1 == n ? total - each * i : each;
      const auto offset = static_cast<Position>(each * i);
      rects.emplace_back(ws[i], rows_ ? Rectangle{r.rect_x, r.rect_y + offset, r.rect_width, size}
                                      : Rectangle{r.rect_x + offset, r.rect_y, size, r.rect_height});
    }
    return rects;
  }
  LayoutPtr handleMessage(X&, const SomeMessage& m) const override { return pureMessage(m); }
  LayoutPtr pureMessage(const SomeMessage& m) const override {
    if (castMessage<ToggleRows>(m)) return std::make_shared<Columns>(!rows_, single_);
    return nullptr;
  }
  std::string description() const override { return name(); }

  static Kestil::TextForm::Readings<Columns> readsPrec(int prec, Kestil::TextForm::Input in) {
    Kestil::TextForm::ReadsPrec<Columns> form = [](int, Kestil::TextForm::Input i) {
      Kestil::TextForm::Readings<Columns> r;
      if (singleLayout) {
        if (auto rest = Kestil::TextForm::ident(i, "Single")) r.emplace_back(Columns(false, true), *rest);
        return r;
      }
      if (auto rest = Kestil::TextForm::ident(i, "Columns")) r.emplace_back(Columns(false), *rest);
      if (auto rest = Kestil::TextForm::ident(i, "Rows")) r.emplace_back(Columns(true), *rest);
      return r;
    };
    return Kestil::TextForm::enclosable(prec, in, form);
  }

 private:
  const char* name() const { return single_ ? "Single" : rows_ ? "Rows" : "Columns"; }
  bool rows_;
  bool single_;
};

std::string env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, ',')) parts.push_back(part);
  return parts;
}

std::set<int> eventTypes(const char* name) {
  std::set<int> types;
  for (const auto& t : splitList(env(name, ""))) types.insert(std::atoi(t.c_str()));
  return types;
}

void afterRefresh(X& x) {
  Kestil::Test::countRefresh(x, "_KESTIL_TEST_REFRESHES");
  const WindowStackSet& s = *x.state().stackSet;
  // Views move workspaces between screens; list them by screen id.
  std::vector<std::pair<std::int64_t, std::string>> byId{{s.current.screen.value, s.current.workspace.tag}};
  for (const auto& sc : s.visible) byId.emplace_back(sc.screen.value, sc.workspace.tag);
  std::sort(byId.begin(), byId.end());
  std::string text = "current=" + s.current.workspace.tag + " screens=";
  for (std::size_t i = 0; i < byId.size(); ++i) text += (i ? "," : "") + byId[i].second;
  char focus[32];
  const auto& st = s.current.workspace.stack;
  std::snprintf(focus, sizeof focus, "0x%llx", st ? static_cast<unsigned long long>(st->focus) : 0ULL);
  text += " layout=" + s.current.workspace.layout.description() + " focus=" + focus;
  setRootText(x, "_KESTIL_TEST_STATE", text);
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

KeyActionMap keyBindings(const XConfig<Layout>& conf) {
  const KeyMask mod = conf.modifierMask;
  KeyActionMap keys;
  Kestil::Test::bindGreedyViews(keys, conf);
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
  keys[{mod, XK_space}] = [](X& x) { Ops::sendMessage(x, SomeMessage(ToggleRows{})); };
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

ButtonActionMap mouseBindings(const XConfig<Layout>& conf) {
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

}  // namespace

int main() {
  XConfig<Columns> conf;
  conf.normalBorderColor = env("KESTIL_TEST_NORMAL_COLOR", "#444444");
  conf.focusedBorderColor = env("KESTIL_TEST_FOCUSED_COLOR", "#ff0000");
  conf.terminalCommand = "kestil-test-client";
  singleLayout = env("KESTIL_TEST_LAYOUT", "") == "single";
  conf.layoutDefinition = Columns(false, singleLayout);
  conf.newWindowHook = [](X&, Window) -> WindowSetTransform { return [](WindowStackSet s) { return s; }; };
  const auto record = eventTypes("KESTIL_TEST_RECORD_EVENTS");
  const auto decline = eventTypes("KESTIL_TEST_DECLINE_EVENTS");
  const auto fail = eventTypes("KESTIL_TEST_FAIL_EVENTS");
  conf.extraEventHook = [record, decline, fail](X& x, const XEvent& e) {
    const int type = e.type;
    if (record.count(type)) {
      const auto& p = x.conf().pointerPosition;
      const long event[] = {type, p ? 1 : 0, p ? p->first : 0, p ? p->second : 0};
      setRootCardinals(x, "_KESTIL_TEST_EVENT", event);
    }
    if (fail.count(type)) throw Failure("kestil-test-wm: failing event hook");
    return !decline.count(type);
  };
  if (const char* w = std::getenv("KESTIL_TEST_WORKSPACES")) {
    if (std::string(w) != "-") conf.workspaces = splitList(w);
  } else {
    conf.workspaces = Kestil::Config::workspaces;
  }
  conf.keyBindings = keyBindings;
  conf.mouseBindings = mouseBindings;
  conf.afterRefreshHook = afterRefresh;
  const bool failStartup = env("KESTIL_TEST_FAIL_STARTUP", "0") == "1";
  conf.startupAction = [failStartup](X& x) {
    if (failStartup) throw Failure("kestil-test-wm: failing start-up action");
    setRootCardinal(x, "_KESTIL_TEST_READY", getpid());
  };
  conf.focusFollowsPointer = env("KESTIL_TEST_FOCUS_FOLLOWS_POINTER", "1") == "1";
  conf.clickFocusesOnly = env("KESTIL_TEST_CLICK_FOCUSES_ONLY", "1") == "1";
  conf.extraArgsHandler = [](const std::vector<std::string>&, XConfig<Layout> c) { return c; };
  conf.modifierMask = Mod4Mask;
  conf.borderThickness = static_cast<Dimension>(std::atoi(env("KESTIL_TEST_BORDER", "2").c_str()));
  Kestil::Test::selectTestMasks(conf);

  return Kestil::Test::launchTestManager(boxLayout(conf), "kestil-test-wm");
}

// What the test manager in programs/ uses beside its launch (Launch.hpp)
// and its commands (Commands.hpp): event masks, workspace keys, the layouts,
// messages and extension states of its setups, and the texts it reports.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Layout/WindowArranger.hpp"
#include "Kestil/Operations.hpp"
#include "support/Commands.hpp"

#include <X11/X.h>

namespace Kestil::Test {

// A variable's value, or fallback when it is unset.
inline std::string env(const char* name, const std::string& fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// The comma-separated parts of s.
inline std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, ',')) parts.push_back(part);
  return parts;
}

// Root properties on: the setups whose refresh counter is not to wake
// them (a bench times them) leave it off.
template <class L>
void selectTestMasks(Core::XConfig<L>& conf, bool rootProperties = true) {
  conf.clientEventMask = StructureNotifyMask | EnterWindowMask | PropertyChangeMask;
  conf.rootEventMask = SubstructureRedirectMask | SubstructureNotifyMask | EnterWindowMask | LeaveWindowMask |
                       StructureNotifyMask | ButtonPressMask | (rootProperties ? PropertyChangeMask : 0);
}

// For the refresh hook: its runs so far on the root property name
// (CARDINAL). The program counts under one name.
inline void countRefresh(Core::X& x, const char* name) {
  static long refreshes = 0;
  setRootCardinal(x, name, ++refreshes);
}

// mod + 1..9: greedyView of the workspace with that index.
inline void bindGreedyViews(Core::KeyActionMap& keys, const Core::XConfig<Core::Layout>& conf) {
  for (std::size_t i = 0; i < conf.workspaces.size() && i < 9; ++i) {
    const std::string tag = conf.workspaces[i];
    keys[{conf.modifierMask, 0x31 + i}] = [tag](Core::X& x) {  // XK_1 + i
      Operations::windows(x, [tag](Core::WindowStackSet s) { return StackSet::greedyView(tag, std::move(s)); });
    };
  }
}

// The workspace with index i in the configuration; none out of range.
inline void viewIndex(Core::X& x, long i) {
  const auto& tags = x.conf().activeConfig->workspaces;
  if (i < 0 || std::size_t(i) >= tags.size()) return;
  Operations::windows(x, [t = tags[std::size_t(i)]](Core::WindowStackSet s) {
    return StackSet::view(t, std::move(s));
  });
}

inline void focusWindow(Core::X& x, Core::Window w) {
  Operations::windows(x, [w](Core::WindowStackSet s) { return StackSet::focusWindow(w, std::move(s)); });
}

// Equal columns in screen order.
inline Core::WindowRects equalColumns(const Core::Rectangle& r, const StackSet::Stack<Core::Window>& s) {
  Core::WindowRects out;
  const auto ws = StackSet::integrate(s);
  const Core::Dimension w = r.rect_width / Core::Dimension(ws.size());
  for (std::size_t i = 0; i < ws.size(); ++i)
    out.emplace_back(ws[i], Core::Rectangle{r.rect_x + Core::Position(i * w), r.rect_y, w, r.rect_height});
  return out;
}

// tag=layout lines, in workspaces order.
inline std::string layoutLines(Core::X& x) {
  std::string out;
  for (const auto& w : StackSet::workspaces(*x.state().stackSet)) out += w.tag + "=" + w.layout.show() + "\n";
  return out;
}

// The state file text of this state.
inline std::string stateText(Core::X& x) {
  std::string out;
  Operations::showsPrec(out, 0, Operations::toStateFile(x.state()));
  return out;
}

// ---- the layouts, messages and extension states of its setups ----

struct ToggleRows {
  static constexpr Core::TypeId typeId{"Kestil.Test", "ToggleRows"};
};

inline bool singleLayout = false;

// Tiled windows side by side in equal columns (the last one takes the
// rest); ToggleRows turns it into equal rows and back. With "single" it
// shows the focused window alone and reads no other text form.
class ColumnsOrRows : public Core::LayoutClass {
 public:
  explicit ColumnsOrRows(bool rows = false, bool single = false) : rows_(rows), single_(single) {}
  void showsPrec(std::string& out, int) const override { out += name(); }
  Core::TypeId typeId() const override { return {"Kestil.Test", "Columns"}; }
  Core::WindowRects pureLayout(const Core::Rectangle& r, const StackSet::Stack<Core::Window>& s) const override {
    if (single_) return {{s.focus, r}};
    auto ws = StackSet::integrate(s);
    Core::WindowRects rects;
    const auto n = static_cast<Core::Dimension>(ws.size());
    const Core::Dimension total = rows_ ? r.rect_height : r.rect_width;
    const Core::Dimension each = total / n;
    for (Core::Dimension i = 0; i < n; ++i) {
      const Core::Dimension size = i + 1 == n ? total - each * i : each;
      const auto offset = static_cast<Core::Position>(each * i);
      rects.emplace_back(ws[i], rows_ ? Core::Rectangle{r.rect_x, r.rect_y + offset, r.rect_width, size}
                                      : Core::Rectangle{r.rect_x + offset, r.rect_y, size, r.rect_height});
    }
    return rects;
  }
  Core::LayoutPtr handleMessage(Core::X&, const Core::SomeMessage& m) const override { return pureMessage(m); }
  Core::LayoutPtr pureMessage(const Core::SomeMessage& m) const override {
    if (Core::castMessage<ToggleRows>(m)) return std::make_shared<ColumnsOrRows>(!rows_, single_);
    return nullptr;
  }
  std::string description() const override { return name(); }

  static TextForm::Readings<ColumnsOrRows> readsPrec(int prec, TextForm::Input in) {
    TextForm::ReadsPrec<ColumnsOrRows> form = [](int, TextForm::Input i) {
      TextForm::Readings<ColumnsOrRows> r;
      if (singleLayout) {
        if (auto rest = TextForm::ident(i, "Single")) r.emplace_back(ColumnsOrRows(false, true), *rest);
        return r;
      }
      if (auto rest = TextForm::ident(i, "Columns")) r.emplace_back(ColumnsOrRows(false), *rest);
      if (auto rest = TextForm::ident(i, "Rows")) r.emplace_back(ColumnsOrRows(true), *rest);
      return r;
    };
    return TextForm::enclosable(prec, in, form);
  }

 private:
  const char* name() const { return single_ ? "Single" : rows_ ? "Rows" : "Columns"; }
  bool rows_;
  bool single_;
};

struct Grow {
  static constexpr Core::TypeId typeId{"Test", "Grow"};
};
struct Ignored {
  static constexpr Core::TypeId typeId{"Test", "Ignored"};
};
struct Count {
  static constexpr Core::TypeId typeId{"Test", "Count"};
};
struct NobodysMessage {
  static constexpr Core::TypeId typeId{"Test", "Nobody"};
};

// Equal columns that count what they were told. Text form: Columns grown
// counted released.
class CountingColumns : public Core::DeclaredLayout<CountingColumns> {
 public:
  static constexpr Core::TypeId layoutId{"Test", "Columns"};
  CountingColumns(long g = 0, long c = 0, long r = 0) : grown(g), counted(c), released(r) {}
  auto fields() const { return std::tie(grown, counted, released); }
  Core::WindowRects pureLayout(const Core::Rectangle& r, const StackSet::Stack<Core::Window>& s) const override {
    return equalColumns(r, s);
  }
  Core::LayoutPtr handleMessage(Core::X&, const Core::SomeMessage& m) const override {
    if (Core::castMessage<Grow>(m)) return std::make_shared<CountingColumns>(grown + 1, counted, released);
    if (Core::castMessage<Count>(m)) return std::make_shared<CountingColumns>(grown, counted + 1, released);
    const auto* lm = Core::castMessage<Core::LayoutMessages>(m);
    if (lm && lm->value == Core::LayoutMessages::ReleaseResources)
      return std::make_shared<CountingColumns>(grown, counted, released + 1);
    return nullptr;
  }
  long grown, counted, released;
};

// Equal columns that write every SetGeometry they get into the root's
// _KESTIL_TEST_SET_GEOMETRY (x, y, width, height).
class GeometryColumns : public Core::DeclaredLayout<GeometryColumns> {
 public:
  static constexpr Core::TypeId layoutId{"Test", "Column"};
  Core::WindowRects pureLayout(const Core::Rectangle& r, const StackSet::Stack<Core::Window>& s) const override {
    return equalColumns(r, s);
  }
  Core::LayoutPtr handleMessage(Core::X& x, const Core::SomeMessage& m) const override {
    if (auto g = Kestil::Layout::WindowArranger::castSetGeometry(m)) {
      const long v[] = {g->rect_x, g->rect_y, long(g->rect_width), long(g->rect_height)};
      setRootCardinals(x, "_KESTIL_TEST_SET_GEOMETRY", v);
      XFlush(x.conf().displayHandle);
    }
    return nullptr;
  }
};

// A persistent extension state with a text form, and a live-only one.
struct MarkState {
  static constexpr Core::TypeId typeId{"Test", "Mark"};
  long n = 0;
  static void showsPrec(std::string& out, int, const MarkState& m) { out += "Mark " + std::to_string(m.n); }
  static TextForm::Readings<MarkState> readsPrec(int, TextForm::Input in) {
    TextForm::Readings<MarkState> out;
    if (auto rest = TextForm::ident(in, "Mark"))
      for (auto& [n, r] : TextForm::readIntegral<long>(11, *rest)) out.push_back({MarkState{n}, r});
    return out;
  }
};
struct Scratch {
  static constexpr Core::TypeId typeId{"Test", "Scratch"};
};

// The Mark command: a persistent Mark and a live-only Scratch.
inline void setExtensionStates(Core::X& x, long mark) {
  auto& states = x.state().extensionStates.mut();
  auto persistent = std::make_shared<Core::PersistentExtension<MarkState>>(MarkState{mark});
  states.insert_or_assign("Mark", Core::ExtensionEntry(std::move(persistent)));
  states.insert_or_assign("Scratch", Core::ExtensionEntry(std::make_shared<Core::StateExtension<Scratch>>(Scratch{})));
}

// The Report command's answer (support/Commands.hpp).
inline void report(Core::X& x, long seq) {
  const auto& w = x.state().stackSet->current.workspace;
  setRootText(x, "_KESTIL_TEST_LAYOUT", w.layout.show());
  setRootText(x, "_KESTIL_TEST_LAYOUTS", layoutLines(x));
  setRootText(x, "_KESTIL_TEST_DESCRIPTION", w.layout.description());
  std::string stack;
  if (w.stack) {
    const Core::Window focus = w.stack->focus;
    for (Core::Window a : StackSet::integrate(*w.stack)) stack += (a == focus ? "*" : "") + std::to_string(a) + " ";
  }
  setRootText(x, "_KESTIL_TEST_STACK", stack);
  setRootText(x, "_KESTIL_TEST_STATE_FILE", stateText(x));
  std::string ext;
  for (const auto& [k, e] : *x.state().extensionStates) {
    if (auto* t = std::get_if<std::string>(&e)) ext += k + "=text:" + *t + "\n";
    else ext += k + "=" + std::get<1>(e)->show() + "\n";
  }
  setRootText(x, "_KESTIL_TEST_EXT", ext);
  acknowledge(x, seq);
}

// The "columns" setup's _KESTIL_TEST_STATE: "current=TAG screens=TAG,TAG,...
// layout=DESC focus=0xID" (screens in screen order; focus 0x0 when none).
inline void columnsState(Core::X& x) {
  const Core::WindowStackSet& s = *x.state().stackSet;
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

// The "scratch" setup's _KESTIL_TEST_STACKS: "current=TAG" then, per
// workspace in window-set order, " TAG=0xA,0xB" (screen order, the focus
// marked with "*").
inline void scratchStacks(Core::X& x) {
  const Core::WindowStackSet& s = *x.state().stackSet;
  std::string text = "current=" + s.current.workspace.tag;
  for (const auto& w : StackSet::workspaces(s)) {
    text += " " + w.tag + "=";
    if (!w.stack) continue;
    bool first = true;
    for (Core::Window win : StackSet::integrate(*w.stack)) {
      char id[32];
      std::snprintf(id, sizeof id, "%s0x%llx%s", first ? "" : ",", static_cast<unsigned long long>(win),
                    win == w.stack->focus ? "*" : "");
      text += id;
      first = false;
    }
  }
  setRootText(x, "_KESTIL_TEST_STACKS", text);
}

}  // namespace Kestil::Test

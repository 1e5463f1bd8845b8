// The configuration, environment and state records, the helpers on the
// display that act on them, and the guards' definitions.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Kestil/StackSet.hpp"
#include "Kestil/Core/Action.hpp"

namespace Kestil::Requests {
class Record;
}

namespace Kestil::Core {

// ---- records ----------------------------------------------------------
class Layout;
using WindowStackSet = StackSet::StackSet<std::string, Layout, Window, ScreenId, ScreenDetail>;
using WindowWorkspace = StackSet::Workspace<std::string, Layout, Window>;
using WindowScreen = StackSet::Screen<std::string, Layout, Window, ScreenId, ScreenDetail>;
using WindowSetTransform = std::function<WindowStackSet(WindowStackSet)>;

struct Directories {
  std::string dataDirectory;
  std::string configDirectory;
  std::string cacheDirectory;
  bool operator==(const Directories&) const = default;
};

using KeyActionMap = std::map<std::pair<KeyMask, KeySym>, Action<void>>;
using ButtonActionMap = std::map<std::pair<KeyMask, Button>, std::function<void(X&, Window)>>;

template <class T>
using Query = std::function<T(X&, Window)>;
using ManageHook = Query<WindowSetTransform>;

template <class L>
struct XConfig;

struct TypeId {
  std::string_view module;
  std::string_view name;
  auto operator<=>(const TypeId&) const = default;
};

// A configuration extension: one value together with its own type's
// identity, so a reader can tell a value of another type under its key.
struct ConfigExtension {
  TypeId typeId;
  std::shared_ptr<const void> value;
};

template <class L>
struct XConfig {
  std::string normalBorderColor;
  std::string focusedBorderColor;
  std::string terminalCommand;
  L layoutDefinition;
  ManageHook newWindowHook;
  std::function<bool(X&, const XEvent&)> extraEventHook;
  std::vector<std::string> workspaces;
  std::function<KeyActionMap(const XConfig<Layout>&)> keyBindings;
  std::function<ButtonActionMap(const XConfig<Layout>&)> mouseBindings;
  Action<void> afterRefreshHook;
  Action<void> startupAction;
  bool focusFollowsPointer{};
  bool clickFocusesOnly{};
  std::function<XConfig<Layout>(const std::vector<std::string>&, XConfig<Layout>)> extraArgsHandler;
  std::map<TypeId, ConfigExtension> configExtensions;
  KeyMask modifierMask = 0;
  Dimension borderThickness = 0;
  EventMask clientEventMask = 0;
  EventMask rootEventMask = 0;
};

// The same record with another layout, of any layout type.
template <class M, class L>
XConfig<M> withLayoutDefinition(const XConfig<L>& c, M layout);

struct XConf {
  Display* displayHandle = nullptr;
  std::shared_ptr<const XConfig<Layout>> activeConfig;
  std::shared_ptr<const KeyActionMap> keyActionMap;
  std::shared_ptr<const ButtonActionMap> buttonActionMap;
  bool pointerFocused = false;
  std::optional<std::pair<Position, Position>> pointerPosition;
  const XEvent* eventInFlight = nullptr;  // absent when null
  Directories configDirectories;
  Window rootWindow = 0;
  Pixel normalBorderPixel = 0;
  Pixel focusedBorderPixel = 0;
  // What the server has (Kestil/Requests.hpp); without one every request is sent.
  std::shared_ptr<Requests::Record> record;
};

struct DragHandler {
  std::function<void(X&, Position, Position)> motion;
  Action<void> release;
};

// ---- helpers on the display -------------------------------------------
// Interned on every call; there is deliberately no cache.
Atom getAtom(X& x, const std::string& name);
Atom atom_WM_PROTOCOLS(X& x);
Atom atom_WM_DELETE_WINDOW(X& x);
Atom atom_WM_STATE(X& x);
Atom atom_WM_TAKE_FOCUS(X& x);

// What XGetWindowAttributes reads of a window (attributes and geometry),
// asked for at construction and waited for at the first get(), so that
// many windows' reads share one wait; absent when the window is gone. With
// readAttributes below, the only reads of a window's geometry from the
// server: where the request record knows it, it answers without asking
// (Kestil/Requests.hpp).
class AttributesRead {
 public:
  AttributesRead(Display* d, Window w);
  AttributesRead(const AttributesRead&) = delete;
  AttributesRead& operator=(const AttributesRead&) = delete;
  ~AttributesRead();
  const std::optional<WindowAttributes>& get();
  // After get(): the map state, which can come where the geometry did not;
  // absent when the attributes did not come either.
  std::optional<std::int32_t> mapState() const { return mapState_; }
  // The later of its two requests, for whoever counts the waits.
  unsigned sequence() const { return geometry_; }

 private:
  Display* display_;
  unsigned attributes_, geometry_;
  bool answered_ = false;
  std::optional<WindowAttributes> value_;
  std::optional<std::int32_t> mapState_;
};

// The same read of one window, answered at once: Xlib writes it with the
// requests already waiting in its buffer, one write where two would do.
std::optional<WindowAttributes> readAttributes(Display* d, Window w);

void withWindowAttributes(X& x, Display* d, Window w,
                          const std::function<void(X&, const WindowAttributes&)>& f);

// Rewrites every workspace: hidden ones first, then current and visible.
void runOnWorkspaces(X& x, const std::function<WindowWorkspace(X&, const WindowWorkspace&)>& job);

// Runs the hooks in list order; their transformations apply in reverse.
ManageHook composeAll(const std::vector<ManageHook>& hooks);

// Configuration wrappers chain hooks with these. Both run on every event,
// a first; the answer is true when both answer true (an empty one does).
std::function<bool(X&, const XEvent&)> bothEventHooks(std::function<bool(X&, const XEvent&)> a,
                                                      std::function<bool(X&, const XEvent&)> b);
// a, then b; an empty one does nothing.
Action<void> bothActions(Action<void> a, Action<void> b);

class ExtensionValue;
// A stored text not decoded yet, or a live value.
using ExtensionEntry = std::variant<std::string, std::shared_ptr<const ExtensionValue>>;

// A value held copy-on-write: copies share it, and the first change made
// through a shared copy clones it, so later changes are in place. The guards
// snapshot the state before every action; this keeps that at a few pointer
// copies however many windows there are.
template <class T>
class Cow {
 public:
  Cow() : p_(std::make_shared<T>()) {}
  Cow(T v) : p_(std::make_shared<T>(std::move(v))) {}
  // No moves: a moved-from value would hold nothing, and a copy is cheap.
  Cow(const Cow&) = default;
  Cow& operator=(const Cow&) = default;
  Cow& operator=(T v) {
    if (p_.use_count() == 1) *p_ = std::move(v);
    else p_ = std::make_shared<T>(std::move(v));
    return *this;
  }

  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  operator const T&() const { return *p_; }
  T& mut() {
    if (p_.use_count() != 1) p_ = std::make_shared<T>(*p_);
    return *p_;
  }

  friend bool operator==(const Cow& a, const Cow& b) { return a.p_ == b.p_ || *a.p_ == *b.p_; }

 private:
  std::shared_ptr<T> p_;
};

struct XState {
  Cow<WindowStackSet> stackSet;
  Cow<std::set<Window>> mappedWindows;
  Cow<std::map<Window, std::int64_t>> pendingUnmaps;
  std::optional<DragHandler> dragHandler;
  Cow<std::map<std::string, ExtensionEntry>> extensionStates;
  KeyMask numLockMask = 0;
};


// ---- template definitions ---------------------------------------------


template <class F>
auto local(X& x, const std::function<XConf(XConf)>& g, F&& a) {
  const XConf changed = g(x.conf());
  X inner(changed, x.state());
  return std::forward<F>(a)(inner);
}

template <class T>
T catchX(X& x, const Action<T>& a, const Action<T>& fallback) {
  // The copy is what makes a failed action leave no trace in the state.
  XState before = x.state();
  std::string failure;
  try {
    return a(x);
  } catch (const ExitRequest&) {
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  x.state() = std::move(before);
  reportFailure(failure);
  return fallback(x);
}

template <class T>
typename Maybe<T>::type userCode(X& x, const Action<T>& a) {
  if constexpr (std::is_void_v<T>) {
    return catchX<bool>(
        x, [&a](X& x) { a(x); return true; }, [](X&) { return false; });
  } else {
    return catchX<std::optional<T>>(
        x, [&a](X& x) { return std::optional<T>(a(x)); }, [](X&) { return std::optional<T>(); });
  }
}

template <class M, class L>
XConfig<M> withLayoutDefinition(const XConfig<L>& c, M layout) {
  // By name: a field moved in the record cannot end up in another one.
  return XConfig<M>{.normalBorderColor = c.normalBorderColor,
                    .focusedBorderColor = c.focusedBorderColor,
                    .terminalCommand = c.terminalCommand,
                    .layoutDefinition = std::move(layout),
                    .newWindowHook = c.newWindowHook,
                    .extraEventHook = c.extraEventHook,
                    .workspaces = c.workspaces,
                    .keyBindings = c.keyBindings,
                    .mouseBindings = c.mouseBindings,
                    .afterRefreshHook = c.afterRefreshHook,
                    .startupAction = c.startupAction,
                    .focusFollowsPointer = c.focusFollowsPointer,
                    .clickFocusesOnly = c.clickFocusesOnly,
                    .extraArgsHandler = c.extraArgsHandler,
                    .configExtensions = c.configExtensions,
                    .modifierMask = c.modifierMask,
                    .borderThickness = c.borderThickness,
                    .clientEventMask = c.clientEventMask,
                    .rootEventMask = c.rootEventMask};
}

}  // namespace Kestil::Core

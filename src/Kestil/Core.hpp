// The core action type with its environment, state and configuration
// records, the guards around user code, and the layout, message and
// extension-state interfaces. Xlib stays out of this header (its macros
// break other headers); the engine's sources include it.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Kestil/StackSet.hpp"
#include "Kestil/TextForm.hpp"

struct _XDisplay;
union _XEvent;

namespace Kestil::Requests {
class Record;
}

namespace Kestil::Core {

// ---- values of the X binding, at the widths the records store ----------
using Display = ::_XDisplay;
using XEvent = ::_XEvent;
using Window = std::uint64_t;  // 0 is None
using Atom = std::uint64_t;
using KeySym = std::uint64_t;
using KeyMask = std::uint32_t;
using Button = std::uint32_t;
using Pixel = std::uint64_t;
using EventMask = std::uint64_t;
using Position = std::int32_t;
using Dimension = std::uint32_t;

struct Rectangle {
  Position rect_x = 0;
  Position rect_y = 0;
  Dimension rect_width = 0;
  Dimension rect_height = 0;
  bool operator==(const Rectangle&) const = default;
};

// The attributes of a window as the engine reads them (XGetWindowAttributes).
struct WindowAttributes {
  Position x = 0, y = 0;
  std::int32_t width = 0, height = 0, border_width = 0;
  std::int32_t map_state = 0;  // IsUnmapped 0, IsUnviewable 1, IsViewable 2
  bool override_redirect = false;
  std::uint64_t colormap = 0;
  EventMask your_event_mask = 0;
};

struct ScreenId {
  std::int64_t value = 0;
  auto operator<=>(const ScreenId&) const = default;
};

struct ScreenDetail {
  Rectangle screenRect;
  bool operator==(const ScreenDetail&) const = default;
};

void showsPrec(std::string& out, int prec, const Rectangle& r);
void showsPrec(std::string& out, int prec, ScreenId s);
void showsPrec(std::string& out, int prec, const ScreenDetail& d);
TextForm::Readings<Rectangle> readRectangle(int prec, TextForm::Input in);
TextForm::Readings<ScreenId> readScreenId(int prec, TextForm::Input in);
TextForm::Readings<ScreenDetail> readScreenDetail(int prec, TextForm::Input in);

// ---- failures ---------------------------------------------------------
// Every failure of an action is a std::exception whose what() is its text
// form. The request to exit is deliberately not a std::exception, so only
// the guards that must pass it on (and the top level) ever see it.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// "user error (" message ")"
Failure userError(const std::string& message);
// A failed system call: what + ": " + the description of err.
Failure ioError(const std::string& what, int err);

struct ExitRequest {
  int status = 0;
};
[[noreturn]] void exitWith(int status);

// ---- the core action type ---------------------------------------------
struct XConf;
struct XState;

// The context of a running action: the environment to read, the state to
// update. Actions are callables taking it.
class X {
 public:
  X(const XConf& conf, XState& state) : conf_(&conf), state_(&state) {}
  const XConf& conf() const { return *conf_; }
  XState& state() const { return *state_; }

 private:
  const XConf* conf_;
  XState* state_;
};

template <class T = void>
using Action = std::function<T(X&)>;

// Runs a with the environment g(environment); the caller's is unchanged.
template <class F>
auto local(X& x, const std::function<XConf(XConf)>& g, F&& a);  // defined below XConf

// ---- guards -----------------------------------------------------------
// What userCode yields: the result when the action completed; for an action
// without result, whether it completed.
template <class T>
struct Maybe { using type = std::optional<T>; };
template <>
struct Maybe<void> { using type = bool; };

// Writes a failure's text form to standard error as one line: line breaks
// inside it become blanks.
void reportFailure(std::string_view text);

// Runs a; on any failure but an exit request prints it, puts the state back
// as it was and runs fallback.
template <class T>
T catchX(X& x, const Action<T>& a, const Action<T>& fallback);

template <class T>
typename Maybe<T>::type userCode(X& x, const Action<T>& a);

// Catches everything, exit requests included; prints and flushes stderr.
void catchIO(const std::function<void()>& step);

// The printed form of an exit request: "ExitSuccess", "ExitFailure 1".
std::string showExitRequest(const ExitRequest& e);
// 0 is success; a command ended by a signal gives minus the signal number.
using ExitCode = int;
// "ExitFailure 1", "ExitFailure (-9)".
std::string showExitFailure(ExitCode code);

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
// The same record with its layout boxed.
template <class L>
XConfig<Layout> boxLayout(const XConfig<L>& c);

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

// ---- messages ---------------------------------------------------------
// A message type declares `static constexpr TypeId typeId{module, name};`.
class SomeMessage {
 public:
  template <class M>
  explicit SomeMessage(M m) : id_(M::typeId), value_(std::make_shared<const M>(std::move(m))) {}
  SomeMessage(TypeId id, std::shared_ptr<const void> value) : id_(id), value_(std::move(value)) {}
  TypeId typeId() const { return id_; }
  const void* value() const { return value_.get(); }

 private:
  TypeId id_;
  std::shared_ptr<const void> value_;
};

template <class M>
const M* castMessage(const SomeMessage& m) {
  return m.typeId() == M::typeId ? static_cast<const M*>(m.value()) : nullptr;
}

struct LayoutMessages {
  enum Value { Hide, ReleaseResources } value;
  static constexpr TypeId typeId{"Kestil.Core", "LayoutMessages"};
  bool operator==(const LayoutMessages&) const = default;
};

// X events travel to layouts boxed with this identity.
inline constexpr TypeId eventTypeId{"Kestil.Core", "Event"};
SomeMessage eventMessage(const XEvent& e);
const XEvent* castEvent(const SomeMessage& m);

// ---- layouts ----------------------------------------------------------
class LayoutClass;
using LayoutPtr = std::shared_ptr<const LayoutClass>;
using WindowRects = std::vector<std::pair<Window, Rectangle>>;

struct LayoutResult {
  WindowRects rects;
  LayoutPtr replacement;  // none when null
};

// A layout value. Implementations are immutable; a change is a new value
// returned as a replacement.
class LayoutClass {
 public:
  virtual ~LayoutClass() = default;
  virtual void showsPrec(std::string& out, int prec) const = 0;
  virtual TypeId typeId() const = 0;
  virtual LayoutResult runLayout(X& x, const std::string& tag,
                                 const std::optional<StackSet::Stack<Window>>& stack,
                                 const Rectangle& r) const;
  virtual LayoutResult doLayout(X& x, const Rectangle& r, const StackSet::Stack<Window>& s) const;
  virtual WindowRects pureLayout(const Rectangle& r, const StackSet::Stack<Window>& s) const;
  virtual LayoutResult emptyWorkspaceLayout(X& x, const Rectangle& r) const;
  virtual LayoutPtr handleMessage(X& x, const SomeMessage& m) const = 0;
  virtual LayoutPtr pureMessage(const SomeMessage& m) const;
  virtual std::string description() const = 0;
};

using LayoutParser = TextForm::ReadsPrec<LayoutPtr>;

// The box every workspace holds: a layout value with its type's parser.
class Layout {
 public:
  Layout(LayoutPtr value, LayoutParser parser) : value_(std::move(value)), parser_(std::move(parser)) {}
  // Boxes a value of a layout type L that has `static Readings<L> readsPrec(int, Input)`.
  template <class L>
  static Layout box(L value);

  std::pair<WindowRects, std::optional<Layout>> runLayout(X& x, const WindowWorkspace& w,
                                                          const Rectangle& r) const;
  std::optional<Layout> handleMessage(X& x, const SomeMessage& m) const;
  std::string description() const;
  void showsPrec(std::string& out, int prec) const;  // the held value's form, nothing around it
  std::string show() const;
  const LayoutPtr& value() const { return value_; }
  const LayoutParser& parser() const { return parser_; }
  bool operator==(const Layout& o) const;  // same type, same text

 private:
  LayoutPtr value_;
  LayoutParser parser_;
};

TextForm::Readings<Layout> readsLayout(const Layout& templ, std::string_view text);

// A layout type declared once. L derives from DeclaredLayout<L> and declares
//   static constexpr TypeId layoutId{module, name};
// and, when it has parameters, `auto fields() const` returning std::tie of
// its integer or text members, with a constructor taking them in that order.
// Its identity, description (the name) and text form (the name, followed by
// the fields as constructor arguments) all follow from that; it answers
// messages through pureMessage. A layout with a record as its text form
// declares `static auto textForm()` (a TextForm::recordForm) instead.
template <class L>
class DeclaredLayout : public LayoutClass {
 public:
  TypeId typeId() const override { return L::layoutId; }
  std::string description() const override { return std::string(L::layoutId.name); }
  LayoutPtr handleMessage(X&, const SomeMessage& m) const override { return pureMessage(m); }
  void showsPrec(std::string& out, int prec) const override;
  static TextForm::Readings<L> readsPrec(int prec, TextForm::Input in);
};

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


// ---- extension state --------------------------------------------------
// An extension type E declares
//   static constexpr TypeId typeId;           key: typeId.name
//   static E initialValue();
//   static std::shared_ptr<const ExtensionValue> extensionType(E v);
//     returning StateExtension<E> or PersistentExtension<E>
// and, when persistent, showsPrec/readsPrec as static members.
class ExtensionValue {
 public:
  virtual ~ExtensionValue() = default;
  virtual TypeId typeId() const = 0;
  virtual bool persistent() const = 0;
  // The printed value of a persistent extension.
  virtual std::string show() const = 0;
};

template <class E>
class StateExtension : public ExtensionValue {
 public:
  explicit StateExtension(E v) : value(std::move(v)) {}
  TypeId typeId() const override { return E::typeId; }
  bool persistent() const override { return false; }
  std::string show() const override { return {}; }
  E value;
};

template <class E>
class PersistentExtension : public ExtensionValue {
 public:
  explicit PersistentExtension(E v) : value(std::move(v)) {
    // Here, not in the class: E is often still incomplete where the class is.
    static_assert(requires(std::string& out, const E& e) {
      E::showsPrec(out, 0, e);
      { E::readsPrec(0, TextForm::Input{}) } -> std::same_as<TextForm::Readings<E>>;
    }, "a persistent extension type prints and reads its text form");
  }
  TypeId typeId() const override { return E::typeId; }
  bool persistent() const override { return true; }
  std::string show() const override {
    std::string out;
    E::showsPrec(out, 0, value);
    return out;
  }
  E value;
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

template <class L>
Layout Layout::box(L value) {
  static_assert(std::is_base_of_v<LayoutClass, L>, "a layout implements LayoutClass");
  LayoutParser parser = [](int prec, TextForm::Input in) {
    TextForm::Readings<LayoutPtr> out;
    for (auto& [v, rest] : L::readsPrec(prec, in))
      out.emplace_back(std::make_shared<const L>(std::move(v)), rest);
    return out;
  };
  return Layout(std::make_shared<const L>(std::move(value)), std::move(parser));
}

namespace declared {

template <class L>
concept HasFields = requires(const L& l) { l.fields(); };
template <class L>
concept HasTextForm = requires { L::textForm(); };

template <class T>
void showField(std::string& out, int prec, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) TextForm::showString(out, v);
  else TextForm::showInteger(out, prec, v);
}

template <class T>
TextForm::Readings<T> readField(int prec, TextForm::Input in) {
  if constexpr (std::is_same_v<T, std::string>) return TextForm::readString(prec, in);
  else return TextForm::readIntegral<T>(prec, in);
}

template <class... Ts>
std::vector<std::pair<std::tuple<Ts...>, TextForm::Input>> readFields(TextForm::Input in) {
  if constexpr (sizeof...(Ts) == 0) {
    return {{std::tuple<>{}, in}};
  } else {
    return [&]<class T, class... Rest>(std::type_identity<std::tuple<T, Rest...>>) {
      std::vector<std::pair<std::tuple<Ts...>, TextForm::Input>> out;
      for (auto& [v, r] : readField<T>(11, in))
        for (auto& [rest, r2] : readFields<Rest...>(r)) out.emplace_back(std::tuple_cat(std::tuple<T>(v), rest), r2);
      return out;
    }(std::type_identity<std::tuple<Ts...>>{});
  }
}

template <class Tuple>
struct Values;
template <class... Ts>
struct Values<std::tuple<Ts...>> {
  static auto read(TextForm::Input in) { return readFields<std::remove_cvref_t<Ts>...>(in); }
};

}  // namespace declared

template <class L>
void DeclaredLayout<L>::showsPrec(std::string& out, int prec) const {
  if constexpr (declared::HasTextForm<L>) {
    L::textForm().show(out, prec, static_cast<const L&>(*this));
  } else if constexpr (declared::HasFields<L>) {
    TextForm::ApplyShows a(out, prec, L::layoutId.name);
    std::apply([&](const auto&... f) { (a.arg([](std::string& o, int p, const auto& v) { declared::showField(o, p, v); }, f), ...); },
               static_cast<const L&>(*this).fields());
    a.end();
  } else {
    out += L::layoutId.name;
  }
}

template <class L>
TextForm::Readings<L> DeclaredLayout<L>::readsPrec(int prec, TextForm::Input in) {
  if constexpr (declared::HasTextForm<L>) return L::textForm().read(prec, in);
  else return TextForm::enclosable(prec, in, [](int p, TextForm::Input in) {
    TextForm::Readings<L> out;
    if constexpr (declared::HasFields<L>) {
      using Fields = decltype(std::declval<const L&>().fields());
      if (auto rest = TextForm::applyStart(p, in, L::layoutId.name))
        for (auto& [values, r] : declared::Values<Fields>::read(*rest)) out.emplace_back(std::make_from_tuple<L>(values), r);
    } else if (auto rest = TextForm::ident(in, L::layoutId.name)) {
      out.emplace_back(L(), *rest);
    }
    return out;
  });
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

template <class L>
XConfig<Layout> boxLayout(const XConfig<L>& c) {
  if constexpr (std::is_same_v<L, Layout>) return c;
  else return withLayoutDefinition(c, Layout::box(c.layoutDefinition));
}

}  // namespace Kestil::Core

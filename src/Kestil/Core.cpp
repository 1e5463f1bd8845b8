/*
 * Prints and reads the per-screen records, reports failures, rewrites window sets, combines hooks
 * and gives layouts their default behaviour. Printing and reading mirror each other field by
 * field, so a field order changed in one must change in the other. A boxed Layout forwards to the
 * value it holds and boxes any replacement with its own parser.
 */
#include "Kestil/Core.hpp"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace Kestil::Core {

// ==== text forms of the per-screen values ====

void showsPrec(std::string& out, int prec, const Rectangle& r) {
  auto num = [](std::string& o, int p, auto n) { TextForm::showInteger(o, p, n); };
  TextForm::RecordShows(out, prec, "Rectangle")
      .field("rect_x", num, r.rect_x)
      .field("rect_y", num, r.rect_y)
      .field("rect_width", num, r.rect_width)
      .field("rect_height", num, r.rect_height)
      .end();
}

void showsPrec(std::string& out, int prec, ScreenId s) {
  TextForm::ApplyShows(out, prec, "S")
      .arg([](std::string& o, int p, std::int64_t n) { TextForm::showInteger(o, p, n); }, s.value)
      .end();
}

void showsPrec(std::string& out, int prec, const ScreenDetail& d) {
  auto rect = [](std::string& o, int p, const Rectangle& r) { showsPrec(o, p, r); };
  TextForm::RecordShows(out, prec, "SD").field("screenRect", rect, d.screenRect).end();
}

TextForm::Readings<Rectangle> readRectangle(int prec, TextForm::Input in) {
  using namespace TextForm;
  return enclosable(prec, in, [](int p, Input in) {
    // Each parser returns a list of readings, and the loops try the next field after every reading
    // of the one before. A mismatch ends its branch, so text that is no Rectangle leaves this list
    // empty.
    Readings<Rectangle> out;
    if (auto r = recordStart(p, in, "Rectangle"))
      for (auto& [x, r1] : field(*r, "rect_x", readIntegral<Position>))
        for (auto& [y, r2] : nextField(r1, "rect_y", readIntegral<Position>))
          for (auto& [w, r3] : nextField(r2, "rect_width", readIntegral<Dimension>))
            for (auto& [h, r4] : nextField(r3, "rect_height", readIntegral<Dimension>))
              if (auto e = recordEnd(r4)) out.push_back({Rectangle{x, y, w, h}, *e});
    return out;
  });
}

TextForm::Readings<ScreenId> readScreenId(int prec, TextForm::Input in) {
  using namespace TextForm;
  return enclosable(prec, in, [](int p, Input in) {
    Readings<ScreenId> out;
    if (auto r = applyStart(p, in, "S"))
      for (auto& [n, rest] : readIntegral<std::int64_t>(11, *r)) out.push_back({ScreenId{n}, rest});
    return out;
  });
}

TextForm::Readings<ScreenDetail> readScreenDetail(int prec, TextForm::Input in) {
  using namespace TextForm;
  return enclosable(prec, in, [](int p, Input in) {
    Readings<ScreenDetail> out;
    if (auto r = recordStart(p, in, "SD"))
      for (auto& [rect, r1] : field(*r, "screenRect", readRectangle))
        if (auto e = recordEnd(r1)) out.push_back({ScreenDetail{rect}, *e});
    return out;
  });
}

// ==== actions, guards, layouts, messages ====

Failure userError(const std::string& message) { return Failure("user error (" + message + ")"); }

Failure ioError(const std::string& what, int err) { return Failure(what + ": " + std::strerror(err)); }

void exitWith(int status) { throw ExitRequest{status}; }

std::string showExitFailure(ExitCode code) {
  return code < 0 ? "ExitFailure (" + std::to_string(code) + ")" : "ExitFailure " + std::to_string(code);
}

std::string showExitRequest(const ExitRequest& e) {
  return e.status == 0 ? "ExitSuccess" : showExitFailure(e.status);
}

// Turns "a\r\nb\n" into "a b" and one line break: the final \n is stripped, the \r is dropped
// because \n follows it, and that \n becomes the blank. Empty text still prints a line break.
void reportFailure(std::string_view text) {
  // One report, one line: inner line breaks become blanks, trailing ones go.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line;
  line.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += c == '\n' || c == '\r' ? ' ' : c;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Unlike catchX, this ends an exit request too, and it keeps the state changes step made before
// failing. The text is copied out because the exception may be gone once its handler ends.
void catchIO(const std::function<void()>& step) {
  std::string failure;
  try {
    step();
    return;
  } catch (const ExitRequest& e) {
    failure = showExitRequest(e);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  reportFailure(failure);
  std::fflush(stderr);
}

Atom getAtom(X& x, const std::string& name) {
  return XInternAtom(x.conf().displayHandle, name.c_str(), False);
}
Atom atom_WM_PROTOCOLS(X& x) { return getAtom(x, "WM_PROTOCOLS"); }
Atom atom_WM_DELETE_WINDOW(X& x) { return getAtom(x, "WM_DELETE_WINDOW"); }
Atom atom_WM_STATE(X& x) { return getAtom(x, "WM_STATE"); }
Atom atom_WM_TAKE_FOCUS(X& x) { return getAtom(x, "WM_TAKE_FOCUS"); }

// Two guards in turn: a failed query is reported and f is skipped; a failure in f is reported and
// its state changes are undone. Neither reaches the caller, but an exit request does.
void withWindowAttributes(X& x, Display* d, Window w,
                          const std::function<void(X&, const WindowAttributes&)>& f) {
  const auto wa = userCode<WindowAttributes>(x, [d, w](X&) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) throw userError("Error in function getWindowAttributes");
    return WindowAttributes{a.x, a.y, a.width, a.height, a.border_width, a.map_state,
                            a.override_redirect != 0, a.colormap, static_cast<EventMask>(a.your_event_mask)};
  });
  if (wa) catchX<void>(x, [&](X& x) { f(x, *wa); }, [](X&) {});
}

void runOnWorkspaces(X& x, const std::function<WindowWorkspace(X&, const WindowWorkspace&)>& job) {
  // A snapshot: the jobs see, and may replace, the window set in the state.
  const Cow<WindowStackSet> snapshot = x.state().stackSet;
  // The reference stays valid while jobs change the state: snapshot shares ownership, so a write
  // through the state's Cow clones or replaces the value there and leaves this one alone.
  const WindowStackSet& w0 = *snapshot;
  std::vector<WindowWorkspace> hidden;
  hidden.reserve(w0.hidden.size());
  for (const auto& w : w0.hidden) hidden.push_back(job(x, w));
  auto rebuild = [&](const WindowScreen& s) { return WindowScreen{job(x, s.workspace), s.screen, s.screenDetail}; };
  WindowScreen current = rebuild(w0.current);
  std::vector<WindowScreen> visible;
  visible.reserve(w0.visible.size());
  for (const auto& s : w0.visible) visible.push_back(rebuild(s));
  // Built from the snapshot, so a window set that a job stored is overwritten here, while its
  // changes to other state fields stay. A job that throws leaves before this line, so no
  // half-rewritten set is stored.
  x.state().stackSet = WindowStackSet{std::move(current), std::move(visible), std::move(hidden), w0.floating};
}

ManageHook composeAll(const std::vector<ManageHook>& hooks) {
  return [hooks](X& x, Window w) -> WindowSetTransform {
    std::vector<WindowSetTransform> fs;
    fs.reserve(hooks.size());
    for (const auto& h : hooks) fs.push_back(h(x, w));
    // f1 . (f2 . ... (fn . id)): the last hook's transformation goes first.
    return [fs = std::move(fs)](WindowStackSet s) {
      // With hooks a, b, c the set passes through c's result, then b's, then a's. An empty
      // function means no change; calling it would throw.
      for (auto f = fs.rbegin(); f != fs.rend(); ++f)
        if (*f) s = (*f)(std::move(s));
      return s;
    };
  };
}

std::function<bool(X&, const XEvent&)> bothEventHooks(std::function<bool(X&, const XEvent&)> a,
                                                      std::function<bool(X&, const XEvent&)> b) {
  return [a = std::move(a), b = std::move(b)](X& x, const XEvent& e) {
    // Both answers are stored before they are combined, since a && between the calls would skip b
    // whenever a answers false.
    const bool first = a ? a(x, e) : true;
    const bool second = b ? b(x, e) : true;
    return first && second;
  };
}

Action<void> bothActions(Action<void> a, Action<void> b) {
  return [a = std::move(a), b = std::move(b)](X& x) {
    if (a) a(x);
    if (b) b(x);
  };
}

SomeMessage eventMessage(const XEvent& e) { return SomeMessage(eventTypeId, std::make_shared<const XEvent>(e)); }

const XEvent* castEvent(const SomeMessage& m) {
  // The value is held as const void, so the identity check is what makes the cast valid. The
  // pointer lasts only as long as the boxed event is owned.
  return m.typeId() == eventTypeId ? static_cast<const XEvent*>(m.value()) : nullptr;
}

// The defaults form a chain that a layout can override at any step: with a stack, doLayout and
// from there pureLayout; without one, emptyWorkspaceLayout. A null replacement keeps the current
// layout.
LayoutResult LayoutClass::runLayout(X& x, const std::string&, const std::optional<StackSet::Stack<Window>>& stack,
                                    const Rectangle& r) const {
  return stack ? doLayout(x, r, *stack) : emptyWorkspaceLayout(x, r);
}

LayoutResult LayoutClass::doLayout(X&, const Rectangle& r, const StackSet::Stack<Window>& s) const {
  return {pureLayout(r, s), nullptr};
}

// Only the focused window gets a rectangle, the whole of r; the stack's other windows are absent
// from the result.
WindowRects LayoutClass::pureLayout(const Rectangle& r, const StackSet::Stack<Window>& s) const {
  return {{s.focus, r}};
}

LayoutResult LayoutClass::emptyWorkspaceLayout(X&, const Rectangle&) const { return {}; }

LayoutPtr LayoutClass::pureMessage(const SomeMessage&) const { return nullptr; }

std::pair<WindowRects, std::optional<Layout>> Layout::runLayout(X& x, const WindowWorkspace& w,
                                                                const Rectangle& r) const {
  LayoutResult res = value_->runLayout(x, w.tag, w.stack, r);
  std::optional<Layout> next;
  if (res.replacement) next.emplace(std::move(res.replacement), parser_);
  return {std::move(res.rects), std::move(next)};
}

std::optional<Layout> Layout::handleMessage(X& x, const SomeMessage& m) const {
  LayoutPtr next = value_->handleMessage(x, m);
  if (!next) return std::nullopt;
  return Layout(std::move(next), parser_);
}

std::string Layout::description() const { return value_->description(); }

// The caller's precedence is dropped and 0 passed, so the surroundings never make the held value
// bracket itself.
void Layout::showsPrec(std::string& out, int) const { value_->showsPrec(out, 0); }

std::string Layout::show() const {
  std::string out;
  showsPrec(out, 0);
  return out;
}

bool Layout::operator==(const Layout& o) const {
  // A shared value is equal without printing. Otherwise type and text decide, so a member that
  // showsPrec leaves out does not count, nor do the parsers.
  return value_ == o.value_ || (value_->typeId() == o.value_->typeId() && show() == o.show());
}

TextForm::Readings<Layout> readsLayout(const Layout& templ, std::string_view text) {
  TextForm::Readings<Layout> out;
  for (auto& [v, rest] : templ.parser()(0, text)) out.emplace_back(Layout(std::move(v), templ.parser()), rest);
  return out;
}

std::set<std::string> parkingWorkspaces(const XState& s) {
  const auto it = s.extensionStates->find(std::string(ParkingWorkspaces::typeId.name));
  if (it == s.extensionStates->end()) return {};
  const auto* live = std::get_if<std::shared_ptr<const ExtensionValue>>(&it->second);
  // Text not decoded yet, a null pointer and a live value of another type all give a null v, and
  // so the empty set; nothing is decoded here.
  const auto* v = live && *live ? dynamic_cast<const StateExtension<ParkingWorkspaces>*>(live->get()) : nullptr;
  return v ? v->value.tags : std::set<std::string>{};
}

}  // namespace Kestil::Core

/*
 * Reads atoms and window attributes from the X server, and combines hooks and workspace rewrites
 * into single operations. AttributesRead sends its requests through xcb when constructed and
 * collects the replies later, while readAttributes waits at once through Xlib.
 * withWindowAttributes runs the latter under the guards, so a window that is gone ends in a report
 * instead of an exception. The combinators return closures that own copies of their hooks and can
 * outlive the arguments.
 */
#include "Kestil/Core/Records.hpp"

// The window set holds its layouts by value.
#include "Kestil/Core/Layouts.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace Kestil::Core {

// False is only_if_exists: a name the server does not know yet is interned, not answered with
// None.
Atom getAtom(X& x, const std::string& name) {
  return XInternAtom(x.conf().displayHandle, name.c_str(), False);
}
Atom atom_WM_PROTOCOLS(X& x) { return getAtom(x, "WM_PROTOCOLS"); }
Atom atom_WM_DELETE_WINDOW(X& x) { return getAtom(x, "WM_DELETE_WINDOW"); }
Atom atom_WM_STATE(X& x) { return getAtom(x, "WM_STATE"); }
Atom atom_WM_TAKE_FOCUS(X& x) { return getAtom(x, "WM_TAKE_FOCUS"); }

AttributesRead::AttributesRead(Display* d, Window w)
    : display_(d),
      attributes_(xcb_get_window_attributes(XGetXCBConnection(d), xcb_window_t(w)).sequence),
      geometry_(xcb_get_geometry(XGetXCBConnection(d), xcb_drawable_t(w)).sequence) {}

// Replies nobody collects would stay queued in the connection. After get() both cookies are spent,
// so there is nothing to discard.
AttributesRead::~AttributesRead() {
  if (answered_) return;
  xcb_connection_t* c = XGetXCBConnection(display_);
  xcb_discard_reply(c, attributes_);
  xcb_discard_reply(c, geometry_);
}

const std::optional<WindowAttributes>& AttributesRead::get() {
  if (answered_) return value_;
  // Set before waiting, because a cookie can be redeemed only once; later calls return the stored
  // value, even an absent one.
  answered_ = true;
  xcb_connection_t* c = XGetXCBConnection(display_);
  xcb_generic_error_t* err = nullptr;
  xcb_get_window_attributes_reply_t* a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes_cookie_t{attributes_}, &err);
  // A null reply already tells of the failure, so the error record is only released.
  std::free(err);
  err = nullptr;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry_cookie_t{geometry_}, &err);
  std::free(err);
  if (a) mapState_ = a->map_state;
  if (a && g)
    value_ = WindowAttributes{g->x, g->y, g->width, g->height, g->border_width, a->map_state,
                              a->override_redirect != 0, a->colormap, EventMask(a->your_event_mask)};
  std::free(a);
  std::free(g);
  return value_;
}

std::optional<WindowAttributes> readAttributes(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
  return WindowAttributes{a.x, a.y, a.width, a.height, a.border_width, a.map_state,
                          a.override_redirect != 0, a.colormap, static_cast<EventMask>(a.your_event_mask)};
}

void withWindowAttributes(X& x, Display* d, Window w,
                          const std::function<void(X&, const WindowAttributes&)>& f) {
  // Two separate guards: a failed read leaves wa empty and f does not run, while a failure inside
  // f restores the state from just before f.
  const auto wa = userCode<WindowAttributes>(x, [d, w](X&) {
    const std::optional<WindowAttributes> a = readAttributes(d, w);
    if (!a) throw userError("Error in function getWindowAttributes");
    return *a;
  });
  if (wa) catchX<void>(x, [&](X& x) { f(x, *wa); }, [](X&) {});
}

void runOnWorkspaces(X& x, const std::function<WindowWorkspace(X&, const WindowWorkspace&)>& job) {
  // A snapshot: the jobs see, and may replace, the window set in the state.
  const Cow<WindowStackSet> snapshot = x.state().stackSet;
  // Stays valid while jobs change the state: snapshot shares the value, so a change made there
  // goes to a clone.
  const WindowStackSet& w0 = *snapshot;
  std::vector<WindowWorkspace> hidden;
  hidden.reserve(w0.hidden.size());
  for (const auto& w : w0.hidden) hidden.push_back(job(x, w));
  auto rebuild = [&](const WindowScreen& s) { return WindowScreen{job(x, s.workspace), s.screen, s.screenDetail}; };
  WindowScreen current = rebuild(w0.current);
  std::vector<WindowScreen> visible;
  visible.reserve(w0.visible.size());
  for (const auto& s : w0.visible) visible.push_back(rebuild(s));
  // Built from the snapshot and the jobs' results, so a stack set that a job stored in the state
  // itself is overwritten here.
  x.state().stackSet = WindowStackSet{std::move(current), std::move(visible), std::move(hidden), w0.floating};
}

ManageHook composeAll(const std::vector<ManageHook>& hooks) {
  // All hooks run when the composed hook is called; the stack set changes only when the returned
  // function is applied. Hooks must not be empty, but an empty transformation is skipped, and an
  // empty list gives the identity.
  return [hooks](X& x, Window w) -> WindowSetTransform {
    std::vector<WindowSetTransform> fs;
    fs.reserve(hooks.size());
    for (const auto& h : hooks) fs.push_back(h(x, w));
    // f1 . (f2 . ... (fn . id)): the last hook's transformation goes first.
    return [fs = std::move(fs)](WindowStackSet s) {
      for (auto f = fs.rbegin(); f != fs.rend(); ++f)
        if (*f) s = (*f)(std::move(s));
      return s;
    };
  };
}

std::function<bool(X&, const XEvent&)> bothEventHooks(std::function<bool(X&, const XEvent&)> a,
                                                      std::function<bool(X&, const XEvent&)> b) {
  return [a = std::move(a), b = std::move(b)](X& x, const XEvent& e) {
    // Both answers are stored first, since a direct && would skip b whenever a answers false.
    const bool first = a ? a(x, e) : true;
    const bool second = b ? b(x, e) : true;
    return first && second;
  };
}

Action<void> bothActions(Action<void> a, Action<void> b) {
  return [a = std::move(a), b = std::move(b)](X& x) {
    // An exception from a leaves the closure, so b does not run then.
    if (a) a(x);
    if (b) b(x);
  };
}

}  // namespace Kestil::Core

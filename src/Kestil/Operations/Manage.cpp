#include "Kestil/Operations/Manage.hpp"

#include "Kestil/Operations/Reads.hpp"
#include "Kestil/Operations/Refresh.hpp"
#include "Kestil/Operations/Screens.hpp"
#include "Kestil/Requests.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Kestil::Operations {

using namespace Kestil::Core;

namespace {

// A floating rectangle that sticks out of its screen is centred instead.
StackSet::RationalRect correct(const StackSet::RationalRect& r) {
  if (r.x + r.width > 1 || r.y + r.height > 1 || r.x < 0 || r.y < 0) {
    const mpq_class half(1, 2);
    return {half - r.width / 2, half - r.height / 2, r.width, r.height};
  }
  return r;
}

// What the engine's focus, the library's manage rules and its status line
// read of a new window.
std::vector<Atom> newWindowProperties(X& x) {
  std::vector<Atom> atoms{XA_WM_HINTS, atom_WM_PROTOCOLS(x), XA_WM_CLASS, XA_WM_NAME};
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"})
    atoms.push_back(getAtom(x, name));
  return atoms;
}

}  // namespace

void manage(X& x, Window w) {
  if (StackSet::findTag(w, *x.state().stackSet)) return;
  Display* d = x.conf().displayHandle;
  // Every read of the two steps first, then their answers: one wait. The
  // attributes come before our selection below, so they show the mask from
  // before it.
  Requests::PropertyRead fixedHints = normalHintsRead(d, w);
  Requests::PropertyRead transientFor = transientForRead(d, w);
  Requests::PropertyRead floatHints = normalHintsRead(d, w);
  Core::AttributesRead attributes(d, w);
  // With its property changes reported to us, what the focus, the manage
  // rules and the status line read of it is asked for here, in the same wait,
  // and answered by the record until it changes.
  const Requests::WindowRecord* known = x.conf().record ? x.conf().record->find(w) : nullptr;
  const EventMask selected = (known && known->inputMask ? *known->inputMask : 0) | EventMask(PropertyChangeMask);
  Requests::selectInput(x, w, selected);
  Requests::prefetchProperties(x, w, newWindowProperties(x));
  const bool fixed = fixedSizeOrTransientFrom(fixedHints, transientFor);
  const StackSet::RationalRect r = floatLocationFrom(x, w, floatHints, attributes).second;
  // The border colour's lookup needs the colormap just read.
  if (const auto& wa = attributes.get()) Requests::noteColormap(x, w, wa->colormap);
  const ManageHook& hook = x.conf().activeConfig->newWindowHook;
  std::optional<WindowSetTransform> g;
  if (hook) g = userCode<WindowSetTransform>(x, [&](X& x) { return hook(x, w); });
  windows(x, [&](WindowStackSet s) {
    s = StackSet::insertUp(w, std::move(s));
    if (fixed) s.floating.insert_or_assign(w, correct(r));
    if (g && *g) return (*g)(std::move(s));
    return s;
  });
  // Not adopted after all (the hook said so): nothing of it is to be kept,
  // nor our selection, unless a hook has chosen one of its own since.
  if (!StackSet::findTag(w, *x.state().stackSet)) {
    const Requests::WindowRecord* e = x.conf().record ? x.conf().record->find(w) : nullptr;
    const auto& wa = attributes.get();
    if (wa && (!e || e->inputMask == selected)) Requests::selectInput(x, w, wa->your_event_mask);
    Requests::forget(x, w);
  }
}

void unmanage(X& x, Window w) {
  windows(x, [w](WindowStackSet s) {
    s = StackSet::delete_(w, std::move(s));
    s.floating.erase(w);
    return s;
  });
}

void focus(X& x, Window w) {
  XConf conf = x.conf();
  conf.pointerFocused = true;
  X px(conf, x.state());
  const WindowStackSet& s = *x.state().stackSet;
  const WindowWorkspace& cur = s.current.workspace;
  if (StackSet::findTag(w, s) && !(cur.stack && cur.stack->focus == w)) {
    windows(px, [w](WindowStackSet s) { return StackSet::focusWindow(w, std::move(s)); });
    return;
  }
  if (w != conf.rootWindow || !conf.pointerPosition) return;
  const auto [px_, py_] = *conf.pointerPosition;
  const auto under = pointScreenOf(s, px_, py_);
  if (!under || under->workspace.tag == cur.tag) return;
  windows(px, [tag = under->workspace.tag](WindowStackSet s) { return StackSet::view(tag, std::move(s)); });
}

}  // namespace Kestil::Operations

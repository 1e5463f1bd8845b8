#include "Kestil/Operations.hpp"

#include "Kestil/Operations/Reads.hpp"
#include "Kestil/Requests.hpp"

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

}  // namespace

void manage(X& x, Window w) {
  if (StackSet::findTag(w, *x.state().stackSet)) return;
  Display* d = x.conf().displayHandle;
  // Every read of the two steps first, then their answers: one wait.
  Requests::PropertyRead fixedHints = normalHintsRead(d, w);
  Requests::PropertyRead transientFor = transientForRead(d, w);
  Requests::PropertyRead floatHints = normalHintsRead(d, w);
  Requests::AttributesRead attributes(d, w);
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
  // Not adopted after all (the hook said so): nothing of it is to be kept.
  if (!StackSet::findTag(w, *x.state().stackSet)) Requests::forget(x, w);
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

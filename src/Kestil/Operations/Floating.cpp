#include "Kestil/Operations/Floating.hpp"

#include "Kestil/Operations/Placement.hpp"
#include "Kestil/Operations/Properties.hpp"
#include "Kestil/Operations/Refresh.hpp"
#include "Kestil/Requests.hpp"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <algorithm>

namespace Kestil::Operations {

using namespace Kestil::Core;

void mouseDragCursor(X& x, std::optional<unsigned> glyph, std::function<void(X&, Position, Position)> motion,
                     Action<void> release) {
  if (x.state().dragHandler) return;
  Display* d = x.conf().displayHandle;
  const Cursor cursor = glyph ? XCreateFontCursor(d, *glyph) : None;
  const int status = Requests::grabPointer(x, x.conf().rootWindow, ButtonReleaseMask | PointerMotionMask, cursor);
  // The grab holds on to the cursor; our name for it is no longer needed.
  if (cursor != None) XFreeCursor(d, cursor);
  if (status != GrabSuccess) return;
  x.state().dragHandler = DragHandler{
      [motion = std::move(motion)](X& x, Position px, Position py) {
        motion(x, px, py);
        Display* d = x.conf().displayHandle;
        XSync(d, False);
        // Positions that piled up meanwhile are stale; the next one counts.
        XEvent e;
        while (XCheckMaskEvent(d, PointerMotionMask, &e)) {
        }
      },
      [release = std::move(release)](X& x) {
        Requests::ungrabPointer(x);
        // Clearing the handler destroys this closure: keep the final action.
        const Action<void> done = release;
        x.state().dragHandler.reset();
        done(x);
      }};
}

void float_(X& x, Window w) {
  // A window no workspace holds (gone during a drag) must leave no floating
  // entry behind for a later window that gets its id.
  if (!StackSet::findTag(w, *x.state().stackSet)) return;
  const auto [sc, rr] = floatLocation(x, w);
  windows(x, [w, sc = sc, rr = rr](WindowStackSet ws) {
    auto done = [&](WindowStackSet s) {
      s.floating.insert_or_assign(w, rr);
      return s;
    };
    const auto i = StackSet::findTag(w, ws);
    if (!i) return ws;
    bool shown = ws.current.workspace.tag == *i;
    for (const auto& v : ws.visible) shown = shown || v.workspace.tag == *i;
    if (!shown || !ws.current.workspace.stack) return done(std::move(ws));
    const Window f = ws.current.workspace.stack->focus;
    const WindowScreen* target = ws.current.screen == sc ? &ws.current : nullptr;
    for (const auto& v : ws.visible)
      if (!target && v.screen == sc) target = &v;
    if (!target) return done(std::move(ws));
    const std::string sw = target->workspace.tag;
    return done(StackSet::focusWindow(f, StackSet::shiftWin(sw, w, std::move(ws))));
  });
}

namespace {

// Signed 32-bit arithmetic, wrapping as the protocol's coordinates do.
Position wrap32(std::int64_t v) { return static_cast<Position>(static_cast<std::uint32_t>(v)); }

}  // namespace

void mouseMoveWindow(X& x, Window w) {
  if (!StackSet::findTag(w, *x.state().stackSet)) return;
  Display* d = x.conf().displayHandle;
  const auto wa = readWindowAttributes(x, w);
  if (!wa) return;
  ::Window root, child;
  int ox = 0, oy = 0, cx, cy;
  unsigned int buttons;
  XQueryPointer(d, w, &root, &child, &ox, &oy, &cx, &cy, &buttons);
  const Position wx = wa->x, wy = wa->y;
  mouseDragCursor(
      x, XC_fleur,
      [=](X& x, Position ex, Position ey) {
        Requests::move(x, w, wrap32(std::int64_t(wx) + ex - ox), wrap32(std::int64_t(wy) + ey - oy));
        float_(x, w);
      },
      [w](X& x) { float_(x, w); });
}

void mouseResizeWindow(X& x, Window w) {
  if (!StackSet::findTag(w, *x.state().stackSet)) return;
  Display* d = x.conf().displayHandle;
  const auto wa = readWindowAttributes(x, w);
  if (!wa) return;
  SizeHints hints = getWMNormalHints(d, w);
  hints.minSize.reset();  // the drag honours every hint but the minimum
  XWarpPointer(d, 0, w, 0, 0, 0, 0, wa->width, wa->height);
  const Position wx = wa->x, wy = wa->y;
  mouseDragCursor(
      x, XC_bottom_right_corner,
      [=](X& x, Position ex, Position ey) {
        const Position dw = wrap32(std::int64_t(ex) - wx), dh = wrap32(std::int64_t(ey) - wy);
        const Size s = applySizeHints_(hints, {Dimension(std::max<Position>(dw, 1)),
                                               Dimension(std::max<Position>(dh, 1))});
        Requests::resize(x, w, s.first, s.second);
        float_(x, w);
      },
      [w](X& x) { float_(x, w); });
}

}  // namespace Kestil::Operations

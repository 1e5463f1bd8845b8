/*
 * Carries out the manager's work on windows, screens, focus, drags and saved state. Changes to the
 * window set are mostly given as a function to windows, which compares the sets before and after
 * and then sends the requests in a fixed order: prepare new windows, run layouts, place, show,
 * focus, hide, withdraw. Managing, unmanaging, focusing, floating and screen changes are thin
 * layers over it, and the mouse drags reach it through float_. Layout answers are stored by
 * updateLayout without a refresh of their own. Across a restart the window set and the persistent
 * extension states travel through a text file that the next start reads once and removes.
 */
#include "Kestil/Operations.hpp"

#include "Kestil/Requests.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xinerama.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace Kestil::Operations {

using LifeCycle::stateFileName;

// ==== properties, screens, size hints, placement, focus, state, drags, replacement ====

namespace {

// A right or bottom edge. Formed in 64 bits so that neither a negative
// coordinate nor a size reaching past 2^31 wraps around.
std::int64_t farEdge(Position p, Dimension size) { return std::int64_t{p} + std::int64_t{size}; }

}  // namespace

// Equal rectangles do not count as contained, or two identical screens would remove each other in
// nubScreens. An 800x600 screen at the origin is inside a 1024x768 one there: its far edges 800
// and 600 do not pass 1024 and 768.
bool containedIn(const Rectangle& in, const Rectangle& out) {
  if (in == out) return false;
  if (in.rect_x < out.rect_x || in.rect_y < out.rect_y) return false;
  return farEdge(in.rect_x, in.rect_width) <= farEdge(out.rect_x, out.rect_width) &&
         farEdge(in.rect_y, in.rect_height) <= farEdge(out.rect_y, out.rect_height);
}

std::vector<Rectangle> nubScreens(std::vector<Rectangle> rs) {
  std::vector<Rectangle> kept;
  for (const Rectangle& r : rs) {
    const bool inner = std::any_of(rs.begin(), rs.end(), [&](const Rectangle& s) { return containedIn(r, s); });
    // Of two mirrored outputs with the same rectangle neither is inside the other, so both pass
    // the first test and the second is dropped as a repeat. The order of first appearance stays,
    // because pairWithScreens numbers screens by position.
    if (!inner && std::find(kept.begin(), kept.end(), r) == kept.end()) kept.push_back(r);
  }
  return kept;
}

std::vector<Rectangle> getCleanedScreenInfo(Display* d) {
  std::vector<Rectangle> rs;
  int n = 0;
  if (XineramaScreenInfo* info = XineramaQueryScreens(d, &n)) {
    // Xinerama gives sizes as signed shorts, so a width above 32767 arrives negative; the cast
    // restores it, turning -25536 into 40000.
    for (int i = 0; i < n; ++i)
      rs.push_back({info[i].x_org, info[i].y_org, static_cast<unsigned short>(info[i].width),
                    static_cast<unsigned short>(info[i].height)});  // CARD16 on the wire
    XFree(info);
  }
  // Without Xinerama, or when it names no screen, the whole root window serves as the single
  // screen. The result is empty only when the root cannot be read either, which rescreen checks
  // for.
  if (rs.empty()) {
    XWindowAttributes root;
    if (XGetWindowAttributes(d, DefaultRootWindow(d), &root))
      rs.push_back({root.x, root.y, static_cast<Dimension>(root.width), static_cast<Dimension>(root.height)});
  }
  return nubScreens(std::move(rs));
}

// The left and top edges belong to the rectangle, the right and bottom ones do not. With two 1920
// wide screens side by side, x = 1920 lies on the second alone.
bool pointWithin(Position px, Position py, const Rectangle& r) {
  return r.rect_x <= px && px < farEdge(r.rect_x, r.rect_width) && r.rect_y <= py &&
         py < farEdge(r.rect_y, r.rect_height);
}

// The current screen is asked first, so it wins where screens overlap. A point in a gap between
// monitors has no screen, and callers must handle that.
std::optional<WindowScreen> pointScreenOf(const WindowStackSet& s, Position px, Position py) {
  if (pointWithin(px, py, s.current.screenDetail.screenRect)) return s.current;
  for (const WindowScreen& sc : s.visible)
    if (pointWithin(px, py, sc.screenDetail.screenRect)) return sc;
  return std::nullopt;
}

std::optional<WindowScreen> pointScreen(X& x, Position px, Position py) {
  return pointScreenOf(x.state().stackSet, px, py);
}

// A field is set only when the client marked it as supplied, which lets later steps tell a missing
// hint from a zero one. When the hints cannot be read the result is empty and puts no limit on the
// size.
SizeHints getWMNormalHints(Display* d, Window w) {
  SizeHints h;
  XSizeHints* raw = XAllocSizeHints();
  if (!raw) return h;
  long supplied = 0;
  if (XGetWMNormalHints(d, w, raw, &supplied)) {
    // Hint values are C ints read as unsigned: a negative one becomes huge.
    const auto size = [](int a, int b) { return Size{static_cast<Dimension>(a), static_cast<Dimension>(b)}; };
    if (raw->flags & PMinSize) h.minSize = size(raw->min_width, raw->min_height);
    if (raw->flags & PMaxSize) h.maxSize = size(raw->max_width, raw->max_height);
    if (raw->flags & PResizeInc) h.resizeInc = size(raw->width_inc, raw->height_inc);
    if (raw->flags & PAspect)
      h.aspect = AspectRange{size(raw->min_aspect.x, raw->min_aspect.y), size(raw->max_aspect.x, raw->max_aspect.y)};
    if (raw->flags & PBaseSize) h.baseSize = size(raw->base_width, raw->base_height);
    if (raw->flags & PWinGravity) h.winGravity = raw->win_gravity;
  }
  XFree(raw);
  return h;
}

namespace {

// Sizes are worked on in 64 bits: products of two 32-bit values fit, and no
// step below makes a dimension larger than 32 bits hold.
using Size64 = std::pair<std::uint64_t, std::uint64_t>;

// Shrinks one side until width to height lies in the range, comparing by cross products to avoid
// fractions. With 4:3 as both limits, 1000x600 is too wide (3000 > 2400) and becomes 800x600;
// 800x900 is too tall (2400 < 3600) and becomes 800x600 as well.
Size64 aspectCut(const AspectRange& range, Size64 s) {
  const std::uint64_t minX = range.first.first, minY = range.first.second;
  const std::uint64_t maxX = range.second.first, maxY = range.second.second;
  // A zero in either ratio switches the hint off, which also keeps the divisions below from
  // dividing by zero.
  if (minX < 1 || minY < 1 || maxX < 1 || maxY < 1) return s;
  const auto [w, h] = s;
  if (w * maxY > h * maxX) return {h * maxX / maxY, h};
  if (w * minY < h * minX) return {w, w * minY / minX};
  return s;
}

// The X protocol rejects a window of zero width or height with BadValue.
Size atLeastOne(Size64 s) {
  return {static_cast<Dimension>(std::max<std::uint64_t>(s.first, 1)),
          static_cast<Dimension>(std::max<std::uint64_t>(s.second, 1))};
}

}  // namespace

Size applyAspectHint(const AspectRange& range, Size s) { return atLeastOne(aspectCut(range, s)); }

// Aspect and increments apply to what lies above the base size, so the base is taken off first and
// added back before the maximum is applied. With base 4x4 and increments 7x13, 500x300 leaves
// 496x296, rounds down to 490x286 and ends as 494x290. The minimum size plays no part here.
Size applySizeHints_(const SizeHints& hints, Size s) {
  Size64 r = s;
  // A base written as a negative C int arrives at 2^31 or above: it is no base.
  const auto baseOf = [](Dimension v) -> std::uint64_t { return v >= 0x80000000U ? 0 : v; };
  const Size b = hints.baseSize.value_or(Size{0, 0});
  const Size64 base{baseOf(b.first), baseOf(b.second)};
  // A size below the base leaves nothing above it, rather than wrapping.
  r = {r.first > base.first ? r.first - base.first : 0, r.second > base.second ? r.second - base.second : 0};
  if (hints.aspect) r = aspectCut(*hints.aspect, r);
  // Both increments must be positive: a zero would make the remainder undefined, so one zero
  // leaves both directions unrounded.
  if (hints.resizeInc && hints.resizeInc->first > 0 && hints.resizeInc->second > 0)
    r = {r.first - r.first % hints.resizeInc->first, r.second - r.second % hints.resizeInc->second};
  r = {r.first + base.first, r.second + base.second};
  if (hints.maxSize && hints.maxSize->first > 0 && hints.maxSize->second > 0)
    r = {std::min<std::uint64_t>(r.first, hints.maxSize->first), std::min<std::uint64_t>(r.second, hints.maxSize->second)};
  return atLeastOne(r);
}

// Clamped while still signed: a negative width turned into a Dimension first would become a huge
// one.
Size hintedContentSize(const SizeHints& hints, std::int32_t width, std::int32_t height) {
  return applySizeHints_(hints, {static_cast<Dimension>(std::max(width, 1)), static_cast<Dimension>(std::max(height, 1))});
}

namespace {

// The low 32 bits of floor(n * q).
std::uint32_t floorLow32(Dimension n, const mpq_class& q) {
  // Exact arithmetic, rounded towards minus infinity and then reduced modulo 2^32, gives the two's
  // complement bits even for negative products. For n = 1000 and q = -1/3 the floor is -334,
  // returned as 4294966962.
  mpz_class v = q.get_num() * n;
  mpz_fdiv_q(v.get_mpz_t(), v.get_mpz_t(), q.get_den_mpz_t());
  mpz_fdiv_r_2exp(v.get_mpz_t(), v.get_mpz_t(), 32);
  return static_cast<std::uint32_t>(v.get_ui());
}

mpq_class fraction(std::int64_t num, std::uint64_t den) {
  mpq_class q{mpz_class(static_cast<long>(num)), mpz_class(static_cast<unsigned long>(den))};
  // GMP expects fractions in lowest terms with a positive denominator in its arithmetic and
  // comparisons. The denominator must not be zero; floatRectangle rejects screens without area
  // before it gets here.
  q.canonicalize();
  return q;
}

}  // namespace

// Offsets are added unsigned, so a negative one wraps back to the right place: 100 plus the bits
// of -334 gives -234. Position and size are rounded down separately: {1/4, 1/4, 1/2, 1/2} on a
// 1366x768 screen at (1920, 0) becomes 683x384 at (2261, 192).
Rectangle scaleRationalRect(const Rectangle& s, const StackSet::RationalRect& r) {
  return {static_cast<Position>(static_cast<std::uint32_t>(s.rect_x) + floorLow32(s.rect_width, r.x)),
          static_cast<Position>(static_cast<std::uint32_t>(s.rect_y) + floorLow32(s.rect_height, r.y)),
          floorLow32(s.rect_width, r.width), floorLow32(s.rect_height, r.height)};
}

// Layout rectangles include the border, while X window sizes do not. An outer size of 500 with
// border 2 leaves 496; an outer size of 4 leaves nothing, so 1 is used instead of zero or a
// wrapped difference.
Dimension tiledClientSize(Dimension outer, std::int32_t borderWidth) {
  const Dimension b = 2 * static_cast<Dimension>(borderWidth);
  return outer > b ? outer - b : 1;
}

namespace {

Rectangle tiledRectangle(const Rectangle& r, std::int32_t borderWidth) {
  return {r.rect_x, r.rect_y, tiledClientSize(r.rect_width, borderWidth), tiledClientSize(r.rect_height, borderWidth)};
}

// What the failed read of a vanished window's attributes prints.
void reportVanished() { reportFailure(userError("Error in function getWindowAttributes").what()); }

}  // namespace

void tileWindow(X& x, Window w, const Rectangle& r) { tileWindows(x, {{w, r}}); }

// Border widths are asked for in one call for the whole list, then matched to the placements by
// index. A window that vanished in between has none: it is reported and skipped, and the others
// are still placed.
void tileWindows(X& x, const WindowRects& placements) {
  std::vector<Window> ws;
  ws.reserve(placements.size());
  for (const auto& p : placements) ws.push_back(p.first);
  const std::vector<std::optional<Dimension>> borders = Requests::borderWidths(x, ws);
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (!borders[i]) {
      reportVanished();
      continue;
    }
    Requests::configure(x, ws[i], tiledRectangle(placements[i].second, std::int32_t(*borders[i])));
  }
}

// Turns a window's pixel geometry into fractions of a screen, the form the floating map stores, so
// the window scales with whatever screen later shows its workspace.
std::pair<ScreenId, StackSet::RationalRect> floatRectangle(const WindowStackSet& s, bool managed,
                                                          const WindowAttributes& wa,
                                                          const SizeHints& hints) {
  const std::optional<WindowScreen> p = pointScreenOf(s, wa.x, wa.y);
  const Rectangle& currentRect = s.current.screenDetail.screenRect;
  const bool onCurrent = p && p->screenDetail.screenRect == currentRect;
  // A managed window belongs to the screen under its top left corner. A new one counts there only
  // if that is the current screen; otherwise it is measured against the current one.
  const WindowScreen& sc = p && (managed || onCurrent) ? *p : s.current;
  const Rectangle& sr = sc.screenDetail.screenRect;
  if (sr.rect_width == 0 || sr.rect_height == 0) throw Failure("floatLocation: screen without area");

  const auto [cw, ch] = hintedContentSize(hints, wa.width, wa.height);
  // The stored size includes both borders, since tiledClientSize takes them off again at
  // placement. An 800 pixel window with border 1 on a 1600 pixel screen is stored as 802/1600.
  const std::uint64_t border = 2 * std::uint64_t{static_cast<Dimension>(wa.border_width)};
  const mpq_class width = fraction(static_cast<std::int64_t>(cw + border), sr.rect_width);
  const mpq_class height = fraction(static_cast<std::int64_t>(ch + border), sr.rect_height);
  if (managed || (p && p->screenDetail.screenRect == sr))
    return {sc.screen, {fraction(std::int64_t{wa.x} - sr.rect_x, sr.rect_width),
                        fraction(std::int64_t{wa.y} - sr.rect_y, sr.rect_height), width, height}};
  // A new window whose corner lies off the current screen is centred on it. A width of 802/1600
  // gives x = 399/1600, leaving 399 pixels on either side.
  const mpq_class half(1, 2);
  return {sc.screen, {half - width / 2, half - height / 2, width, height}};
}

std::pair<ScreenId, StackSet::RationalRect> floatLocation(X& x, Window w) {
  using Location = std::pair<ScreenId, StackSet::RationalRect>;
  // When the window's attributes cannot be read or the screen has no area, the fallback is the
  // full current screen.
  return catchX<Location>(
      x,
      [w](X& x) {
        Display* d = x.conf().displayHandle;
        const SizeHints hints = getWMNormalHints(d, w);
        const std::optional<WindowAttributes> wa = readWindowAttributes(d, w);
        if (!wa) throw userError("Error in function getWindowAttributes");
        const WindowStackSet& s = x.state().stackSet;
        return floatRectangle(s, StackSet::findTag(w, s).has_value(), *wa, hints);
      },
      [](X& x) { return Location{x.state().stackSet->current.screen, {0, 0, 1, 1}}; });
}

std::vector<Window> windowListDifference(const std::vector<Window>& xs, const std::vector<Window>& ys) {
  // Each window of ys takes away the earliest remaining equal one of xs, so
  // counting is enough and the refresh stays linear in its windows.
  std::unordered_map<Window, std::size_t> remove;
  for (Window y : ys) ++remove[y];
  std::vector<Window> rest;
  rest.reserve(xs.size());
  // Removing one 5 from 5, 3, 5 leaves 3, 5: the count for 5 is used up at its first appearance,
  // and the later one stays.
  for (Window w : xs) {
    auto it = remove.find(w);
    if (it != remove.end() && it->second > 0)
      --it->second;
    else
      rest.push_back(w);
  }
  return rest;
}

// Each case reads the member of the event union that matches its type; for other events, or none
// in flight, CurrentTime stands in.
std::uint32_t takeFocusTime(const XEvent* e) {
  if (!e) return CurrentTime;
  switch (e->type) {
    case KeyPress:
    case KeyRelease: return static_cast<std::uint32_t>(e->xkey.time);
    case ButtonPress:
    case ButtonRelease: return static_cast<std::uint32_t>(e->xbutton.time);
    case EnterNotify:
    case LeaveNotify: return static_cast<std::uint32_t>(e->xcrossing.time);
    case SelectionRequest: return static_cast<std::uint32_t>(e->xselectionrequest.time);
    default: return CurrentTime;
  }
}

namespace {

std::vector<Atom> wmProtocols(Display* d, Window w) {
  ::Atom* list = nullptr;
  int n = 0;
  std::vector<Atom> atoms;
  if (XGetWMProtocols(d, w, &list, &n) && list) atoms.assign(list, list + n);
  if (list) XFree(list);
  return atoms;
}

bool lists(const std::vector<Atom>& atoms, Atom a) { return std::find(atoms.begin(), atoms.end(), a) != atoms.end(); }

// The form ICCCM gives these messages: WM_PROTOCOLS as the type, the protocol atom first, the time
// second. With an empty event mask the server delivers the message to the client that created the
// window, whatever that client has selected.
void sendProtocolMessage(Display* d, Window w, Atom protocols, Atom protocol, std::uint32_t time) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(protocol);
  e.xclient.data.l[1] = time;
  if (!XSendEvent(d, w, False, NoEventMask, &e)) throw userError("Error in function sendEvent");
}

}  // namespace

void setButtonGrab(X& x, bool grab, Window w) { Requests::setButtonGrab(x, w, grab); }

// Shown windows without the focus get their button grabs, so that a click on one reaches
// onButtonPress, which focuses it; the focused window loses its grab and receives clicks directly.
void setFocusX(X& x, Window w) {
  const WindowStackSet& s = x.state().stackSet;
  // w's grab would go again right below: leaving it out ends the same.
  const auto grab = [&](Window v) {
    if (v != w) setButtonGrab(x, true, v);
  };
  const auto grabShown = [&](const WindowScreen& sc) {
    const auto& st = sc.workspace.stack;
    if (!st) return;
    for (auto it = st->up.rbegin(); it != st->up.rend(); ++it) grab(*it);
    grab(st->focus);
    for (Window v : st->down) grab(v);
  };
  grabShown(s.current);
  for (const WindowScreen& sc : s.visible) grabShown(sc);
  // The root is left out because its button grabs are the bound ones that grabButtonBindings sets.
  if (w != x.conf().rootWindow) setButtonGrab(x, false, w);

  Display* d = x.conf().displayHandle;
  long flags = 0;
  bool input = false;
  if (XWMHints* hints = XGetWMHints(d, w)) {
    flags = hints->flags;
    input = hints->input != 0;
    XFree(hints);
  }
  const std::vector<Atom> protocols = wmProtocols(d, w);
  const Atom wmProtocolsAtom = atom_WM_PROTOCOLS(x);
  const Atom takeFocus = atom_WM_TAKE_FOCUS(x);
  // A client that gives no input hint is treated as wanting the focus. One that sets the hint to
  // false gets no XSetInputFocus; if it lists WM_TAKE_FOCUS, the message below lets it take the
  // focus itself. A client may get both.
  if (!(flags & InputHint) || input) XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  if (lists(protocols, takeFocus))
    sendProtocolMessage(d, w, wmProtocolsAtom, takeFocus, takeFocusTime(x.conf().eventInFlight));
}

// A client that lists WM_DELETE_WINDOW is asked to close this window and may refuse or prompt
// first. XKillClient cuts the client's whole connection, so its other windows normally go with it.
void killWindow(X& x, Window w) {
  Display* d = x.conf().displayHandle;
  const Atom del = atom_WM_DELETE_WINDOW(x);
  const Atom protocols = atom_WM_PROTOCOLS(x);
  if (lists(wmProtocols(d, w), del))
    sendProtocolMessage(d, w, protocols, del, CurrentTime);
  else
    XKillClient(d, w);
}

void kill(X& x) {
  if (const auto& st = x.state().stackSet->current.workspace.stack) killWindow(x, st->focus);
}

std::optional<WindowAttributes> readWindowAttributes(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
  return WindowAttributes{a.x, a.y, a.width, a.height, a.border_width, a.map_state, a.override_redirect != 0,
                          a.colormap, static_cast<EventMask>(a.your_event_mask)};
}

// Tells a client the geometry its window really has, after a configure request that was not
// carried out. wa supplies the position and size; the border width is the caller's.
void sendConfigureNotify(Display* d, Window w, const WindowAttributes& wa, int borderWidth) {
  XEvent e{};
  auto& c = e.xconfigure;
  c.type = ConfigureNotify;
  c.event = w;
  c.window = w;
  c.x = wa.x;
  c.y = wa.y;
  c.width = wa.width;
  c.height = wa.height;
  c.border_width = borderWidth;
  c.above = None;
  c.override_redirect = wa.override_redirect ? True : False;
  if (!XSendEvent(d, w, False, NoEventMask, &e)) throw userError("Error in function sendEvent");
}

void setWMState(X& x, Window w, int state) { Requests::setWMState(x, w, state); }

// A new window starts as iconic, and revealKnown makes it normal only if the refresh places it.
// The border width has to be set before tileWindows reads it to work out the client size.
void setInitialProperties(X& x, Window w) {
  const XConfig<Layout>& c = *x.conf().activeConfig;
  setWMState(x, w, IconicState);
  Requests::selectInput(x, w, c.clientEventMask);
  Requests::setBorderWidth(x, w, c.borderThickness);
  Requests::setBorderPixel(x, w, x.conf().normalBorderPixel);
}

void setWindowBorderWithFallback(X& x, Display*, Window w, const std::string& colour, Pixel fallback) {
  Requests::setBorderPixel(x, w, Requests::namedColour(x, w, colour).value_or(fallback));
}

// Equal minimum and maximum sizes mean the window cannot be resized. manage floats such windows,
// and those that name an owner, instead of tiling them.
bool isFixedSizeOrTransient(X&, Display* d, Window w) {
  const SizeHints h = getWMNormalHints(d, w);
  ::Window owner = None;
  const bool transient = XGetTransientForHint(d, w, &owner) != 0;
  return (h.minSize && h.maxSize && *h.minSize == *h.maxSize) || transient;
}

bool isMapped(const XState& s, Window w) { return s.mappedWindows->count(w) != 0; }

// Grabs the pointer on the root and stores two closures in the state: onMotion calls the first
// with pointer positions, onButtonRelease the second. Without a running drag the handler is empty.
void mouseDragCursor(X& x, std::optional<unsigned> glyph, std::function<void(X&, Position, Position)> motion,
                     Action<void> release) {
  // One drag at a time: replacing the handler would lose the first drag's release action.
  if (x.state().dragHandler) return;
  Display* d = x.conf().displayHandle;
  const Cursor cursor = glyph ? XCreateFontCursor(d, *glyph) : None;
  const int status = XGrabPointer(d, x.conf().rootWindow, False, ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, None, cursor, CurrentTime);
  // The grab holds on to the cursor; our name for it is no longer needed.
  if (cursor != None) XFreeCursor(d, cursor);
  // The grab fails when, for example, another client holds the pointer. No handler is stored then,
  // so no drag begins.
  if (status != GrabSuccess) return;
  x.state().dragHandler = DragHandler{
      [motion = std::move(motion)](X& x, Position px, Position py) {
        motion(x, px, py);
        Display* d = x.conf().displayHandle;
        // Waits until the server has carried out the move or resize, so that the motion events
        // sent up to then are in the queue for the loop below to discard. Only motion is taken
        // out; the button release that ends the drag stays queued.
        XSync(d, False);
        // Positions that piled up meanwhile are stale; the next one counts.
        XEvent e;
        while (XCheckMaskEvent(d, PointerMotionMask, &e)) {
        }
      },
      [release = std::move(release)](X& x) {
        XUngrabPointer(x.conf().displayHandle, CurrentTime);
        // Clearing the handler destroys this closure: keep the final action.
        const Action<void> done = release;
        x.state().dragHandler.reset();
        done(x);
      }};
}

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using OwnedDisplay = std::unique_ptr<Display, DisplayCloser>;

OwnedDisplay openDisplay() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw userError("openDisplay");
  return OwnedDisplay(d);
}

// How long --replace waits for the previous manager to leave.
constexpr std::chrono::seconds replaceWait{15};

}  // namespace

// Asks a running manager to leave by the ICCCM convention: the owner of the WM_Sn selection gives
// way when another client takes it. The call returns at once when nobody owns it, or when the
// owner's window is destroyed.
void sendReplace() {
  // Left open on purpose: its helper window holds the selection for as long
  // as this process runs.
  Display* d = openDisplay().release();
  const int screen = DefaultScreen(d);
  const ::Window root = RootWindow(d, screen);
  const std::string name = "WM_S" + std::to_string(screen);
  const ::Atom selection = XInternAtom(d, name.c_str(), False);
  const ::Window owner = XGetSelectionOwner(d, selection);
  if (owner == None) return;
  // Before taking the selection, so the owner's end cannot be missed.
  XSelectInput(d, owner, StructureNotifyMask);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.event_mask = PropertyChangeMask;
  // The selection needs a window as its owner; this one lies off the screen and is not mapped.
  const ::Window mine = XCreateWindow(d, root, -100, -100, 1, 1, 0, CopyFromParent, CopyFromParent,
                                      XDefaultVisualOfScreen(XDefaultScreenOfDisplay(d)),
                                      CWOverrideRedirect | CWEventMask, &attrs);
  XSetSelectionOwner(d, selection, mine, CurrentTime);
  // A manager that keeps its window after losing the selection would stall
  // this start for ever; give up after a while instead.
  const auto deadline = std::chrono::steady_clock::now() + replaceWait;
  for (;;) {
    XEvent e;
    // A check that finds no event also flushes Xlib's output buffer, so the selection request is
    // sent before poll goes to sleep.
    while (XCheckWindowEvent(d, owner, StructureNotifyMask, &e))
      if (e.type == DestroyNotify) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      throw userError("--replace: the owner of " + name + " did not leave within " +
                      std::to_string(replaceWait.count()) + " seconds");
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    // The result does not matter: after a signal, an event or a timeout the loop looks at the
    // queue again and works out the remaining time afresh.
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

// Uses a connection of its own, as it runs in a separate process from the manager. The event goes
// to clients that watch the root's structure, and the manager's onClientMessage answers it with a
// restart.
void sendRestart() {
  const OwnedDisplay display = openDisplay();
  Display* d = display.get();
  const ::Window root = DefaultRootWindow(d);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = root;
  e.xclient.message_type = XInternAtom(d, "KESTIL_RESTART", False);
  e.xclient.format = 32;
  if (!XSendEvent(d, root, False, StructureNotifyMask, &e)) throw userError("Error in function sendEvent");
  XSync(d, False);
}

// ==== refresh, messages, manage, floating, rescreen, grabs, colours, state file, restart ====

namespace {

using Placed = std::pair<WindowRects, std::optional<Layout>>;

template <class F>
void forScreenOrder(const StackSet::Stack<Window>& s, F&& f) {
  // The windows above the focus are stored nearest first, so walking them backwards gives the
  // order from top to bottom.
  for (auto it = s.up.rbegin(); it != s.up.rend(); ++it) f(*it);
  f(s.focus);
  for (Window w : s.down) f(w);
}

template <class F>
void forEachWindow(const WindowWorkspace& w, F&& f) {
  if (w.stack) forScreenOrder(*w.stack, f);
}

template <class F>
void forEachShown(const WindowStackSet& s, F&& f) {
  f(s.current);
  for (const auto& v : s.visible) f(v);
}

std::vector<Window> sorted(std::vector<Window> ws) {
  std::sort(ws.begin(), ws.end());
  return ws;
}

bool holds(const std::vector<Window>& sortedWs, Window w) {
  // Needs the list in ascending order, as sorted leaves it; on an unsorted one the binary search
  // would miss windows.
  return std::binary_search(sortedWs.begin(), sortedWs.end(), w);
}

// The windows of xs that are not in the sorted ys, in xs's order.
std::vector<Window> minus(const std::vector<Window>& xs, const std::vector<Window>& sortedYs) {
  std::vector<Window> out;
  for (Window w : xs)
    if (!holds(sortedYs, w)) out.push_back(w);
  return out;
}

// Each window once, at its first position.
std::vector<Window> firstOccurrences(const std::vector<Window>& ws) {
  std::vector<std::pair<Window, std::size_t>> byWindow;
  byWindow.reserve(ws.size());
  for (std::size_t i = 0; i < ws.size(); ++i) byWindow.emplace_back(ws[i], i);
  // Equal windows end up side by side with the smallest index first, so the head of each run marks
  // the first position. For 7, 3, 7 the pairs are (3,1), (7,0), (7,2); indexes 1 and 0 are kept
  // and the result is 7, 3.
  std::sort(byWindow.begin(), byWindow.end());
  std::vector<bool> keep(ws.size(), false);
  for (std::size_t k = 0; k < byWindow.size(); ++k)
    if (k == 0 || byWindow[k].first != byWindow[k - 1].first) keep[byWindow[k].second] = true;
  std::vector<Window> out;
  out.reserve(ws.size());
  for (std::size_t i = 0; i < ws.size(); ++i)
    if (keep[i]) out.push_back(ws[i]);
  return out;
}

// Whether two window sets hold the same windows in the same places (their
// layouts aside): then what was worked out for one holds for the other.
bool sameWindows(const WindowStackSet& a, const WindowStackSet& b) {
  // The counts must agree before the loops below index both lists side by side.
  if (a.visible.size() != b.visible.size() || a.hidden.size() != b.hidden.size()) return false;
  const auto same = [](const WindowWorkspace& v, const WindowWorkspace& w) { return v.tag == w.tag && v.stack == w.stack; };
  if (!same(a.current.workspace, b.current.workspace)) return false;
  for (std::size_t i = 0; i < a.visible.size(); ++i)
    if (!same(a.visible[i].workspace, b.visible[i].workspace)) return false;
  for (std::size_t i = 0; i < a.hidden.size(); ++i)
    if (!same(a.hidden[i], b.hidden[i])) return false;
  return true;
}

void revealKnown(X& x, Window w, bool inSet) {
  setWMState(x, w, NormalState);
  Requests::map(x, w);
  // Only windows in the set are recorded as mapped; a layout's decorations or a window given to
  // doIgnore are shown without a record, so hide passes them over. Checking first avoids mut(),
  // which can copy a table that a snapshot still shares.
  if (inSet && !x.state().mappedWindows->count(w)) x.state().mappedWindows.mut().insert(w);
}

// ---- the steps of the refresh ----

void unfocusBorder(X& x, const WindowStackSet& old) {
  // The old focus is painted normal even when it keeps the focus; focusBorder paints the right one
  // later in the same refresh.
  if (const auto& st = old.current.workspace.stack)
    setWindowBorderWithFallback(x, x.conf().displayHandle, st->focus, x.conf().activeConfig->normalBorderColor,
                                x.conf().normalBorderPixel);
}

void focusBorder(X& x, const WindowStackSet& now) {
  if (const auto& st = now.current.workspace.stack)
    setWindowBorderWithFallback(x, x.conf().displayHandle, st->focus, x.conf().activeConfig->focusedBorderColor,
                                x.conf().focusedBorderPixel);
}

void sendHide(X& x, const WindowStackSet& now, const RefreshPlan& plan) {
  // Tells the layouts of workspaces that just left a screen. The indexes refer to the snapshot, so
  // they stay valid while the answers change the stored set.
  const SomeMessage hideMessage(LayoutMessages{LayoutMessages::Hide});
  for (std::size_t i : plan.hiddenNow) sendMessageWithNoRefresh(x, hideMessage, now.hidden[i]);
}

// Runs each shown screen's layout (storing replacements) and restacks its
// placements; yields all placements in screen order.
WindowRects layOutScreens(X& x, const WindowStackSet& now) {
  std::vector<ScreenPlan> screens = planScreens(now);
  std::vector<WindowRects> layouts;
  layouts.reserve(screens.size());
  std::size_t k = 0;
  forEachShown(now, [&](const WindowScreen& s) {
    const WindowWorkspace& w = s.workspace;
    const Rectangle& r = s.screenDetail.screenRect;
    const std::optional<StackSet::Stack<Window>>& tiled = screens[k++].tiled;
    // The layout sees a stack of tiled windows only. Floating windows, and those an earlier screen
    // already shows, are left out, so it cannot place them by accident.
    const WindowWorkspace run{w.tag, w.layout, tiled};
    Placed result = catchX<Placed>(
        x, [&](X& x) { return w.layout.runLayout(x, run, r); },
        [&](X&) -> Placed {
          // If the layout fails, the focused tiled window gets the whole screen, so the workspace
          // stays usable; with nothing tiled there is nothing to place.
          if (!tiled) return {};
          return {WindowRects{{tiled->focus, r}}, std::nullopt};
        });
    // Stored straight away, so the layout of the next screen already runs against a state that
    // contains this change.
    updateLayout(x, w.tag, std::move(result.second));
    layouts.push_back(std::move(result.first));
  });
  // A layout run may take windows out of the set (decorations it destroyed):
  // those are not placed.
  const WindowStackSet& stored = *x.state().stackSet;
  // The stored set starts out shared with the snapshot and is copied when changed. The same
  // address therefore means that no layout run touched it, and the check can be skipped.
  if (&stored != &now)
    for (auto& s : screens)
      std::erase_if(s.floating, [&](const auto& p) { return !stored.floating.count(p.first); });
  Placement p = placeScreens(screens, layouts);
  for (std::size_t i = 0; i < p.restacks.size(); ++i)
    if (!p.restacks[i].empty()) Requests::restack(x, std::int64_t(i), p.restacks[i]);
  return std::move(p.placed);
}

void revealPlaced(X& x, const WindowStackSet& now, const RefreshPlan& plan, const WindowRects& placed) {
  // The set as stored now: a layout run may have changed more than layouts.
  const WindowStackSet& stored = *x.state().stackSet;
  std::vector<Window> storedSorted;
  // The sorted list from the plan is reused while the set still has the same windows; otherwise
  // membership is worked out again, or a decoration destroyed by its layout would be recorded as
  // mapped.
  if (!sameWindows(stored, now)) storedSorted = sorted(StackSet::allWindows(stored));
  const std::vector<Window>& in = sameWindows(stored, now) ? plan.nowSorted : storedSorted;
  for (const auto& p : placed) revealKnown(x, p.first, holds(in, p.first));
}

void focusNow(X& x) {
  // Reads the stored set, not the snapshot, since a layout run may have changed the focus. An
  // empty workspace hands the focus to the root.
  const auto& focused = x.state().stackSet->current.workspace.stack;
  setFocusX(x, focused ? focused->focus : x.conf().rootWindow);
}

// A window that left the set takes its expected unmaps with it: their
// events will find no managed window (or never come, when the client had
// unmapped it first), and a count left behind would swallow the client's
// own unmap once the window is managed again.
void withdraw(X& x, const std::vector<Window>& ws) {
  for (Window w : ws) {
    setWMState(x, w, WithdrawnState);
    if (x.state().pendingUnmaps->count(w)) x.state().pendingUnmaps.mut().erase(w);
    Requests::forget(x, w);
  }
}

}  // namespace

// Works out the difference between the two sets without touching the server. If workspaces 1 and 2
// were on screens and now 1 and 3 are, hiddenNow holds the position of 2 among the hidden ones.
// Workspaces that were hidden before are not listed again.
RefreshPlan planRefresh(const WindowStackSet& old, const WindowStackSet& now) {
  RefreshPlan p;
  const std::vector<Window> oldAll = StackSet::allWindows(old);
  const std::vector<Window> nowAll = StackSet::allWindows(now);
  const std::vector<Window> oldSorted = sorted(oldAll);
  p.nowSorted = sorted(nowAll);
  p.fresh = minus(nowAll, oldSorted);
  p.withdrawn = minus(oldAll, p.nowSorted);
  std::vector<std::string_view> shownTags;
  forEachShown(old, [&](const WindowScreen& s) { shownTags.push_back(s.workspace.tag); });
  for (std::size_t i = 0; i < now.hidden.size(); ++i)
    if (std::find(shownTags.begin(), shownTags.end(), now.hidden[i].tag) != shownTags.end()) p.hiddenNow.push_back(i);
  return p;
}

// Splits each shown workspace into the windows its layout arranges and the floating ones with
// their pixel rectangles. A window that occurs on several screens is given to the first, current
// screen first.
std::vector<ScreenPlan> planScreens(const WindowStackSet& now) {
  std::vector<ScreenPlan> out;
  out.reserve(1 + now.visible.size());
  std::vector<Window> earlier;  // sorted: the windows of the screens before
  forEachShown(now, [&](const WindowScreen& s) {
    const WindowWorkspace& w = s.workspace;
    const Rectangle& r = s.screenDetail.screenRect;
    const auto placeable = [&](Window a) { return !holds(earlier, a); };
    ScreenPlan plan;
    if (w.stack)
      plan.tiled = StackSet::filter(
          [&](const Window& a) { return !now.floating.count(a) && placeable(a); }, *w.stack);
    forEachWindow(w, [&](Window a) {
      const auto it = now.floating.find(a);
      if (it != now.floating.end() && placeable(a)) plan.floating.emplace_back(a, scaleRationalRect(r, it->second));
    });
    out.push_back(std::move(plan));
    const std::size_t before = earlier.size();
    forEachWindow(w, [&](Window a) { earlier.push_back(a); });
    // Sorting only the added tail and merging it keeps the list sorted for the next screen's
    // lookups without sorting it all again.
    std::sort(earlier.begin() + std::ptrdiff_t(before), earlier.end());
    std::inplace_merge(earlier.begin(), earlier.begin() + std::ptrdiff_t(before), earlier.end());
  });
  return out;
}

Placement placeScreens(const std::vector<ScreenPlan>& screens, const std::vector<WindowRects>& layouts) {
  Placement p;
  p.restacks.resize(screens.size());
  for (std::size_t i = 0; i < screens.size(); ++i) {
    // Floating windows go ahead of the layout's own, which puts them first in the restacking list
    // of their screen. A missing layout result counts as no placements.
    const WindowRects* parts[] = {&screens[i].floating, i < layouts.size() ? &layouts[i] : nullptr};
    for (const WindowRects* part : parts) {
      if (!part) continue;
      for (const auto& pr : *part) {
        p.placed.push_back(pr);
        p.restacks[i].push_back(pr.first);
      }
    }
  }
  return p;
}

// Covers windows that were on a screen and new ones, less those just placed. New ones are included
// because a rule may send them to a hidden workspace; hide skips those that were not mapped.
std::vector<Window> windowsToHide(const WindowStackSet& old, const std::vector<Window>& fresh,
                                  const WindowRects& placed) {
  std::vector<Window> candidates;
  forEachShown(old, [&](const WindowScreen& s) { forEachWindow(s.workspace, [&](Window w) { candidates.push_back(w); }); });
  candidates.insert(candidates.end(), fresh.begin(), fresh.end());
  std::vector<Window> shown;
  shown.reserve(placed.size());
  for (const auto& p : placed) shown.push_back(p.first);
  return minus(firstOccurrences(candidates), sorted(std::move(shown)));
}

// The one full refresh. f must build the new set without relying on being called again: it runs
// exactly once, on the set as it was.
void windows(X& x, const WindowSetTransform& f) {
  // Snapshots, not copies: both stay valid whatever the steps below change.
  const Cow<WindowStackSet> before = x.state().stackSet;
  const Cow<WindowStackSet> after = f(*before);
  const WindowStackSet& old = *before;
  const WindowStackSet& now = *after;

  const RefreshPlan plan = planRefresh(old, now);                      // 1
  // Must come before the layouts and placement, which depend on the border width set here.
  for (Window w : plan.fresh) setInitialProperties(x, w);              // 2
  unfocusBorder(x, old);                                               // 3
  // Stored before the layouts run, so that their replacements, and anything they do to the state,
  // land in the new set.
  x.state().stackSet = after;                                          // 4
  sendHide(x, now, plan);                                              // 5
  const WindowRects placed = layOutScreens(x, now);                    // 6
  tileWindows(x, placed);                                              // 7
  focusBorder(x, now);                                                 // 8
  // Windows are mapped after they have been given their place, so they do not appear at their old
  // one first.
  revealPlaced(x, now, plan, placed);                                  // 9
  focusNow(x);                                                         // 10
  // Comes after the new windows are mapped, so the screen is not left bare in between, and before
  // the withdrawal, which clears the unmap counts that hiding a departed window adds.
  for (Window w : windowsToHide(old, plan.fresh, placed)) hide(x, w);  // 11
  withdraw(x, plan.withdrawn);                                         // 12
  // Windows that move under a resting pointer cause enter events, and handling them would pull the
  // focus to those windows. After a focus change made by the pointer itself the queue is left as
  // it is.
  if (!x.conf().pointerFocused) Requests::dropQueuedEnterEvents(x);   // 13
  if (const auto& hook = x.conf().activeConfig->afterRefreshHook) userCode<void>(x, hook);  // 14
}

void reveal(X& x, Window w) { revealKnown(x, w, StackSet::findTag(w, *x.state().stackSet).has_value()); }

void hide(X& x, Window w) {
  // A window not recorded as mapped would give no unmap event, and a count raised for it would
  // later swallow a real one.
  if (!x.state().mappedWindows->count(w)) return;
  const EventMask mask = x.conf().activeConfig->clientEventMask;
  // While the mask is off, the window itself does not report its unmapping, since pendingUnmaps
  // expects one event per hide. Without this a second report could be taken for the client's own
  // unmap.
  Requests::selectInput(x, w, mask & ~EventMask(StructureNotifyMask));
  Requests::unmap(x, w);
  Requests::selectInput(x, w, mask);
  setWMState(x, w, IconicState);
  // onUnmap takes one off for each event. A window hidden twice before its events are read stands
  // at 2, goes to 1 and is then erased.
  ++x.state().pendingUnmaps.mut()[w];
  x.state().mappedWindows.mut().erase(w);
}

// ---- messages ----

void sendMessageWithNoRefresh(X& x, const SomeMessage& m, const WindowWorkspace& w) {
  // Copies: the handler may replace the window set w lives in.
  const std::string tag = w.tag;
  const Layout layout = w.layout;
  // A handler that fails counts as one that changed nothing, so the workspace keeps its layout.
  auto next = catchX<std::optional<Layout>>(
      x, [&](X& x) { return layout.handleMessage(x, m); },
      [](X&) { return std::optional<Layout>(); });
  updateLayout(x, tag, std::move(next));
}

void broadcastMessage(X& x, const SomeMessage& m) {
  // A snapshot to walk, as the handlers may replace the window set.
  const Cow<WindowStackSet> s = x.state().stackSet;
  StackSet::forEachWorkspace(*s, [&](const WindowWorkspace& w) {
    sendMessageWithNoRefresh(x, m, w);
    return false;
  });
}

void sendMessage(X& x, const SomeMessage& m) {
  const Cow<WindowStackSet> before = x.state().stackSet;
  const Layout layout = before->current.workspace.layout;
  auto next = catchX<std::optional<Layout>>(
      x, [&](X& x) { return layout.handleMessage(x, m); },
      [](X&) { return std::optional<Layout>(); });
  // No new layout means that nothing on the screen has to change, so the refresh is skipped.
  if (!next) return;
  WindowStackSet after = *x.state().stackSet;
  after.current.workspace.layout = std::move(*next);
  // The handler may have changed the window set as well. Putting the old one back lets windows
  // compare it with the result, so windows the handler added or removed are prepared or withdrawn
  // like any others.
  x.state().stackSet = before;
  // The result is moved out, which relies on windows calling its function only once.
  windows(x, [&after](const WindowStackSet&) { return std::move(after); });
}

// Stores the layout by tag wherever the workspace now is, without a refresh. An absent layout
// returns before mut(), so no copy of the set is made.
void updateLayout(X& x, const std::string& tag, std::optional<Layout> l) {
  if (!l) return;
  WindowStackSet& s = x.state().stackSet.mut();
  auto set = [&](WindowWorkspace& w) {
    if (w.tag == tag) w.layout = *l;
  };
  for (auto& w : s.hidden) set(w);
  set(s.current.workspace);
  for (auto& v : s.visible) set(v.workspace);
}

// ---- manage, unmanage, pointer focus ----

namespace {

// A floating rectangle that sticks out of its screen is centred instead.
StackSet::RationalRect correct(const StackSet::RationalRect& r) {
  // The size is kept. With x = 3/4 and width 1/2 the right edge is at 5/4, so x becomes 1/4; a
  // window wider than the screen sticks out equally on both sides.
  if (r.x + r.width > 1 || r.y + r.height > 1 || r.x < 0 || r.y < 0) {
    const mpq_class half(1, 2);
    return {half - r.width / 2, half - r.height / 2, r.width, r.height};
  }
  return r;
}

}  // namespace

// The hints, the floating place and the rule are worked out before the set changes. The rule's
// transform is applied last, so it can undo the insertion or the automatic floating.
void manage(X& x, Window w) {
  if (StackSet::findTag(w, *x.state().stackSet)) return;
  Display* d = x.conf().displayHandle;
  const bool fixed = isFixedSizeOrTransient(x, d, w);
  const StackSet::RationalRect r = floatLocation(x, w).second;
  const ManageHook& hook = x.conf().activeConfig->newWindowHook;
  std::optional<WindowSetTransform> g;
  // Without a rule, or if the rule fails, g stays empty and the window is managed with the
  // defaults.
  if (hook) g = userCode<WindowSetTransform>(x, [&](X& x) { return hook(x, w); });
  windows(x, [&](WindowStackSet s) {
    s = StackSet::insertUp(w, std::move(s));
    if (fixed) s.floating.insert_or_assign(w, correct(r));
    if (g && *g) return (*g)(std::move(s));
    return s;
  });
}

// The window leaves its workspace and loses its floating entry together; the refresh then sees it
// as withdrawn and clears its unmap count.
void unmanage(X& x, Window w) {
  windows(x, [w](WindowStackSet s) {
    s = StackSet::delete_(w, std::move(s));
    s.floating.erase(w);
    return s;
  });
}

// Three cases: a managed window without the focus gets it; the root makes the workspace of the
// screen under the pointer current; anything else, an already focused window included, changes
// nothing and costs no refresh.
void focus(X& x, Window w) {
  XConf conf = x.conf();
  // Set in a copy of the environment that works on the same state. It tells windows to leave
  // queued enter events alone, as the pointer caused this change.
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

// ---- floating and mouse drags ----

void float_(X& x, Window w) {
  // A window no workspace holds (gone during a drag) must leave no floating
  // entry behind for a later window that gets its id.
  if (!StackSet::findTag(w, *x.state().stackSet)) return;
  // Measured from the window's real geometry on the server, so a place reached by dragging becomes
  // the stored one.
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
    // A window on a hidden workspace only has its rectangle stored; there is no screen to move it
    // to.
    if (!shown || !ws.current.workspace.stack) return done(std::move(ws));
    const Window f = ws.current.workspace.stack->focus;
    const WindowScreen* target = ws.current.screen == sc ? &ws.current : nullptr;
    for (const auto& v : ws.visible)
      if (!target && v.screen == sc) target = &v;
    if (!target) return done(std::move(ws));
    const std::string sw = target->workspace.tag;
    // The window moves to the workspace of the screen it now lies on, then the earlier focus is
    // restored. If the dragged window itself had the focus, the focus goes with it to the new
    // screen.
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
  const auto wa = readWindowAttributes(d, w);
  if (!wa) return;
  ::Window root, child;
  int ox = 0, oy = 0, cx, cy;
  unsigned int buttons;
  XQueryPointer(d, w, &root, &child, &ox, &oy, &cx, &cy, &buttons);
  const Position wx = wa->x, wy = wa->y;
  mouseDragCursor(
      x, XC_fleur,
      [=](X& x, Position ex, Position ey) {
        // The new place is the starting place plus the distance the pointer has travelled. With
        // the window at 100 and the pointer pressed at 150, a pointer at 180 puts the window at
        // 130.
        XMoveWindow(d, w, wrap32(std::int64_t(wx) + ex - ox), wrap32(std::int64_t(wy) + ey - oy));
        // The move went straight to Xlib, so the geometry that Requests has on record for this
        // window no longer holds.
        Requests::forgetGeometry(x, w);
        float_(x, w);
      },
      [w](X& x) { float_(x, w); });
}

void mouseResizeWindow(X& x, Window w) {
  if (!StackSet::findTag(w, *x.state().stackSet)) return;
  Display* d = x.conf().displayHandle;
  const auto wa = readWindowAttributes(d, w);
  if (!wa) return;
  SizeHints hints = getWMNormalHints(d, w);
  hints.minSize.reset();  // the drag honours every hint but the minimum
  // The pointer jumps to the window's bottom right corner, so that the size can be read off as the
  // pointer's position less the window's origin.
  XWarpPointer(d, 0, w, 0, 0, 0, 0, wa->width, wa->height);
  const Position wx = wa->x, wy = wa->y;
  mouseDragCursor(
      x, XC_bottom_right_corner,
      [=](X& x, Position ex, Position ey) {
        // With the window at x = 100 and the pointer at 500 the wanted width is 400. Left of or
        // above the origin the difference is negative and becomes 1 below.
        const Position dw = wrap32(std::int64_t(ex) - wx), dh = wrap32(std::int64_t(ey) - wy);
        const Size s = applySizeHints_(hints, {Dimension(std::max<Position>(dw, 1)),
                                               Dimension(std::max<Position>(dh, 1))});
        XResizeWindow(d, w, s.first, s.second);
        Requests::forgetGeometry(x, w);
        float_(x, w);
      },
      [w](X& x) { float_(x, w); });
}

// ---- screens, grabs, colours ----

WindowStackSet pairWithScreens(WindowStackSet ws, const std::vector<Rectangle>& rs) {
  // With no screens rs[0] would not exist and the subtraction below would wrap, so the set is
  // returned as it is.
  if (rs.empty()) return ws;
  std::vector<WindowWorkspace> rest;
  rest.reserve(ws.visible.size() + ws.hidden.size());
  for (auto& v : ws.visible) rest.push_back(std::move(v.workspace));
  for (auto& h : ws.hidden) rest.push_back(std::move(h));
  ws.current.screen = ScreenId{0};
  ws.current.screenDetail = ScreenDetail{rs[0]};
  // The current workspace takes the first screen; formerly visible ones, then hidden ones, fill
  // the rest. With nine workspaces and two screens n is 1, leaving seven hidden. If there are more
  // screens than workspaces, the surplus screens get none.
  const std::size_t n = std::min(rs.size() - 1, rest.size());
  ws.visible.clear();
  for (std::size_t k = 0; k < n; ++k)
    ws.visible.push_back(
        WindowScreen{std::move(rest[k]), ScreenId{std::int64_t(k + 1)}, ScreenDetail{rs[k + 1]}});
  ws.hidden.assign(std::make_move_iterator(rest.begin() + std::ptrdiff_t(n)),
                   std::make_move_iterator(rest.end()));
  return ws;
}

void rescreen(X& x) {
  std::vector<Rectangle> rs = getCleanedScreenInfo(x.conf().displayHandle);
  if (rs.empty()) {
    std::fputs("getCleanedScreenInfo returned []\n", stderr);
    return;
  }
  windows(x, [&rs](WindowStackSet ws) { return pairWithScreens(std::move(ws), rs); });
}

// X matches the modifiers of a passive grab exactly, so a binding needs a grab for each state of
// the two locks. A symbol found on two keys gives eight grabs, and one that no key carries gives
// none.
std::vector<std::pair<KeyMask, std::uint8_t>> mkGrabs(X& x, const std::vector<std::pair<KeyMask, KeySym>>& keys) {
  Display* d = x.conf().displayHandle;
  int lo = 0, hi = 0;
  XDisplayKeycodes(d, &lo, &hi);
  const unsigned first = unsigned(lo) & 0xff, last = unsigned(hi) & 0xff;
  // Symbol to the key codes whose first symbol it is, highest code first.
  std::unordered_map<KeySym, std::vector<std::uint8_t>> codes;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // Counts down and includes both ends: for codes 8 to 255 it starts at 256, handles 255 first and
  // stops after 8.
  for (unsigned kc = last + 1; kc-- > first;) {
    const KeySym s = XKeycodeToKeysym(d, static_cast<KeyCode>(kc), 0);
    if (s != NoSymbol) codes[s].push_back(static_cast<std::uint8_t>(kc));
  }
#pragma GCC diagnostic pop
  const KeyMask numLock = x.state().numLockMask;
  const KeyMask extra[] = {0, numLock, LockMask, numLock | LockMask};
  std::vector<std::pair<KeyMask, std::uint8_t>> out;
  for (const auto& [mask, sym] : keys) {
    auto it = codes.find(sym);
    if (it == codes.end()) continue;
    for (std::uint8_t kc : it->second)
      for (KeyMask e : extra) out.emplace_back(mask | e, kc);
  }
  return out;
}

std::optional<Pixel> initColor(Display* d, const std::string& name) {
  if (!d) return std::nullopt;
  XColor screenColour, exactColour;
  const Colormap cmap = DefaultColormap(d, DefaultScreen(d));
  if (!XAllocNamedColor(d, cmap, name.c_str(), &screenColour, &exactColour)) return std::nullopt;
  // Sets the top byte, which is the alpha on 32-bit visuals, so 0x1a2b3c becomes 0xff1a2b3c and
  // the colour is opaque there.
  return Pixel(screenColour.pixel) | 0xff000000u;
}

// ---- the state file ----

namespace {

// Far above any real state (some 100 000 windows); a larger file is not ours
// to read whole, and its reading time stays bounded.
constexpr std::size_t stateFileCap = 4u << 20;

// Only the shortest form of each code point counts, and no surrogates.
bool validUtf8(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The second byte's range rules out the overlong forms, the surrogates
    // and anything above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    std::size_t n;
    // n is the number of bytes that must follow. Stray continuation bytes, and 0xC0 and 0xC1,
    // which could only begin overlong forms, match no branch and are refused.
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      // The bytes ED A0 80 would encode the surrogate U+D800; 0xA0 is above this limit, so they
      // are refused.
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else
      return false;
    // The length is tested first, so a sequence cut off at the end is not read past: with E2 82 as
    // the last bytes, 2 remain and n is 2, which fails.
    if (s.size() - i <= n || byte(i + 1) < lo || byte(i + 1) > hi) return false;
    for (std::size_t k = 2; k <= n; ++k)
      if ((byte(i + k) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

[[noreturn]] void fileFailure(const std::string& path, int err) {
  throw Failure(path + ": " + std::strerror(err));
}

// Writes next to the file and renames over it: a reader sees the old file
// or the whole new one, never a torn write.
void writeWholeFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) fileFailure(path, errno);
  auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    fileFailure(path, err);
  };
  // write may take only part of the text, so the loop goes on from what is done; an interrupted
  // call is simply repeated.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close may overwrite errno.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      fail(err);
    }
    done += std::size_t(n);
  }
  // The data must be on the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail(err);
  }
  // close can still report a write error, and then the old file must stay in place.
  if (::close(fd) != 0) fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
}

const StackSet::ElementShows<std::string, std::string, Window, ScreenId, ScreenDetail> storedShows{
    TextForm::showsText, TextForm::showsText,
    [](std::string& out, int prec, const Window& w) { TextForm::showInteger(out, prec, w); },
    [](std::string& out, int prec, const ScreenId& s) { Core::showsPrec(out, prec, s); },
    [](std::string& out, int prec, const ScreenDetail& d) { Core::showsPrec(out, prec, d); }};

// The element order, tag, layout, window, screen id and screen detail, must match storedShows, or
// a saved set could not be read back.
const StackSet::ElementReads<std::string, std::string, Window, ScreenId, ScreenDetail> storedReads{
    TextForm::readString, TextForm::readString, TextForm::readWord64, readScreenId, readScreenDetail};

}  // namespace

void showsPrec(std::string& out, int prec, const StateFile& s) {
  auto ext = [](std::string& out, int, const std::vector<std::pair<std::string, std::string>>& xs) {
    TextForm::showList(out, xs, [](std::string& out, int, const std::pair<std::string, std::string>& p) {
      TextForm::showPair(out, p.first, p.second, TextForm::showsText, TextForm::showsText);
    });
  };
  auto wins = [](std::string& out, int p, const StoredStackSet& w) { StackSet::showsPrec(out, p, w, storedShows); };
  TextForm::RecordShows(out, prec, "StateFile").field("sfWins", wins, s.sfWins).field("sfExt", ext, s.sfExt).end();
}

TextForm::Readings<StateFile> readStateFileRecord(int prec, TextForm::Input in) {
  using namespace TextForm;
  return enclosable(prec, in, [](int p, Input in) {
    Readings<StateFile> out;
    auto wins = [](int q, Input i) { return StackSet::readStackSet(q, i, storedReads); };
    auto ext = [](int q, Input i) {
      return readList(q, i, [](int q2, Input i2) { return readPair(q2, i2, readString, readString); });
    };
    // A reader yields a list of possible results, each with the text left over, so the loops
    // follow every candidate and keep those that reach the record's end. The fields must come in
    // the order showsPrec writes them.
    if (auto r = recordStart(p, in, "StateFile"))
      for (auto& [w, r1] : field(*r, "sfWins", wins))
        for (auto& [e, r2] : nextField(r1, "sfExt", ext))
          if (auto end = recordEnd(r2)) out.push_back({StateFile{std::move(w), std::move(e)}, *end});
    return out;
  });
}

// Layouts are stored as the text they print, since the next program may have been built with other
// layout types. Mapped windows, expected unmaps and a running drag are not saved.
StateFile toStateFile(const XState& s) {
  const WindowStackSet& w = s.stackSet;
  auto store = [](const WindowWorkspace& ws) {
    return StackSet::Workspace<std::string, std::string, Window>{ws.tag, ws.layout.show(), ws.stack};
  };
  StateFile f;
  f.sfWins.current = {store(w.current.workspace), w.current.screen, w.current.screenDetail};
  for (const auto& v : w.visible) f.sfWins.visible.push_back({store(v.workspace), v.screen, v.screenDetail});
  for (const auto& h : w.hidden) f.sfWins.hidden.push_back(store(h));
  f.sfWins.floating = w.floating;
  for (const auto& [key, entry] : *s.extensionStates) {
    // An entry still in text form, as fromStateFile loads it, is written back unchanged, so a
    // state that nothing has used yet survives another restart. Live entries are written only if
    // they are persistent.
    if (const auto* text = std::get_if<std::string>(&entry)) {
      f.sfExt.emplace_back(key, *text);
    } else if (const auto& live = std::get<1>(entry); live && live->persistent()) {
      f.sfExt.emplace_back(key, live->show());
    }
  }
  return f;
}

XState fromStateFile(const StateFile& f, const XConfig<Layout>& conf) {
  const Layout& templ = conf.layoutDefinition;
  auto load = [&](const StackSet::Workspace<std::string, std::string, Window>& w) {
    // The configured layout acts as the parser. Text it cannot read in full, such as that of a
    // layout since removed from the configuration, gives the configured layout itself; the windows
    // are kept either way.
    auto parsed = TextForm::readWhole(readsLayout(templ, w.layout));
    return WindowWorkspace{w.tag, parsed ? *parsed : templ, w.stack};
  };
  const StoredStackSet& s = f.sfWins;
  WindowStackSet ws{{load(s.current.workspace), s.current.screen, s.current.screenDetail}, {}, {}, s.floating};
  for (const auto& v : s.visible) ws.visible.push_back({load(v.workspace), v.screen, v.screenDetail});
  for (const auto& h : s.hidden) ws.hidden.push_back(load(h));
  std::map<std::string, ExtensionEntry> ext;
  for (const auto& [key, text] : f.sfExt) ext.insert_or_assign(key, ExtensionEntry(text));
  // Apart from the window set and the extension texts the state starts empty: nothing is recorded
  // as mapped, no unmap is expected, no drag runs and the lock mask is 0.
  return XState{StackSet::ensureTags(templ, conf.workspaces, std::move(ws)), {}, {}, std::nullopt, std::move(ext), 0};
}

std::optional<StateFile> parseStateFile(std::string_view text) {
  return TextForm::readWhole(readStateFileRecord(0, text));
}

void writeStateFile(X& x) {
  catchIO([&] {
    std::string text;
    // The text is complete before the file is touched, so a failure while printing leaves an
    // earlier file as it was.
    showsPrec(text, 0, toStateFile(x.state()));
    writeWholeFile(stateFileName(x.conf().configDirectories), text);
  });
}

std::optional<XState> readStateFile(X& x, const XConfig<Layout>& conf) {
  const std::string path = stateFileName(x.conf().configDirectories);
  // Non-blocking, so a FIFO in its place cannot hang the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // No file is the ordinary case of a fresh start and is not reported; other open errors are.
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  std::optional<std::string> text;
  if (fd < 0) {
    reportFailure(path + ": " + std::strerror(errno));
  } else {
    struct stat st {};
    // Checks the opened descriptor, not the path, so the answer is about the very file that would
    // be read. Anything but a regular file is left where it is.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      reportFailure(path + ": not a regular file, ignored");
      return std::nullopt;
    }
    text = userCode<std::string>(x, [&](X&) {
      std::string t;
      try {
        t = readWholeHandle(fd, stateFileCap);
      } catch (const Failure& f) {
        throw Failure(path + ": " + f.what());
      }
      if (!validUtf8(t)) throw Failure(path + ": invalid byte sequence");
      return t;
    });
    ::close(fd);
  }
  // Parsed from memory, while the file is removed whether or not it could be used; a state that
  // fails is thus not tried again at the next start.
  const std::optional<StateFile> parsed = text ? parseStateFile(*text) : std::nullopt;
  // A file that stays behind is only reported: the start goes on either way.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) reportFailure(path + ": " + std::strerror(errno));
  if (!parsed) return std::nullopt;
  return fromStateFile(*parsed, conf);
}

// ---- restart ----

void restart(X& x, const std::string& prog, bool resume) {
  // Sent first, so that the layouts free their server resources over the live connection and their
  // updated forms are in the saved state.
  broadcastMessage(x, SomeMessage(LayoutMessages{LayoutMessages::ReleaseResources}));
  Display* d = x.conf().displayHandle;
  // A successful exec throws away Xlib's unsent requests together with the old program, so they
  // must go out now.
  if (d) XFlush(d);
  if (resume) writeStateFile(x);
  catchIO([&] {
    // Buffered output would be lost in the exec in the same way.
    std::fflush(nullptr);
    std::string name = prog;
    char* argv[] = {name.data(), nullptr};
    ::execvp(name.c_str(), argv);
    // execvp returns only when it failed, so reaching this line is always an error.
    throw Failure(prog + ": executeFile: " + std::strerror(errno));
  });
  // Still here: the release took the layouts' own windows (border handles
  // and the like); one refresh brings them back.
  windows(x, [](WindowStackSet s) { return s; });
}

}  // namespace Kestil::Operations

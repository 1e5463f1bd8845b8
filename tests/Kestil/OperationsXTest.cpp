// The engine's per-window X operations against a real server, driven from a
// context of the test's own (no manager running), and through the manager.
#include <gtest/gtest.h>

#include "Kestil/ManageHook.hpp"
#include "Kestil/Operations.hpp"
#include "support/FullLayout.hpp"
#include "support/ManagerTest.hpp"
#include "support/Runner.hpp"
#include "support/Sets.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"
#include "support/Context.hpp"

// Xlib after the rest: its macros clash with GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdlib>

namespace {

using namespace Kestil::Core;
using namespace Kestil::Operations;
using namespace Kestil::Test;
using Kestil::StackSet::RationalRect;
using Kestil::StackSet::Stack;

// An action context on the test's own connection, as the engine builds one.
class OperationsX : public ::testing::Test {
 protected:
  explicit OperationsX(XvfbOptions options = {1920, 1080}) : xvfb(options), conn(xvfb.display()) {}

  // The context is wired first and the border colour set afterwards on the finished conf. The last
  // argument of followingConfig is the border width that the initial-properties test expects.
  void SetUp() override {
    auto config = std::make_shared<XConfig<Layout>>(followingConfig(Layout(nullptr, {}), {}, 3));
    config->terminalCommand = "xterm";
    wireContext(conf, conn, config);
    conf.normalBorderPixel = 0x123456;
    // sendRestart and sendReplace are given no connection, so DISPLAY has to name this test's
    // server.
    setenv("DISPLAY", xvfb.display().c_str(), 1);
  }

  // Changes only the model: the window becomes the sole, focused one of the current workspace, and
  // nothing is sent to the server. Whatever stack was there is replaced.
  void manageInCurrent(Window w) { state.stackSet.mut().current.workspace.stack = Stack<Window>{w, {}, {}}; }

  Display* d() { return conn.get(); }

  // The order of these members matters. The server must be running before the connection opens,
  // and since members are destroyed in reverse, the connection closes before the server stops.
  Xvfb xvfb;
  XConnection conn;
  XConf conf;
  XState state{screens({{0, 0, 1920, 1080}}), {}, {}, {}, {}, 0};
  // Built once over conf and state. The tests change both afterwards and expect the operations to
  // see it.
  X x{conf, state};
};

// ---- properties -------------------------------------------------------

TEST_F(OperationsX, StringPropertiesReadEveryByteOfAnyEightBitType) {
  // Four properties: plain text, two bytes of UTF-8, 32-bit numbers, and one that exists but is
  // empty.
  Client c(xvfb.display(), {"--prop", "KESTIL_T1=STRING:hello", "--prop", "KESTIL_T2=UTF8_STRING:h\xc3\xa9",
                            "--prop", "KESTIL_T3=CARDINAL:1,2", "--prop", "KESTIL_T4=STRING:"});
  const Window w = c.window();
  using Kestil::ManageHook::getStringProperty;
  using Kestil::ManageHook::stringProperty;
  EXPECT_EQ(getStringProperty(x, d(), w, "KESTIL_T1"), "hello");
  EXPECT_EQ(getStringProperty(x, d(), w, "KESTIL_T2"), "h\xc3\xa9");
  // A missing value and an empty one differ here: a wrong format gives nullopt, while the empty
  // property below gives an empty string. stringProperty turns both into an empty string.
  EXPECT_EQ(getStringProperty(x, d(), w, "KESTIL_T3"), std::nullopt);  // 32-bit format
  EXPECT_EQ(getStringProperty(x, d(), w, "KESTIL_T4"), "");
  // WM_CLASS holds two strings, each ended by a zero byte. The length is spelled out, 19 + 17 =
  // 36, because the constant would otherwise be cut at the first zero.
  EXPECT_EQ(getStringProperty(x, d(), w, "WM_CLASS"), std::string("kestil-test-client\0KestilTestClient\0", 36));
  EXPECT_EQ(stringProperty("KESTIL_T1")(x, w), "hello");
  EXPECT_EQ(stringProperty("KESTIL_T3")(x, w), "");

  // The process id makes the name one the server has not met, so the lookup has to create the
  // atom.
  const std::string fresh = "KESTIL_NEVER_SEEN_" + std::to_string(getpid());
  EXPECT_EQ(getStringProperty(x, d(), w, fresh), std::nullopt);
  // With True, XInternAtom only looks a name up and returns 0 for an unknown one. A nonzero answer
  // proves that the read above created it.
  EXPECT_NE(XInternAtom(d(), fresh.c_str(), True), 0u) << "the name is interned";

  c.process().send("destroy");
  ASSERT_TRUE(conn.waitGone(w));
  EXPECT_EQ(getStringProperty(x, d(), w, "KESTIL_T1"), std::nullopt);
  EXPECT_EQ(stringProperty("KESTIL_T1")(x, w), "");
}

TEST_F(OperationsX, IgnoredWindowIsShownAndLeavesTheSet) {
  Client c(xvfb.display(), {"--no-map"});
  const Window w = c.window();
  // A copy that holds the window, while the engine's own set does not. doIgnore works in two
  // halves: it shows the window at once and returns a change to the set, which is applied to this
  // copy below.
  WindowStackSet s = state.stackSet;
  s.current.workspace.stack = Stack<Window>{w, {}, {7}};
  s.floating[w] = RationalRect{0, 0, q(1, 2), q(1, 2)};
  const WindowSetTransform t = Kestil::ManageHook::doIgnore(x, w);
  EXPECT_TRUE(conn.waitViewable(w));
  EXPECT_TRUE(conn.waitWMState(w, 1));
  EXPECT_TRUE(state.mappedWindows->empty()) << "the set did not hold it";
  const WindowStackSet after = t(s);
  // Window 7 was behind the ignored one and takes over the focus.
  EXPECT_EQ(after.current.workspace.stack, (Stack<Window>{7, {}, {}}));
  EXPECT_TRUE(after.floating.empty());
}

// ---- window state -----------------------------------------------------

TEST_F(OperationsX, WMStateIsTwoItemsOfItsOwnType) {
  Client c(xvfb.display());
  const Window w = c.window();
  const ::Atom wmState = XInternAtom(d(), "WM_STATE", False);
  // The ICCCM values: 0 is withdrawn, 1 is normal and 3 is iconic. Writing several in turn shows
  // that each replaces the last instead of being appended.
  for (int s : {3, 0, 1, 3}) {
    setWMState(x, w, s);
    ::Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Up to 100 units are asked for, far more than expected, so surplus items would show up in the
    // count instead of being cut off.
    ASSERT_EQ(XGetWindowProperty(d(), w, wmState, 0, 100, False, AnyPropertyType, &type, &format, &items, &after,
                                 &data),
              Success);
    EXPECT_EQ(type, wmState);
    EXPECT_EQ(format, 32);
    ASSERT_EQ(items, 2u);
    // Xlib hands out 32-bit items as an array of long, even where a long has 64 bits. Reading them
    // as 32-bit integers would give wrong values there.
    const long* v = reinterpret_cast<const long*>(data);
    EXPECT_EQ(v[0], s);
    // The second item is the icon window, and 0 means there is none.
    EXPECT_EQ(v[1], 0);
    XFree(data);
  }
}

TEST_F(OperationsX, InitialPropertiesMarkIconicAndSetTheBorder) {
  Client c(xvfb.display(), {"--border", "7"});
  const Window w = c.window();
  setInitialProperties(x, w);
  EXPECT_TRUE(conn.waitWMState(w, 3));
  // The configured width of 3 has to replace the 7 the client asked for.
  EXPECT_TRUE(conn.waitInfo(w, [](const WindowInfo& i) { return i.border == 3; }));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d(), w, &a));
  // your_event_mask reports what the asking connection selected, so this must be read over the
  // same connection the operation used. The comparison is exact: an extra event type would fail as
  // well.
  EXPECT_EQ(a.your_event_mask, StructureNotifyMask | PropertyChangeMask);
}

TEST_F(OperationsX, FixedSizeOrTransient) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  // A window counts as fixed when both limits are given and equal in both directions, so 200x100
  // against 200x101 does not. Being transient is enough by itself, even with a minimum size alone.
  const Case cases[] = {
      {{}, false},
      {{"--fixed"}, true},
      {{"--min", "200x100", "--max", "200x100"}, true},
      {{"--min", "200x100", "--max", "200x101"}, false},
      {{"--min", "200x100"}, false},
      {{"--max", "200x100"}, false},
      {{"--prop", "WM_TRANSIENT_FOR=WINDOW:0"}, true},  // names no window, still counts
      {{"--min", "200x100", "--transient-for", std::to_string(conn.root())}, true},
  };
  for (const auto& cs : cases) {
    Client c(xvfb.display(), cs.args);
    std::string name;
    // The arguments are joined so that a failure names its row.
    for (const auto& a : cs.args) name += a + " ";
    EXPECT_EQ(isFixedSizeOrTransient(d(), c.window()), cs.expected) << name;
  }
  EXPECT_FALSE(isFixedSizeOrTransient(d(), 0x7ffff0)) << "a window that does not exist";
}

// Read from the reply's items: each form Xlib's own reading accepts or refuses.
TEST_F(OperationsX, SizeHintsAreReadAsXlibReadsThem) {
  // Xlib's own reader serves as the reference, so the expected hints are not written out by hand.
  // Only groups whose flag is set are filled in, and a failed read leaves every hint unset.
  const auto xlib = [&](Window w) {
    SizeHints h;
    XSizeHints raw{};
    long supplied = 0;
    if (!XGetWMNormalHints(d(), w, &raw, &supplied)) return h;
    // The conversion to unsigned turns -20 into a value near 2^32, and getWMNormalHints must come
    // to the same one.
    const auto size = [](int a, int b) { return Size{Dimension(a), Dimension(b)}; };
    if (raw.flags & PMinSize) h.minSize = size(raw.min_width, raw.min_height);
    if (raw.flags & PMaxSize) h.maxSize = size(raw.max_width, raw.max_height);
    if (raw.flags & PResizeInc) h.resizeInc = size(raw.width_inc, raw.height_inc);
    if (raw.flags & PAspect)
      h.aspect = AspectRange{size(raw.min_aspect.x, raw.min_aspect.y), size(raw.max_aspect.x, raw.max_aspect.y)};
    if (raw.flags & PBaseSize) h.baseSize = size(raw.base_width, raw.base_height);
    if (raw.flags & PWinGravity) h.winGravity = raw.win_gravity;
    return h;
  };
  const long all = PMinSize | PMaxSize | PResizeInc | PAspect | PBaseSize | PWinGravity;
  // The 18 items in ICCCM order: the flags, four obsolete fields, then minimum, maximum,
  // increments, the two aspect ratios, base size and gravity. Nearly all values differ, so a field
  // read from the wrong place would show.
  const std::vector<long> full{all, 1, 2, 3, 4, 10, -20, 300, 400, 5, 6, 1, 2, 3, -4, 7, -8, 9};
  struct Case {
    const char* what;
    std::vector<long> items;
    ::Atom type = XA_WM_SIZE_HINTS;
    int format = 32;
  };
  const Case cases[] = {
      {"every group, negative values among them", full},
      {"the old form: no base size, no gravity", {full.begin(), full.begin() + 15}},
      {"too short", {full.begin(), full.begin() + 14}},
      {"of another type", full, XA_CARDINAL},
      {"of another format", full, XA_WM_SIZE_HINTS, 16},
      {"none", {}, None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window w = XCreateSimpleWindow(d(), conn.root(), 0, 0, 10, 10, 0, 0, 0);
    // Format 16 takes its data as an array of short and format 32 as an array of long, so both
    // forms are at hand.
    std::vector<short> shorts(c.items.begin(), c.items.end());
    // The last row sets no property, leaving a window without any hints.
    if (c.type != None)
      XChangeProperty(d(), w, XA_WM_NORMAL_HINTS, c.type, c.format, PropModeReplace,
                      c.format == 32 ? reinterpret_cast<const unsigned char*>(c.items.data())
                                     : reinterpret_cast<const unsigned char*>(shorts.data()),
                      int(c.items.size()));
    EXPECT_EQ(getWMNormalHints(d(), w), xlib(w));
    XDestroyWindow(d(), w);
  }
  EXPECT_EQ(getWMNormalHints(d(), 0x7ffff0), SizeHints{}) << "a window that does not exist";
}

TEST_F(OperationsX, BorderColourByNameOrTheFallback) {
  // With the outer corner at 10,10 and a border of 3, the border covers 10 to 12 in both
  // directions, so the pixel at 11,11 is inside it.
  Client c(xvfb.display(), {"--geometry", "50x50+10+10", "--border", "3"});
  const Window w = c.window();
  ASSERT_TRUE(conn.waitViewable(w));
  // The border as the screen shows it, at its outer top-left corner.
  const auto shown = [&] {
    // The border change must have reached the server before the picture is taken.
    XSync(d(), False);
    XImage* image = XGetImage(d(), conn.root(), 11, 11, 1, 1, AllPlanes, ZPixmap);
    // If no image comes back, the result is 0xFFFFFF, which matches none of the colours expected
    // below.
    const unsigned long pixel = image ? XGetPixel(image, 0, 0) : ~0UL;
    if (image) XDestroyImage(image);
    return pixel & 0xFFFFFF;
  };
  setWindowBorderWithFallback(x, w, "red", 0x42);
  EXPECT_EQ(shown(), 0xFF0000u);
  // An unknown name falls back to the given pixel value, which is used as it stands.
  setWindowBorderWithFallback(x, w, "no such colour", 0x42);
  EXPECT_EQ(shown(), 0x42u);
  setWindowBorderWithFallback(x, w, "#00ff00", 0x42);
  EXPECT_EQ(shown(), 0x00FF00u);
  setWindowBorderWithFallback(x, 0x7ffff0, "red", 0x42);  // vanished: no harm
  // X errors arrive late, so this waits for any error the vanished window may cause before the
  // test goes on.
  XSync(d(), False);
  EXPECT_TRUE(conn.exists(w));
}

// ---- screens ----------------------------------------------------------

TEST(ScreenInfoXTest, XineramaHeadsOrTheRoot) {
  struct Case {
    XvfbOptions options;
    std::vector<Rectangle> expected;
  };
  // Reported heads go through the same clean-up as nubScreens: the 300x200 head inside the
  // 1000x800 one disappears, and two equal heads count once.
  const Case cases[] = {
      {{}, {{0, 0, 1024, 768}}},
      {{0, 0, {{0, 0, 800, 600}, {800, 0, 640, 480}}}, {{0, 0, 800, 600}, {800, 0, 640, 480}}},
      {{0, 0, {{0, 0, 1000, 800}, {100, 100, 300, 200}}}, {{0, 0, 1000, 800}}},
      {{800, 600, {}, 2}, {{0, 0, 800, 600}}},  // two equal heads at the origin
  };
  for (const auto& c : cases) {
    // The head layout is fixed when a server starts, so each row runs its own.
    Xvfb xvfb(c.options);
    XConnection conn(xvfb.display());
    EXPECT_EQ(getCleanedScreenInfo(conn.get()), c.expected) << c.expected.size();
  }
}

// ---- placement --------------------------------------------------------

TEST_F(OperationsX, FloatLocationKeepsOrCentresAndFallsBack) {
  Client c(xvfb.display(), {"--geometry", "400x300+100+50", "--border", "2"});
  const Window w = c.window();
  // Position 100,50 and outer size 404x304, as fractions of 1920x1080.
  const RationalRect kept{q(5, 96), q(5, 108), q(101, 480), q(38, 135)};
  EXPECT_EQ(floatLocation(x, w), (std::pair{ScreenId{0}, kept}));
  // On the current screen, being managed or not makes no difference.
  manageInCurrent(w);
  EXPECT_EQ(floatLocation(x, w), (std::pair{ScreenId{0}, kept}));

  // Not managed, on another screen: centred on the current one.
  state.stackSet = screens({{0, 0, 960, 1080}, {960, 0, 960, 1080}});
  XMoveWindow(d(), w, 1000, 100);
  ASSERT_TRUE(conn.waitGeometry(w, 1000, 100, 400, 300));
  // The current screen is now 960 wide: (960 - 404) / 2 = 278, or 139/480 of the width, and
  // 404/960 = 101/240.
  EXPECT_EQ(floatLocation(x, w).second, (RationalRect{q(139, 480), q(97, 270), q(101, 240), q(38, 135)}));

  c.process().send("destroy");
  ASSERT_TRUE(conn.waitGone(w));
  testing::internal::CaptureStderr();
  // When the window can no longer be read, the failure is printed and the answer is the whole of
  // the current screen. Callers get a usable rectangle instead of an exception.
  EXPECT_EQ(floatLocation(x, w), (std::pair{ScreenId{0}, RationalRect{0, 0, 1, 1}}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "user error (Error in function getWindowAttributes)\n");
}

TEST_F(OperationsX, FloatLocationOnAScreenWithoutAreaFallsBack) {
  Client c(xvfb.display());
  // A width of 0 makes the fractions impossible. The Failure from that calculation must end in the
  // same whole-screen answer and not reach the caller.
  state.stackSet = screens({{0, 0, 0, 1080}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(floatLocation(x, c.window()), (std::pair{ScreenId{0}, RationalRect{0, 0, 1, 1}}));
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(OperationsX, TileWindowPutsTheBorderInside) {
  Client c(xvfb.display(), {"--border", "2"});
  const Window w = c.window();
  // The rectangle is the outer one. The window's own border of 2 is taken off both sides, so
  // 404x304 leaves 400x300 inside.
  tileWindow(x, w, {100, 50, 404, 304});
  EXPECT_TRUE(conn.waitGeometry(w, 100, 50, 400, 300, 2));
  // Here 4 - 4 = 0 and 0 - 4 would be negative. X refuses windows of size zero, so both sides
  // become 1.
  tileWindow(x, w, {-10, 20, 4, 0});
  EXPECT_TRUE(conn.waitGeometry(w, -10, 20, 1, 1, 2));
  testing::internal::CaptureStderr();
  tileWindow(x, 0x7ffff0, {0, 0, 10, 10});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "user error (Error in function getWindowAttributes)\n");
}

// ---- focus and closing ------------------------------------------------

TEST(TakeFocusTimeXTest, EventTimesByType) {
  struct Case {
    int type;
    std::uint32_t expected;
  };
  // Motion and property events carry a time as well, but it is deliberately not used and the
  // answer is 0.
  const Case cases[] = {{KeyPress, 77},      {KeyRelease, 77},    {ButtonPress, 77},  {ButtonRelease, 77},
                        {MotionNotify, 0},   {EnterNotify, 77},   {LeaveNotify, 77},  {SelectionRequest, 77},
                        {MapRequest, 0},     {ClientMessage, 0},  {PropertyNotify, 0}};
  for (const auto& c : cases) {
    XEvent e{};
    e.type = c.type;
    // The time sits at a different place in each event type, so it is set through the matching
    // member. Types without a time are left at zero.
    switch (c.type) {
      case KeyPress: case KeyRelease: e.xkey.time = 77; break;
      case ButtonPress: case ButtonRelease: e.xbutton.time = 77; break;
      case MotionNotify: e.xmotion.time = 77; break;
      case EnterNotify: case LeaveNotify: e.xcrossing.time = 77; break;
      case SelectionRequest: e.xselectionrequest.time = 77; break;
      case PropertyNotify: e.xproperty.time = 77; break;
      default: break;
    }
    EXPECT_EQ(takeFocusTime(&e), c.expected) << c.type;
  }
  // With no event at hand the answer is 0, which X reads as CurrentTime.
  EXPECT_EQ(takeFocusTime(nullptr), 0u);
}

TEST_F(OperationsX, TakeFocusClientGetsTheMessageNotTheFocus) {
  // This client declares that it does not want focus set for it, but takes part in the
  // WM_TAKE_FOCUS protocol. It must be told and left to take the focus itself.
  Client c(xvfb.display(), {"--input", "0", "--protocols", "take-focus"});
  const Window w = c.window();
  ASSERT_TRUE(conn.waitViewable(w));
  XEvent press{};
  press.type = ButtonPress;
  press.xbutton.time = 4242;
  // conf keeps a bare pointer to this local event, so the event has to live until setFocusX has
  // run. Its time, 4242, must appear in the message.
  conf.eventInFlight = &press;
  manageInCurrent(w);
  setFocusX(x, w);
  // The message may still wait in this connection's output buffer, and this sends it out.
  XSync(d(), False);
  EXPECT_TRUE(c.waitForLine("client WM_PROTOCOLS WM_TAKE_FOCUS 4242 0 0 0\n"));
  EXPECT_NE(conn.inputFocus(), w);
}

TEST_F(OperationsX, InputClientGetsTheFocusOnly) {
  Client c(xvfb.display(), {"--input", "1"});
  const Window w = c.window();
  ASSERT_TRUE(conn.waitViewable(w));
  setFocusX(x, w);
  EXPECT_TRUE(conn.waitFocus(w));
  // Focus to the root: the client loses it and sees no protocol message.
  setFocusX(x, conn.root());
  EXPECT_TRUE(conn.waitFocus(conn.root()));
  // No message of any kind may have arrived, neither for gaining the focus nor for losing it.
  EXPECT_TRUE(c.lines("client").empty());
}

// Xlib error handlers are plain functions without a user argument, so the code has to be left in a
// global.
int lastErrorCode = 0;
int recordError(Display*, XErrorEvent* e) {
  // Only noted, because Xlib's default handler would end the test process.
  lastErrorCode = e->error_code;
  return 0;
}

TEST_F(OperationsX, FocusStepGrabsButtonsOfTheUnfocusedShownWindows) {
  // One window for each role: focused, unfocused beside it, on another screen, and on a hidden
  // workspace.
  Client a(xvfb.display()), b(xvfb.display()), onOther(xvfb.display()), onHidden(xvfb.display());
  state.stackSet = screens({{0, 0, 960, 1080}, {960, 0, 960, 1080}});
  state.stackSet.mut().current.workspace.stack = Stack<Window>{a.window(), {}, {b.window()}};
  state.stackSet.mut().visible[0].workspace.stack = Stack<Window>{onOther.window(), {}, {}};
  state.stackSet.mut().hidden.push_back(
      WindowWorkspace{"3", Layout(nullptr, {}), Stack<Window>{onHidden.window(), {}, {}}});
  // A grab on the root made beforehand, to show that moving the focus does not remove it.
  XGrabButton(d(), Button1, AnyModifier, conn.root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
              None);

  XConnection other(xvfb.display());
  XSetErrorHandler(recordError);
  // Another client's grab of the same buttons fails exactly where ours is.
  const auto grabbed = [&](Window w) {
    // Our own grabs must be at the server before the other connection tries, or the attempt could
    // succeed too early.
    XSync(d(), False);
    lastErrorCode = 0;
    XGrabButton(other.get(), Button1, AnyModifier, w, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                None);
    // The refusal comes back as an asynchronous error, so the code is valid only after this round
    // trip. The trial grab is then released, so that it cannot disturb the next check.
    XSync(other.get(), False);
    XUngrabButton(other.get(), Button1, AnyModifier, w);
    XSync(other.get(), False);
    return lastErrorCode == BadAccess;
  };
  // Buttons are grabbed on shown windows without the focus, so that a click there can be noticed.
  // The focused window must get its clicks directly, and the hidden one is left alone.
  setFocusX(x, a.window());
  EXPECT_FALSE(grabbed(a.window()));
  EXPECT_TRUE(grabbed(b.window()));
  EXPECT_TRUE(grabbed(onOther.window()));
  EXPECT_FALSE(grabbed(onHidden.window()));
  EXPECT_TRUE(grabbed(conn.root()));
  // With the focus on the root no window is the focused one, so the first window gets its grab
  // back.
  setFocusX(x, conn.root());
  EXPECT_TRUE(grabbed(a.window()));
  EXPECT_TRUE(grabbed(conn.root())) << "the root keeps its grabs";
}

TEST_F(OperationsX, KillWindowDeletesPolitelyOrKillsTheClient) {
  Client polite(xvfb.display());
  // Without WM_DELETE_WINDOW there is no way to ask, so its connection to the server is cut and
  // the process ends with it.
  Client rude(xvfb.display(), {"--protocols", "none"});
  killWindow(x, polite.window());
  // killWindow may only have queued its request, and this makes sure the server has it.
  XSync(d(), False);
  EXPECT_TRUE(polite.waitForLine("client WM_PROTOCOLS WM_DELETE_WINDOW 0 0 0 0\ndelete\n"));
  killWindow(x, rude.window());
  XSync(d(), False);
  EXPECT_TRUE(conn.waitGone(rude.window()));
  EXPECT_TRUE(rude.process().waitExit().has_value());
  EXPECT_TRUE(rude.lines("client").empty());
}

TEST_F(OperationsX, KillClosesTheFocusedWindowOnly) {
  Client c(xvfb.display());
  // No stack means no focused window, and the call must pass without effect.
  kill(x);  // empty workspace: nothing
  XSync(d(), False);
  manageInCurrent(c.window());
  kill(x);
  XSync(d(), False);
  EXPECT_TRUE(c.waitForLine("delete\n"));
  // A single message in total shows that the first call sent nothing and the second asked only
  // once.
  EXPECT_EQ(c.lines("client").size(), 1u);
}

// ---- drags ------------------------------------------------------------

class DragX : public OperationsX {
 protected:
  // Whether another client could grab the pointer now.
  bool pointerFree() {
    // A second connection is needed, because the client already holding the pointer would be
    // granted another grab.
    XConnection other(xvfb.display());
    const int status = XGrabPointer(other.get(), other.root(), False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    // Released at once, so that a successful check does not itself block the next drag.
    XUngrabPointer(other.get(), CurrentTime);
    XSync(other.get(), False);
    return status == GrabSuccess;
  }
};

TEST_F(DragX, OneDragAtATimeUntilRelease) {
  std::vector<std::pair<Position, Position>> moves;
  int firstDone = 0, secondDone = 0;
  bool clearedBeforeFinal = false;
  mouseDragCursor(
      x, 52, [&](X&, Position px, Position py) { moves.emplace_back(px, py); },
      [&](X& x) {
        ++firstDone;
        clearedBeforeFinal = !x.state().dragHandler.has_value();
      });
  ASSERT_TRUE(state.dragHandler.has_value());
  EXPECT_FALSE(pointerFree());
  // Starting a second drag while one runs is ignored: the first keeps its handler and the second's
  // callback never runs.
  mouseDragCursor(x, std::nullopt, [](X&, Position, Position) {}, [&](X&) { ++secondDone; });

  // Works on a copy of the handler, so the calls do not depend on the one stored in state.
  const DragHandler h = *state.dragHandler;
  h.motion(x, 5, 6);
  h.motion(x, -7, 8);
  EXPECT_EQ(moves, (std::vector<std::pair<Position, Position>>{{5, 6}, {-7, 8}}));
  state.dragHandler->release(x);
  EXPECT_EQ(firstDone, 1);
  EXPECT_EQ(secondDone, 0);
  EXPECT_TRUE(clearedBeforeFinal);
  EXPECT_FALSE(state.dragHandler.has_value());
  // The release of the pointer must reach the server before the other connection tests it.
  XSync(d(), False);
  EXPECT_TRUE(pointerFree());

  // A new drag may start at once, cursor or not.
  mouseDragCursor(x, std::nullopt, [](X&, Position, Position) {}, [](X&) {});
  EXPECT_TRUE(state.dragHandler.has_value());
}

TEST_F(DragX, NoDragWithoutTheGrab) {
  // Another client holds the pointer, so our grab is refused. A handler stored anyway would wait
  // for a release that never comes and keep later drags from starting.
  XConnection other(xvfb.display());
  ASSERT_EQ(XGrabPointer(other.get(), other.root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            GrabSuccess);
  XSync(other.get(), False);
  mouseDragCursor(x, 52, [](X&, Position, Position) {}, [](X&) {});
  EXPECT_FALSE(state.dragHandler.has_value());
}

TEST_F(DragX, MouseActionsOnAVanishedWindowDoNothing) {
  Client c(xvfb.display());
  const Window w = c.window();
  // The set still lists the window after it is destroyed, as happens before its DestroyNotify is
  // handled. Starting a drag must then leave neither a handler nor a grab behind.
  manageInCurrent(w);
  c.process().send("destroy");
  ASSERT_TRUE(conn.waitGone(w));
  mouseMoveWindow(x, w);
  EXPECT_FALSE(state.dragHandler.has_value());
  mouseResizeWindow(x, w);
  EXPECT_FALSE(state.dragHandler.has_value());
  XSync(d(), False);
  EXPECT_TRUE(pointerFree());
}

// The window leaves the set while the drag goes on (its DestroyNotify runs
// between motions): the drag's own float_ must not bring it back as a
// floating entry no workspace holds, which a later window of that id would inherit.
TEST_F(DragX, AWindowGoneMidDragLeavesNoFloatingEntry) {
  // Moving and resizing end in the same way, so both run through the same steps. Each round has to
  // finish its drag, or the next could not start.
  for (auto start : {mouseMoveWindow, mouseResizeWindow}) {
    Client c(xvfb.display());
    const Window w = c.window();
    state.stackSet.mut().current.workspace.layout = Layout::box(Full());
    manageInCurrent(w);
    start(x, w);
    ASSERT_TRUE(state.dragHandler.has_value());
    c.process().send("destroy");
    ASSERT_TRUE(conn.waitGone(w));
    // Takes the part of the DestroyNotify handling: from here on the set no longer knows the
    // window, but the drag still does.
    unmanage(x, w);
    const DragHandler h = *state.dragHandler;
    // Motion and release both try to place a window that no longer exists, and both must leave the
    // set as it is.
    h.motion(x, 300, 200);
    state.dragHandler->release(x);
    EXPECT_FALSE(state.dragHandler.has_value());
    EXPECT_EQ(state.stackSet->floating.count(w), 0u);
    EXPECT_FALSE(Kestil::StackSet::findTag(w, *state.stackSet));
  }
}

TEST_F(DragX, MotionDropsQueuedMotionEvents) {
  std::vector<Position> seen;
  mouseDragCursor(x, std::nullopt, [&](X&, Position px, Position) { seen.push_back(px); }, [](X&) {});
  ASSERT_TRUE(state.dragHandler.has_value());
  // No event loop is running, so the three moves pile up while the drag's grab directs them to
  // this connection.
  for (int i = 1; i <= 3; ++i) runCommand({"xdotool", "mousemove", std::to_string(100 + i), "100"}, xvfb.display());
  XSync(d(), False);
  XEvent e;
  // Takes one motion event off the queue, as the manager's loop would before calling the handler.
  ASSERT_TRUE(waitUntil([&] { return XCheckMaskEvent(d(), PointerMotionMask, &e); }));
  state.dragHandler->motion(x, e.xmotion.x_root, e.xmotion.y_root);
  // One call stands for the whole burst. Otherwise a slow redraw would trail further and further
  // behind the pointer.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(XCheckMaskEvent(d(), PointerMotionMask, &e)) << "the rest of the burst was dropped";
}

// ---- replacement and restart ------------------------------------------

TEST_F(OperationsX, RestartRequestReachesTheRootListeners) {
  XConnection listener(xvfb.display());
  // The message goes to whoever selected this mask on the root, which is how a running manager
  // would hear it.
  XSelectInput(listener.get(), listener.root(), StructureNotifyMask);
  // The selection must be in force before the message is sent, since events are not delivered
  // afterwards.
  XSync(listener.get(), False);
  sendRestart();
  XEvent e{};
  ASSERT_TRUE(waitUntil([&] { return XCheckTypedEvent(listener.get(), ClientMessage, &e); }));
  EXPECT_EQ(e.xclient.window, listener.root());
  EXPECT_EQ(listener.atomName(e.xclient.message_type), "KESTIL_RESTART");
  EXPECT_EQ(e.xclient.format, 32);
  // The name of the message says everything, and its data words stay zero.
  for (long v : e.xclient.data.l) EXPECT_EQ(v, 0);
}

TEST_F(OperationsX, ReplaceWithoutOwnerReturnsAtOnce) {
  sendReplace();
  // WM_S0 is the selection that stands for the window manager of screen 0. With nobody to replace,
  // it is not claimed either.
  EXPECT_EQ(XGetSelectionOwner(d(), XInternAtom(d(), "WM_S0", False)), 0u);
}

TEST_F(OperationsX, ReplaceTakesTheSelectionAndWaitsForTheOwnersEnd) {
  Process owner(programPath("kestil-test-selection-owner"), {{}, {{"DISPLAY", xvfb.display()}}});
  // The owner prints a line once it is ready. Going on earlier could find the selection still
  // without an owner.
  ASSERT_TRUE(owner.waitForStdout("\n")) << owner.stderrText();
  // The window id follows a prefix of seven characters. Base 0 lets strtoull accept hexadecimal
  // with its 0x as well as decimal.
  const Window old = std::strtoull(owner.stdoutText().c_str() + 7, nullptr, 0);
  sendReplace();
  EXPECT_FALSE(conn.exists(old)) << "returns only after the old window is gone";
  EXPECT_TRUE(owner.waitForStdout("cleared\n"));
  // X drops a selection when its owner window goes away, so sendReplace must leave its window in
  // place on return. That window is unmapped, 1x1 and outside the screen.
  const Window mine = XGetSelectionOwner(d(), XInternAtom(d(), "WM_S0", False));
  const auto info = conn.info(mine);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info, (WindowInfo{-100, -100, 1, 1, 0, IsUnmapped, true}));
}

TEST_F(OperationsX, ReplaceGivesUpOnAnOwnerThatStays) {
  Process owner(programPath("kestil-test-selection-owner"), {{"--keep"}, {{"DISPLAY", xvfb.display()}}});
  ASSERT_TRUE(owner.waitForStdout("\n")) << owner.stderrText();
  // The owner is told to give way but keeps its window, so the wait runs out after one second and
  // ends in a Failure, not in a hang.
  EXPECT_THROW(sendReplace(std::chrono::seconds(1)), Failure);
  EXPECT_TRUE(owner.waitForStdout("cleared\n"));
}

}  // namespace

// ---- through the manager ----------------------------------------------

namespace managed {

// On the default 1024x768 server.
class ManagedX : public ManagerTest {
 protected:
  void SetUp() override { startReady("columns", RunnerOptions{{}, {{"KESTIL_TEST_BORDER", "2"}}, {}}); }
};

TEST_F(ManagedX, FixedSizeWindowFloatsWhereItAsked) {
  auto tiled = client();
  // Size hints and border: the outer size it had (300x200, no border yet)
  // is kept, so the client area gives up twice the new border.
  auto fixed = client({"--fixed", "--geometry", "300x200+50+60"});
  EXPECT_TRUE(conn.waitGeometry(fixed->window(), 50, 60, 296, 196, 2)) << wm->stderrText();
  // The floating window takes no part in the tiling, so the other one fills the screen: 1024 - 2 *
  // 2 = 1020 and 768 - 2 * 2 = 764.
  EXPECT_TRUE(conn.waitGeometry(tiled->window(), 0, 0, 1020, 764, 2)) << "the tiled one has the screen alone";
}

TEST_F(ManagedX, WMStateFollowsShowHideAndRelease) {
  auto c = client();
  const Window w = c->window();
  EXPECT_EQ(conn.wmState(w), 1);
  xdotool({"key", "super+2"});
  // Switching workspaces hides the window, which counts as iconic (3) because the manager still
  // holds it.
  EXPECT_TRUE(conn.waitWMState(w, 3));
  EXPECT_TRUE(conn.waitViewable(w, false));
  xdotool({"key", "super+1"});
  EXPECT_TRUE(conn.waitWMState(w, 1));
  // An unmap by the client itself means it withdraws the window, so the state becomes 0. The
  // manager has to tell this from its own unmapping when it hides a workspace.
  ASSERT_TRUE(c->command("unmap"));
  EXPECT_TRUE(conn.waitWMState(w, 0));
}

TEST_F(ManagedX, TakeFocusClientGetsEventTimesAndNoFocus) {
  auto other = client({"--input", "1"});
  auto c = client({"--input", "0", "--protocols", "take-focus"});
  const Window w = c->window();
  // Focused at its map request: no event time to give.
  EXPECT_TRUE(c->waitForLine("client WM_PROTOCOLS WM_TAKE_FOCUS 0 0 0 0\n"));
  xdotool({"key", "super+j"});
  EXPECT_TRUE(conn.waitFocus(other->window()));
  xdotool({"key", "super+k"});
  // The second message must have arrived before it is read by index on the next line.
  ASSERT_TRUE(waitUntil([&] { return c->lines("client WM_PROTOCOLS WM_TAKE_FOCUS").size() >= 2; }));
  const std::string line = c->lines("client WM_PROTOCOLS WM_TAKE_FOCUS")[1];
  EXPECT_NE(line, "client WM_PROTOCOLS WM_TAKE_FOCUS 0 0 0 0") << "the key press's time";
  // Even after a key press moved to this client, the manager sends only the message and does not
  // set the focus.
  EXPECT_NE(conn.inputFocus(), w);
}

TEST_F(ManagedX, KillAsksPolitelyOrClosesTheConnection) {
  auto rude = client({"--protocols", "none"});
  const Window r = rude->window();
  xdotool({"key", "super+shift+c"});
  EXPECT_TRUE(conn.waitGone(r)) << wm->stderrText();
  EXPECT_TRUE(rude->lines("client").empty());

  auto polite = client();
  xdotool({"key", "super+shift+c"});
  EXPECT_TRUE(polite->waitForLine("client WM_PROTOCOLS WM_DELETE_WINDOW 0 0 0 0\ndelete\n"));
  EXPECT_TRUE(polite->process().waitExit().has_value());
}

TEST_F(ManagedX, SuperButtonOneDragMovesAndFloats) {
  auto a = client();
  auto b = client();
  // Both windows narrower than 1000 means the screen has been divided between them. Reading the
  // geometry earlier could catch the first while it still fills the screen.
  ASSERT_TRUE(conn.waitInfo(a->window(), [](const WindowInfo& i) { return i.width < 1000; }));
  ASSERT_TRUE(conn.waitInfo(b->window(), [](const WindowInfo& i) { return i.width < 1000; }));
  const WindowInfo start = *conn.info(a->window());
  // A point 20 pixels inside the window. This offset has to stay the same during the drag.
  const int px = start.x + 20, py = start.y + 20;
  xdotool({"mousemove", std::to_string(px), std::to_string(py), "keydown", "super", "mousedown", "1"});
  // The drag begins once the manager has seen the press; keep moving until
  // the window follows.
  int step = 0;
  EXPECT_TRUE(waitUntil([&] {
    // The target alternates by one pixel, because moving the pointer to where it already is causes
    // no motion event.
    xdotool({"mousemove", std::to_string(px + 100 + step % 2), std::to_string(py + 50)});
    ++step;
    const auto i = conn.info(a->window());
    return i && i->x >= start.x + 100;
  })) << wm->stderrText();
  // The last move goes to the exact target before the button is released, so the alternating pixel
  // does not affect the final position.
  xdotool({"mousemove", std::to_string(px + 100), std::to_string(py + 50), "mouseup", "1", "keyup", "super"});
  // The pointer went 100 right and 50 down, and the window must have moved by just that and kept
  // its size.
  EXPECT_TRUE(conn.waitGeometry(a->window(), start.x + 100, start.y + 50, start.width, start.height));
  // Floating now: the other window tiles alone.
  EXPECT_TRUE(conn.waitGeometry(b->window(), 0, 0, 1020, 764));
}

}  // namespace managed

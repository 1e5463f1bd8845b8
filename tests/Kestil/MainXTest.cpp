// The engine against a real server: grabs, configure requests, restart
// requests, several screens, the event hook and the X error handler.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <tuple>

#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/RecordFixture.hpp"
#include "support/Files.hpp"
#include "support/ManagerTest.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

// Xlib last: its macros clash with GoogleTest.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace Kestil::Test {
namespace {

class MainXTest : public LateServerTest {
 protected:
  void start(XvfbOptions server = {}, RunnerOptions options = {}) {
    startServer(std::move(server));
    wm_ = std::make_unique<Runner>(programPath("kestil-test-wm"), server_->display(), std::move(options));
    ASSERT_TRUE(waitReady()) << wm_->stderrText();
  }
  bool waitReady() { return Kestil::Test::waitReady(*conn_, *wm_); }
  void key(const std::string& keys) { xdotool({"key", keys}); }
  bool waitState(const std::string& part) {
    return conn_->waitStringProperty(root(), "_KESTIL_TEST_STATE",
                                     [&](const auto& s) { return s && s->find(part) != std::string::npos; });
  }
  std::string state() { return conn_->stringProperty(root(), "_KESTIL_TEST_STATE").value_or("(none)"); }
  static std::string hex(Window w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(w));
    return buf;
  }
};

TEST(XRigTest, ClientReportsItsWindowAndConfigures) {
  Xvfb server({.heads = {{0, 0, 800, 600}, {800, 0, 640, 480}}});
  XConnection c(server.display());
  auto monitors = runCommand({"xrandr", "--listmonitors"}, server.display());
  EXPECT_NE(monitors.out.find("Monitors: 2"), std::string::npos) << monitors.out;
  Client client(server.display(), {"--geometry", "120x80+10+20", "--title", "rig"});
  ASSERT_TRUE(c.waitGeometry(client.window(), 10, 20, 120, 80));
  EXPECT_EQ(c.stringProperty(client.window(), "WM_NAME"), "rig");
  ASSERT_TRUE(client.command("configure 5 6 70 30"));
  EXPECT_TRUE(client.waitForLine("configure 5 6 70 30 0 0"));
  auto r = runCommand({"xprop", "-id", std::to_string(client.window()), "WM_CLASS"}, server.display());
  EXPECT_EQ(r.out, "WM_CLASS(STRING) = \"kestil-test-client\", \"KestilTestClient\"\n");
  server.setHeads({{0, 0, 1440, 600}});
  monitors = runCommand({"xrandr", "--listmonitors"}, server.display());
  EXPECT_NE(monitors.out.find("Monitors: 1"), std::string::npos) << monitors.out;
}

TEST(XErrorLineTest, SilentForVanishedWindowsAndExpectedRaces) {
  struct Case {
    int request, error;
    bool silent;
  } cases[] = {
      {12, 3, true},   {42, 3, true},  {1, 3, true},    // BadWindow, from any request
      {12, 8, true},   {42, 8, true},  {33, 10, true},  // the three expected pairs
      {12, 10, false}, {33, 8, false}, {54, 4, false}, {42, 2, false},
  };
  for (const auto& c : cases) {
    auto line = Main::xErrorLine("Text", c.request, c.error);
    EXPECT_EQ(!line, c.silent) << c.request << " " << c.error;
    if (line) {
      EXPECT_EQ(*line, "kestil: X11 error: Text, request code=" + std::to_string(c.request) +
                           ", error code=" + std::to_string(c.error) + "\n");
    }
  }
}


// The spare cells of a burst are freed, and so are cells added ahead of
// one; the events still queued, and those queued afterwards, come out
// whole and in order.
TEST(SpareEventMemoryTest, FreesOnlySpareCellsAfterABurst) {
  Xvfb server;
  XConnection c(server.display());
  Display* d = c.get();
  const auto queue = [&](long from, long count) {
    // Put back in front of the queue: the last put back comes out first.
    for (long i = from + count; i-- > from;) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.format = 32;
      e.xclient.data.l[0] = i;
      XPutBackEvent(d, &e);
    }
  };
  const auto take = [&](long from, long count) {
    for (long i = from; i < from + count; ++i) {
      XEvent e;
      XNextEvent(d, &e);
      ASSERT_EQ(e.type, ClientMessage);
      ASSERT_EQ(e.xclient.data.l[0], i);
    }
  };
  const long burst = long(Main::spareEventCellsKept) + 1000, left = 10;
  queue(0, burst);
  take(0, burst - left);
  EXPECT_EQ(Main::releaseSpareEventMemory(d), std::size_t(burst - left));
  EXPECT_EQ(QLength(d), left);
  take(burst - left, left);
  // A few spare cells are kept for the next events.
  EXPECT_EQ(Main::releaseSpareEventMemory(d), 0u);
  queue(0, 3);
  take(0, 3);
  // Cells added ahead of a burst carry it, and go back like Xlib's own.
  Main::addEventCells(d, Main::spareEventCellsKept + 1);
  queue(0, burst);
  take(0, burst);
  EXPECT_GT(Main::releaseSpareEventMemory(d), Main::spareEventCellsKept);
  queue(0, 3);
  take(0, 3);
}
TEST_F(MainXTest, StartAdoptsViewableAndIconicWindows) {
  startServer();
  Client mapped(display()), over(display(), {"--override-redirect"}), unmapped(display(), {"--no-map"}),
      iconic(display(), {"--no-map", "--prop", "WM_STATE=WM_STATE:3,0"});
  ASSERT_TRUE(conn_->waitViewable(mapped.window()));
  ASSERT_TRUE(conn_->waitViewable(over.window()));
  wm_ = std::make_unique<Runner>(programPath("kestil-test-wm"), display());
  ASSERT_TRUE(waitReady()) << wm_->stderrText();
  // Managed bottom first, each new one on top: the iconic one comes first.
  EXPECT_TRUE(conn_->waitGeometry(iconic.window(), 0, 0, 508, 764));
  EXPECT_TRUE(conn_->waitGeometry(mapped.window(), 512, 0, 508, 764));
  EXPECT_EQ(conn_->wmState(mapped.window()), 1);
  EXPECT_EQ(conn_->wmState(iconic.window()), 1);
  EXPECT_TRUE(conn_->viewable(iconic.window()));
  EXPECT_FALSE(conn_->wmState(unmapped.window()));
  EXPECT_FALSE(conn_->viewable(unmapped.window()));
  EXPECT_FALSE(conn_->wmState(over.window()));
  EXPECT_EQ(wm_->stderrText(), "");
}

TEST_F(MainXTest, SecondManagerOnTheSameDisplayEndsAtOnce) {
  start();
  Runner second(programPath("kestil-test-wm"), display());
  auto status = second.waitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_NE(second.stderrText().find("BadAccess"), std::string::npos) << second.stderrText();
  EXPECT_TRUE(wm_->running());
}

TEST_F(MainXTest, KeyBindingsRunWithNumLockAndCapsLockOn) {
  start();
  auto a = client(), b = client();
  ASSERT_TRUE(conn_->waitFocus(b->window()));
  // Each press of mod4+j moves the focus to the other window.
  Window expected = a->window();
  for (const char* locks : {"", "Num_Lock", "Caps_Lock", "Num_Lock"}) {
    if (*locks) key(locks);
    key("super+j");
    ASSERT_TRUE(conn_->waitFocus(expected)) << "after " << locks << ": " << state();
    expected = expected == a->window() ? b->window() : a->window();
  }
  auto leds = runCommand({"xset", "q"}, display());
  EXPECT_NE(leds.out.find("Caps Lock:   on"), std::string::npos) << leds.out;
  EXPECT_NE(leds.out.find("Num Lock:    off"), std::string::npos) << leds.out;
}

// The button grabs carry the same lock combinations as the key grabs: a
// mod4+button1 drag moves the window whatever the locks. The client takes
// its own presses, so that only the grab brings one to the manager.
TEST_F(MainXTest, MouseBindingsRunWithNumLockAndCapsLockOn) {
  start();
  auto a = client({"--buttons"});
  ASSERT_TRUE(conn_->waitGeometry(a->window(), 0, 0, 1020, 764));
  int at = 0;
  for (const char* lock : {"Num_Lock", "Caps_Lock", "Num_Lock"}) {  // Num Lock, both, Caps Lock
    SCOPED_TRACE(lock);
    key(lock);
    xdotool({"mousemove", "100", "100", "keydown", "super", "mousedown", "1"});
    ASSERT_TRUE(waitUntil([&] { return conn_->pointerGrabbed(); })) << wm_->stderrText();
    xdotool({"mousemove", "110", "110"});
    at += 10;
    EXPECT_TRUE(conn_->waitGeometry(a->window(), at, at, 1020, 764)) << wm_->stderrText();
    xdotool({"mouseup", "1", "keyup", "super"});
    ASSERT_TRUE(waitUntil([&] { return !conn_->pointerGrabbed(); }));
  }
}

// Moves the Num_Lock key to the modifier `to` (an index, 3 to 7).
void moveNumLock(Display* d, int to) {
  XModifierKeymap* map = XGetModifierMapping(d);
  const KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
  for (int m = 0; m < 8; ++m) map = XDeleteModifiermapEntry(map, numLock, m);
  map = XInsertModifiermapEntry(map, numLock, to);
  ASSERT_EQ(XSetModifierMapping(d, map), MappingSuccess);
  XFreeModifiermap(map);
  XSync(d, False);
}

TEST_F(MainXTest, KeyGrabsFollowAModifierMappingChange) {
  start();
  auto a = client(), b = client();
  ASSERT_TRUE(conn_->waitFocus(b->window()));
  moveNumLock(conn_->get(), 5);  // Mod3, empty in the stock map
  key("Num_Lock");
  // The refreshes so far tell when the manager has handled the change.
  key("super+j");
  ASSERT_TRUE(conn_->waitFocus(a->window())) << wm_->stderrText();
  key("super+j");
  ASSERT_TRUE(conn_->waitFocus(b->window()));
}

TEST_F(MainXTest, TiledWindowsConfigureRequestGetsItsCurrentGeometry) {
  start();
  auto c = client({"--geometry", "300x200+40+50", "--border", "1"});
  // Alone on a 1024x768 screen, with the configured border of 2.
  ASSERT_TRUE(conn_->waitGeometry(c->window(), 0, 0, 1020, 764, 2));
  const auto before = c->lines("configure").size();
  ASSERT_TRUE(c->command("configure 10 20 100 50"));
  ASSERT_TRUE(c->waitForLine("configure 0 0 1020 764 2 1")) << c->output();
  EXPECT_TRUE(conn_->waitGeometry(c->window(), 0, 0, 1020, 764, 2));
  EXPECT_GT(c->lines("configure").size(), before);
}

TEST_F(MainXTest, FloatingAndUnmanagedConfigureRequestsAreApplied) {
  start();
  auto fixed = client({"--geometry", "300x200+40+50", "--fixed"});
  ASSERT_TRUE(conn_->waitWMState(fixed->window(), 1));
  ASSERT_TRUE(fixed->command("configure 100 110 300 200"));
  EXPECT_TRUE(conn_->waitGeometry(fixed->window(), 100, 110, 300, 200, 2)) << fixed->output();
  // Its floating place followed, so a later refresh keeps it there.
  auto other = client();
  ASSERT_TRUE(conn_->waitFocus(other->window()));
  EXPECT_EQ(conn_->info(fixed->window()), (WindowInfo{100, 110, 300, 200, 2, 2, false}));
  Client unmanaged(display(), {"--no-map", "--geometry", "50x60+1+2"});
  ASSERT_TRUE(unmanaged.command("configure 7 8 90 80"));
  EXPECT_TRUE(conn_->waitGeometry(unmanaged.window(), 7, 8, 90, 80, 0));
  // A border asked for is the configured one.
  ASSERT_TRUE(unmanaged.command("border 9"));
  EXPECT_TRUE(conn_->waitGeometry(unmanaged.window(), 7, 8, 90, 80, 2));
  EXPECT_FALSE(conn_->wmState(unmanaged.window()));
}

// The engine's handling of a floating window's configure requests, with
// the record, in a context of the test's own.
class FloatingRequests : public Core::RecordTest::Record {
 protected:
  // A managed floating window with a terminal's size increments.
  Window floating() {
    const Window w = window();
    XSizeHints hints{};
    hints.flags = PResizeInc | PBaseSize;
    hints.width_inc = 6;
    hints.height_inc = 13;
    hints.base_width = hints.base_height = 2;
    XSetWMNormalHints(client.get(), w, &hints);
    XSync(client.get(), False);
    manage(w);
    Operations::float_(x, w);
    noteEvents();
    return w;
  }
  void request(Window w, unsigned long mask, int x_, int y, int width, int height, Window sibling = None) {
    XEvent e{};
    e.type = ConfigureRequest;
    auto& c = e.xconfigurerequest;
    c.window = w;
    c.parent = conn.root();
    c.value_mask = mask;
    c.x = x_;
    c.y = y;
    c.width = width;
    c.height = height;
    c.above = sibling;
    c.detail = Above;
    Main::handle(x, e);
  }
};

TEST_F(FloatingRequests, ARestackKeepsThePlaceAndANewPlaceIsKnownAsSent) {
  const Window w = floating();
  // Full screen, which no multiple of the increments fills.
  refresh([w](Core::WindowStackSet s) {
    s.floating.insert_or_assign(w, StackSet::RationalRect{0, 0, 1, 1});
    return s;
  });
  noteEvents();
  const Window sibling = window();
  XMapWindow(client.get(), sibling);
  XSync(client.get(), False);
  for (const auto& [what, mask, above] :
       {std::tuple{"above all", CWStackMode, Window(None)}, std::tuple{"above a sibling", CWSibling | CWStackMode, sibling}}) {
    SCOPED_TRACE(what);
    request(w, mask, 0, 0, 0, 0, above);
    EXPECT_EQ(state.stackSet->floating.at(w), (StackSet::RationalRect{0, 0, 1, 1})) << "measured again";
    noteEvents();
    EXPECT_EQ(conn.info(w), (WindowInfo{0, 0, 1022, 766, 1, 2, false}));
  }

  // A place the hints fit: passed on, floated there, and not sent again.
  const long configures = record->sent().configure;
  request(w, CWX | CWY | CWWidth | CWHeight, 100, 120, 302, 197);
  EXPECT_EQ(record->sent().configure, configures) << "the refresh after it sent the same place again";
  noteEvents();
  EXPECT_EQ(conn.info(w), (WindowInfo{100, 120, 302, 197, 1, 2, false}));
}

TEST_F(MainXTest, RestartRequestRestartsTheRunningManager) {
  TempDir bin;
  start({}, restartThroughStandIn(bin, "columns", ""));
  auto a = client(), b = client();
  key("super+2");
  ASSERT_TRUE(waitState("current=2"));
  XDeleteProperty(conn_->get(), root(), conn_->atom("_KESTIL_TEST_READY"));
  XSync(conn_->get(), False);
  setenv("DISPLAY", display().c_str(), 1);
  Operations::sendRestart();
  ASSERT_TRUE(waitReady()) << wm_->stderrText();
  EXPECT_TRUE(wm_->running());
  // The new process took the window set over: still on "2", windows hidden.
  EXPECT_TRUE(waitState("current=2")) << state();
  EXPECT_EQ(conn_->wmState(a->window()), 3);
  key("super+1");
  EXPECT_TRUE(conn_->waitViewable(a->window())) << wm_->stderrText();
  EXPECT_TRUE(conn_->waitViewable(b->window()));
}

// The new process must not trust the old one's idea of what is on screen:
// what the server shows and the new layout does not place is hidden.
TEST_F(MainXTest, RestartIntoALayoutShowingFewerHidesTheRest) {
  TempDir bin;
  start({}, restartThroughStandIn(bin, "columns", "export KESTIL_TEST_LAYOUT=single\n"));
  auto a = client(), b = client(), c = client();
  for (const auto* w : {&a, &b, &c}) ASSERT_TRUE(conn_->waitViewable((*w)->window()));
  XDeleteProperty(conn_->get(), root(), conn_->atom("_KESTIL_TEST_READY"));
  XSync(conn_->get(), False);
  setenv("DISPLAY", display().c_str(), 1);
  Operations::sendRestart();
  ASSERT_TRUE(waitReady()) << wm_->stderrText();
  ASSERT_TRUE(waitState("layout=Single")) << state();
  int viewable = 0;
  for (const auto* w : {&a, &b, &c}) {
    const Window win = (*w)->window();
    if (conn_->viewable(win)) {
      ++viewable;
      EXPECT_EQ(conn_->wmState(win), 1);
    } else {
      EXPECT_EQ(conn_->info(win)->mapState, 0) << "unmapped, not just covered";
      EXPECT_EQ(conn_->wmState(win), 3);
    }
  }
  EXPECT_EQ(viewable, 1) << state();
}

// A state file naming screens this server does not have: the workspaces
// are paired with the real screens before anything is placed.
TEST_F(MainXTest, RestoredScreensThatDoNotExistAreReplacedByTheServers) {
  startServer();
  Client a(display()), b(display()), c(display());
  auto home = std::make_shared<TempDir>();
  auto set = StackSet::new_<Operations::StoredStackSet>(
      std::string("Columns"), {"1", "2", "3"},
      {Core::ScreenDetail{Core::Rectangle{-5000, -5000, 800, 600}}, Core::ScreenDetail{Core::Rectangle{0, 0, 0, 0}}});
  set.current.workspace.stack = StackSet::Stack<Core::Window>{a.window(), {}, {b.window()}};
  set.visible.at(0).workspace.stack = StackSet::Stack<Core::Window>{c.window(), {}, {}};
  set.floating.emplace(c.window(), StackSet::RationalRect{0, 0, mpq_class(1, 2), mpq_class(1, 2)});
  std::string text;
  Operations::showsPrec(text, 0, Operations::StateFile{set, {}});
  writeFile(home->path() + "/data/kestil.state", text);
  wm_ = std::make_unique<Runner>(programPath("kestil-test-wm"), display(), home,
                                 RunnerOptions{.env = {{"KESTIL_TEST_WORKSPACES", "1,2,3"}}});
  ASSERT_TRUE(waitReady()) << wm_->stderrText();
  ASSERT_TRUE(waitState("current=1 screens=1 ")) << state();
  auto inside = [&](Window w) {
    const auto i = conn_->info(w);
    return i && i->x >= 0 && i->y >= 0 && i->width > 1 && i->height > 1 &&
           i->x + i->width + 2 * i->border <= 1024 && i->y + i->height + 2 * i->border <= 768;
  };
  for (const Client* w : {&a, &b}) {
    EXPECT_TRUE(conn_->viewable(w->window()));
    EXPECT_TRUE(inside(w->window())) << testing::PrintToString(conn_->info(w->window()));
  }
  EXPECT_FALSE(conn_->viewable(c.window())) << "its workspace lost its screen";
  key("super+2");
  ASSERT_TRUE(conn_->waitViewable(c.window())) << state();
  EXPECT_TRUE(inside(c.window()));
}

TEST_F(MainXTest, AStateFileThatCannotBeReadIsOneLineAndAFreshStart) {
  startServer();
  Client a(display());
  auto home = std::make_shared<TempDir>();
  const std::string path = home->path() + "/data/kestil.state";
  writeFile(path, "StateFile {sfWins = ");
  wm_ = std::make_unique<Runner>(programPath("kestil-test-wm"), display(), home);
  ASSERT_TRUE(waitReady()) << wm_->stderrText();
  EXPECT_TRUE(conn_->waitViewable(a.window()));
  EXPECT_EQ(wm_->stderrText(), path + ": not a state this program can read; starting without it\n");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(MainXTest, FailedRestartKeepsTheManagerRunning) {
  TempDir empty;
  start({}, {.env = {{"PATH", empty.path()}}});
  auto a = client();
  setenv("DISPLAY", display().c_str(), 1);
  Operations::sendRestart();
  ASSERT_TRUE(wm_->waitForStderr("\n")) << wm_->stderrText();
  EXPECT_TRUE(wm_->running());
  auto b = client();  // still managing
  EXPECT_TRUE(conn_->waitFocus(b->window()));
}

// Restarting without the state would start the next image afresh: every
// window on the first workspace, every layout as configured.
TEST_F(MainXTest, ARestartThatCannotSaveItsStateIsAbandoned) {
  TempDir bin, blocked;
  std::filesystem::create_symlink(programPath("kestil-test-wm"), bin.path() + "/kestil");
  writeFile(blocked.path() + "/file", "");
  std::filesystem::create_directories(blocked.path() + "/data");
  struct Case {
    const char* what;
    std::string dataDir;
    bool stateFileADirectory;  // made once the start has looked for a state file
  };
  for (const Case& c : {Case{"a file in place of the data directory", blocked.path() + "/file", false},
                        Case{"a directory in place of the state file", blocked.path() + "/data", true}}) {
    SCOPED_TRACE(c.what);
    start({}, {.env = {{"KESTIL_DATA_DIR", c.dataDir}}, .pathPrefix = bin.path()});
    if (c.stateFileADirectory) std::filesystem::create_directory(c.dataDir + "/kestil.state");
    auto a = client(), b = client();
    ASSERT_TRUE(conn_->waitFocus(b->window()));
    key("super+shift+2");
    ASSERT_TRUE(conn_->waitWMState(b->window(), 3));
    key("super+space");
    ASSERT_TRUE(waitState("layout=Rows")) << state();
    const std::size_t said = wm_->stderrText().size();
    sendRestartRequest(*conn_);
    ASSERT_TRUE(waitUntil([&] { return wm_->stderrText().find('\n', said) != std::string::npos; }))
        << wm_->stderrText();
    key("super+2");
    EXPECT_TRUE(waitState("current=2 screens=2 layout=Columns focus=" + hex(b->window()))) << state();
    EXPECT_TRUE(conn_->viewable(b->window()));
    EXPECT_FALSE(conn_->viewable(a->window()));
    key("super+1");
    EXPECT_TRUE(waitState("current=1 screens=1 layout=Rows focus=" + hex(a->window()))) << state();
    const std::string line = wm_->stderrText().substr(said);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(line.find(c.dataDir + "/kestil.state"), std::string::npos) << line;
    EXPECT_NE(line.find("restart abandoned"), std::string::npos) << line;
    EXPECT_TRUE(wm_->running());
  }
}

TEST_F(MainXTest, TwoHeadsAreTwoScreens) {
  // Without focus following the pointer, so that only clicks change focus.
  start({.heads = {{0, 0, 800, 600}, {800, 0, 640, 480}}},
        {.env = {{"KESTIL_TEST_FOCUS_FOLLOWS_POINTER", "0"}}});
  ASSERT_TRUE(waitState("current=1 screens=1,2")) << state();
  auto a = client();
  ASSERT_TRUE(conn_->waitGeometry(a->window(), 0, 0, 796, 596));
  key("super+shift+2");
  EXPECT_TRUE(conn_->waitGeometry(a->window(), 800, 0, 636, 476)) << state();
  // A click on a window focuses it, with its screen; one on the bare root
  // makes the workspace of the screen under the pointer current.
  ASSERT_EQ(runCommand({"xdotool", "mousemove", "1000", "300", "click", "1"}, display()).status, 0);
  EXPECT_TRUE(waitState("current=2 screens=1,2 layout=Columns focus=" + hex(a->window()))) << state();
  ASSERT_EQ(runCommand({"xdotool", "mousemove", "400", "300", "click", "1"}, display()).status, 0);
  EXPECT_TRUE(waitState("current=1 screens=1,2")) << state();
}

TEST_F(MainXTest, ScreenChangesAreFollowed) {
  start({.width = 1600, .height = 600, .heads = {{0, 0, 800, 600}}});
  ASSERT_TRUE(waitState("screens=1 ")) << state();
  server_->setHeads({{0, 0, 800, 600}, {800, 0, 800, 600}});
  EXPECT_TRUE(waitState("screens=1,2 ")) << state();
}

TEST_F(MainXTest, DuplicateHeadsAreOneScreen) {
  start({.width = 800, .height = 600, .xineramaScreens = 2});
  ASSERT_TRUE(waitState("current=1 screens=1 ")) << state();
  auto a = client();
  EXPECT_TRUE(conn_->waitGeometry(a->window(), 0, 0, 796, 596));
}

TEST_F(MainXTest, XErrorsAboutVanishedWindowsAreSilentOthersPrintOneLine) {
  start();
  key("super+w");  // a request about a window that does not exist
  key("super+e");  // a bogus pixmap
  const std::string line =
      "kestil: X11 error: BadPixmap (invalid Pixmap parameter), request code=54, error code=4\n";
  ASSERT_TRUE(wm_->waitForStderr(line)) << wm_->stderrText();
  EXPECT_EQ(wm_->stderrText(), line);
  EXPECT_TRUE(wm_->running());
}

TEST_F(MainXTest, UnmapsTheManagerDidNotCauseUnmanage) {
  start();
  auto a = client(), b = client(), hidden = client();
  key("super+shift+2");  // hidden goes to "2": unmapped by the manager, still managed
  ASSERT_TRUE(conn_->waitWMState(hidden->window(), 3));
  ASSERT_TRUE(a->command("unmap"));
  EXPECT_TRUE(conn_->waitWMState(a->window(), 0));
  ASSERT_TRUE(hidden->command("withdraw"));  // only the synthetic notification
  EXPECT_TRUE(conn_->waitWMState(hidden->window(), 0));
  // b is alone now and takes the whole screen.
  EXPECT_TRUE(conn_->waitGeometry(b->window(), 0, 0, 1020, 764));
  key("super+2");
  EXPECT_TRUE(waitState("current=2 screens=2 layout=Columns focus=0x0")) << state();
}

TEST_F(MainXTest, FocusFollowsThePointerWhenConfigured) {
  for (bool follows : {true, false}) {
    SCOPED_TRACE(follows);
    start({}, {.env = {{"KESTIL_TEST_FOCUS_FOLLOWS_POINTER", follows ? "1" : "0"}}});
    auto a = client(), b = client();
    ASSERT_TRUE(conn_->waitFocus(b->window()));
    ASSERT_TRUE(conn_->waitGeometry(a->window(), 512, 0, 508, 764));
    // From b into a: a crossing, whatever the pointer's place before.
    ASSERT_EQ(runCommand({"xdotool", "mousemove", "100", "300"}, display()).status, 0);
    ASSERT_EQ(runCommand({"xdotool", "mousemove", "700", "300"}, display()).status, 0);
    if (follows) {
      EXPECT_TRUE(conn_->waitFocus(a->window()));
    } else {
      // Key presses queue behind the crossing: once they are handled, so is it.
      key("super+3");
      ASSERT_TRUE(waitState("current=3"));
      key("super+1");
      EXPECT_TRUE(waitState("current=1 screens=1 layout=Columns focus=" + hex(b->window()))) << state();
      // A click focuses all the same.
      ASSERT_EQ(runCommand({"xdotool", "click", "1"}, display()).status, 0);
      EXPECT_TRUE(conn_->waitFocus(a->window()));
    }
  }
}

// A click on a window without the focus focuses it; unless clicks only
// focus, the application gets it too. Either way the pointer is free after
// it, and the next click goes straight to the focused window.
TEST_F(MainXTest, AClickOnAnUnfocusedWindowReachesItUnlessClicksOnlyFocus) {
  for (bool onlyFocuses : {false, true}) {
    SCOPED_TRACE(onlyFocuses ? "clicks only focus" : "clicks pass through");
    start({}, {.env = {{"KESTIL_TEST_FOCUS_FOLLOWS_POINTER", "0"},
                       {"KESTIL_TEST_CLICK_FOCUSES_ONLY", onlyFocuses ? "1" : "0"}}});
    auto a = client({"--buttons"}), b = client({"--buttons"});
    ASSERT_TRUE(conn_->waitFocus(b->window()));
    ASSERT_TRUE(conn_->waitGeometry(a->window(), 512, 0, 508, 764));
    ASSERT_EQ(runCommand({"xdotool", "mousemove", "700", "300", "click", "1"}, display()).status, 0);
    EXPECT_TRUE(conn_->waitFocus(a->window()));
    // Neither frozen nor held by the manager: another client can grab it.
    Display* d = conn_->get();
    EXPECT_TRUE(waitUntil([&] {
      const int r = XGrabPointer(d, root(), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
      if (r == GrabSuccess) XUngrabPointer(d, CurrentTime);
      XSync(d, False);
      return r == GrabSuccess;
    }));
    ASSERT_EQ(runCommand({"xdotool", "click", "3"}, display()).status, 0);
    ASSERT_TRUE(a->waitForLine("release 3\n")) << a->output();
    const std::vector<std::string> passed{"press 1", "press 3"}, focused{"press 3"};
    EXPECT_EQ(a->lines("press"), onlyFocuses ? focused : passed);
    EXPECT_EQ(b->lines("press"), std::vector<std::string>{});
  }
}

TEST_F(MainXTest, TitleChangesRunTheRefreshHook) {
  start();
  auto c = client();
  auto count = [&] {
    return conn_->longProperty(root(), "_KESTIL_TEST_REFRESHES").value_or(std::vector<long>{0}).at(0);
  };
  // The state is written after the count: the refresh of the map is done.
  ASSERT_TRUE(waitState("focus=" + hex(c->window())));
  const long n = count();
  ASSERT_TRUE(c->command("title one"));
  ASSERT_TRUE(waitUntil([&] { return count() == n + 1; }));
  // Other properties do not run it: after the view's own refresh, one more.
  ASSERT_TRUE(c->command("prop _KESTIL_TEST_OTHER=CARDINAL:1"));
  key("super+3");
  ASSERT_TRUE(waitState("current=3"));
  EXPECT_EQ(count(), n + 2);
  // A hidden window's title counts as well.
  ASSERT_TRUE(c->command("title two"));
  EXPECT_TRUE(waitUntil([&] { return count() == n + 3; }));
}

TEST_F(MainXTest, FailingActionIsReportedAndTheManagerGoesOn) {
  start();
  key("super+f");
  ASSERT_TRUE(wm_->waitForStderr("kestil-test-wm: failing action\n")) << wm_->stderrText();
  auto a = client();
  EXPECT_TRUE(conn_->waitFocus(a->window()));
}

TEST_F(MainXTest, FailingMouseActionsDoNotEndTheManager) {
  start();
  auto a = client({"--protocols", "none"});
  ASSERT_TRUE(runCommand({"xdotool", "mousemove", "50", "50"}, display()).status == 0);
  // Fails after the window has gone: nothing to say about it.
  ASSERT_EQ(runCommand({"xdotool", "keydown", "super", "click", "2", "keyup", "super"}, display()).status, 0);
  ASSERT_TRUE(conn_->waitGone(a->window()));
  auto b = client();
  ASSERT_TRUE(conn_->waitFocus(b->window()));
  ASSERT_EQ(runCommand({"xdotool", "keydown", "super+shift", "click", "2", "keyup", "super+shift"}, display())
                .status,
            0);
  ASSERT_TRUE(wm_->waitForStderr("kestil-test-wm: failing mouse action\n")) << wm_->stderrText();
  EXPECT_EQ(wm_->stderrText(), "kestil-test-wm: failing mouse action\n");
  auto c = client();
  EXPECT_TRUE(conn_->waitFocus(c->window()));
}

TEST_F(MainXTest, DragsRunOnMotionAndEndOnRelease) {
  start({}, {.env = {{"KESTIL_TEST_RECORD_EVENTS", "6"}}});
  auto a = client();
  ASSERT_TRUE(conn_->waitGeometry(a->window(), 0, 0, 1020, 764));
  xdotool({"mousemove", "100", "100", "keydown", "super", "mousedown", "1"});
  ASSERT_TRUE(waitUntil([&] { return conn_->pointerGrabbed(); })) << wm_->stderrText();
  xdotool({"mousemove", "200", "150"});
  EXPECT_TRUE(conn_->waitGeometry(a->window(), 100, 50, 1020, 764)) << wm_->stderrText();
  // Motion events carry a position, but the environment has none for them.
  EXPECT_EQ(conn_->longProperty(root(), "_KESTIL_TEST_EVENT"), (std::vector<long>{6, 0, 0, 0}));
  xdotool({"mouseup", "1", "keyup", "super"});
  ASSERT_TRUE(waitUntil([&] { return !conn_->pointerGrabbed(); }));
  xdotool({"mousemove", "300", "300"});
  key("super+3");  // handled after the last motion
  ASSERT_TRUE(waitState("current=3"));
  key("super+1");
  ASSERT_TRUE(waitState("current=1"));
  EXPECT_EQ(conn_->info(a->window()), (WindowInfo{100, 50, 1020, 764, 2, 2, false}));
}

TEST_F(MainXTest, FailedDragReleaseStillEndsTheDrag) {
  start();
  auto a = client();
  ASSERT_TRUE(conn_->waitGeometry(a->window(), 0, 0, 1020, 764));
  xdotool({"mousemove", "100", "100", "keydown", "super+shift", "mousedown", "1"});
  ASSERT_TRUE(waitUntil([&] { return conn_->pointerGrabbed(); })) << wm_->stderrText();
  xdotool({"mouseup", "1", "keyup", "super+shift"});
  const std::string line = "kestil-test-wm: failing drag release\n";
  ASSERT_TRUE(wm_->waitForStderr(line)) << wm_->stderrText();
  ASSERT_TRUE(waitUntil([&] { return !conn_->pointerGrabbed(); }));
  // The next drag starts as if the failed one had ended well.
  xdotool({"keydown", "super", "mousedown", "1"});
  ASSERT_TRUE(waitUntil([&] { return conn_->pointerGrabbed(); })) << wm_->stderrText();
  xdotool({"mousemove", "200", "150"});
  EXPECT_TRUE(conn_->waitGeometry(a->window(), 100, 50, 1020, 764)) << wm_->stderrText();
  xdotool({"mouseup", "1", "keyup", "super"});
  EXPECT_EQ(wm_->stderrText(), line);
}

TEST_F(MainXTest, EventHookCanDeclineOrFailAndRecordsThePointer) {
  // MapRequest declined: the window is never managed. KeyPress failing:
  // reported, the binding still runs.
  start({}, {.env = {{"KESTIL_TEST_DECLINE_EVENTS", "20"},
                     {"KESTIL_TEST_FAIL_EVENTS", "2"},
                     {"KESTIL_TEST_RECORD_EVENTS", "2"}}});
  Client declined(display());
  ASSERT_TRUE(runCommand({"xdotool", "mousemove", "100", "200"}, display()).status == 0);
  key("super+2");
  ASSERT_TRUE(waitState("current=2")) << wm_->stderrText();
  EXPECT_TRUE(wm_->waitForStderr("kestil-test-wm: failing event hook\n"));
  EXPECT_FALSE(conn_->viewable(declined.window()));
  EXPECT_FALSE(conn_->wmState(declined.window()));
  EXPECT_EQ(conn_->longProperty(root(), "_KESTIL_TEST_EVENT"), (std::vector<long>{2, 1, 100, 200}));
}

}  // namespace
}  // namespace Kestil::Test

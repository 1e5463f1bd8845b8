// Textual key maps and submaps against a real server, and the toolkit
// marker in the children of the manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/Files.hpp"
#include "support/ManagerTest.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

// Xlib last: its macros clash with GoogleTest.
#include <X11/Xlib.h>

namespace Kestil::Test {
namespace {

class KeymapXTest : public LateServerTest {
 protected:
  void start(RunnerOptions options = {}) {
    startServer();
    wm_ = std::make_unique<Runner>(programPath(testManager), server_->display(), inSetup("keymap", std::move(options)));
    ASSERT_TRUE(waitReady(*conn_, *wm_)) << wm_->stderrText();
  }
  std::unique_ptr<Client> client(std::vector<std::string> args = {}) {
    auto c = LateServerTest::client(std::move(args));
    EXPECT_TRUE(conn_->waitFocus(c->window()));
    return c;
  }
  bool waitMarks(const std::string& marks) {
    return conn_->waitStringProperty(conn_->root(), "_KESTIL_TEST_MARKS",
                                     [&](const auto& v) { return v.value_or("") == marks; });
  }
  // Whether another client holds the keyboard, asked without ever taking it:
  // a grab with a time in the server's future is refused as AlreadyGrabbed
  // when someone holds it and as GrabInvalidTime otherwise.
  bool keyboardHeld() {
    Display* d = conn_->get();
    const int status = XGrabKeyboard(d, conn_->root(), False, GrabModeAsync, GrabModeAsync, future());
    if (status == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    return status == AlreadyGrabbed;
  }
  Time future() {
    if (!future_) {
      Display* d = conn_->get();
      const ::Window w = XCreateSimpleWindow(d, conn_->root(), 0, 0, 1, 1, 0, 0, 0);
      XSelectInput(d, w, PropertyChangeMask);
      XChangeProperty(d, w, XInternAtom(d, "_KESTIL_TEST_CLOCK", False), XInternAtom(d, "STRING", False), 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(""), 0);
      XEvent e;
      XWindowEvent(d, w, PropertyChangeMask, &e);
      XDestroyWindow(d, w);
      future_ = e.xproperty.time + 3600000;  // an hour ahead
    }
    return future_;
  }
  // After xdotool's key press and release, a held keyboard is the submap's.
  void enterSubmap() {
    xdotool({"key", "super+a"});
    ASSERT_TRUE(waitUntil([&] { return keyboardHeld(); })) << wm_->stderrText();
  }
  std::string marks() { return conn_->stringProperty(conn_->root(), "_KESTIL_TEST_MARKS").value_or(""); }

  Time future_ = 0;
};

TEST_F(KeymapXTest, SubmapsRunTheirBoundActions) {
  start();
  auto c = client();
  // The description that does not parse is named; the others bind.
  EXPECT_TRUE(wm_->waitForStderr("invalid key description \"M-<NoSuchKey>\""));
  xdotool({"key", "super+x"});
  ASSERT_TRUE(waitMarks("x;"));

  enterSubmap();
  xdotool({"key", "b"});
  ASSERT_TRUE(waitMarks("x;ab;"));

  // Shift alone is skipped; with c it makes the "S-c" entry.
  enterSubmap();
  xdotool({"key", "shift"});
  xdotool({"key", "c"});
  ASSERT_TRUE(waitMarks("x;ab;ac;"));
  enterSubmap();
  xdotool({"key", "shift+c"});
  ASSERT_TRUE(waitMarks("x;ab;ac;aSc;"));


  // An unbound key ends the submap doing nothing; the next key is the top level's.
  enterSubmap();
  xdotool({"key", "z"});
  xdotool({"key", "super+x"});
  ASSERT_TRUE(waitMarks("x;ab;ac;aSc;x;"));

  // A click ends it too.
  enterSubmap();
  xdotool({"click", "1"});
  xdotool({"key", "super+x"});
  ASSERT_TRUE(waitMarks("x;ab;ac;aSc;x;x;"));
  EXPECT_TRUE(wm_->running());
}

TEST_F(KeymapXTest, LocksDoNotChangeWhatMatches) {
  start();
  auto c = client();
  std::string expected;
  for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
    SCOPED_TRACE(lock);
    xdotool({"key", lock});  // on
    xdotool({"key", "super+x"});
    expected += "x;";
    ASSERT_TRUE(waitMarks(expected));
    enterSubmap();
    xdotool({"key", "c"});
    expected += "ac;";
    ASSERT_TRUE(waitMarks(expected));
    xdotool({"key", lock});  // off again
  }
}

TEST_F(KeymapXTest, AHeldKeyboardMakesTheSubmapReturnAtOnce) {
  start();
  auto holder = client();
  ASSERT_TRUE(holder->command("grab-keyboard"));
  ASSERT_EQ(holder->lines("grabbed"), std::vector<std::string>{"grabbed 0"});
  // The mouse binding's submap cannot take the keyboard.
  xdotool({"keydown", "super"});
  xdotool({"click", "1"});
  xdotool({"keyup", "super"});
  EXPECT_TRUE(wm_->waitForStderr("waitForKeyPress: cannot grab the keyboard (AlreadyGrabbed)"));
  // The manager is not stuck waiting for a key: it manages a new window.
  auto second = std::make_unique<Client>(server_->display());
  EXPECT_TRUE(conn_->waitWMState(second->window(), 1)) << wm_->stderrText();
  ASSERT_TRUE(holder->command("ungrab-keyboard"));
  // And the mouse submap works once the keyboard is free.
  ASSERT_TRUE(conn_->waitFocus(second->window()));
  xdotool({"keydown", "super"});
  xdotool({"click", "1"});
  xdotool({"keyup", "super"});
  ASSERT_TRUE(waitUntil([&] { return keyboardHeld(); })) << wm_->stderrText();
  xdotool({"key", "b"});
  EXPECT_TRUE(waitMarks("mouse-b;"));
}

TEST_F(KeymapXTest, ChildrenStartedAfterStartupAreToldWindowsAreNotReparented) {
  for (const char* inherited : {"", "0"}) {
    SCOPED_TRACE(inherited);
    TempDir dir;
    const std::string file = dir.path() + "/env";
    RunnerOptions options;
    options.env = {{"KESTIL_TEST_ENV_FILE", file}};
    if (*inherited) options.env.emplace_back("_JAVA_AWT_WM_NONREPARENTING", inherited);
    else ::unsetenv("_JAVA_AWT_WM_NONREPARENTING");
    start(std::move(options));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(file + ".startup"); }));
    EXPECT_EQ(readFile(file + ".startup"), *inherited ? inherited : "unset");
    xdotool({"key", "super+s"});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(file + ".key"); }));
    EXPECT_EQ(readFile(file + ".key"), "1");
    TearDown();
  }
}

}  // namespace
}  // namespace Kestil::Test

// The stock program as a user runs it: a private bus, stand-ins for the
// programs its keys start, keys pressed through xdotool.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/Bus.hpp"
#include "support/Files.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

namespace Kestil::Test {
namespace {

namespace fs = std::filesystem;

// One workspace of the property line, as the status bar gets it.
std::string glyphGroup(int index, const std::string& colour, bool withWindows) {
  std::string t = withWindows ? " <fn=2>\uEBB4</fn>\u2009" : " <fn=2>\uEBB5</fn>\u2009";
  for (const auto& [key, button] :
       std::vector<std::pair<std::string, int>>{{std::to_string(index), 1}, {"q", 2}, {"Left", 4}, {"Right", 5}})
    t = "<action=`xdotool key super+" + key + "` button=" + std::to_string(button) + ">" + t + "</action>";
  return "<fc=" + colour + ">" + t + "</fc>";
}

const std::string current = "#8BABF0", hidden = "#555E70";

// The nine workspaces, all empty, one of them current.
std::string glyphRow(int currentIndex) {
  std::string row;
  for (int i = 1; i <= 9; ++i) row += i == currentIndex ? glyphGroup(i, current, true) : glyphGroup(i, hidden, false);
  return row;
}

class StockConfigXTest : public testing::Test {
 protected:
  StockConfigXTest() {
    fs::create_directories(bin());
    // Every program a binding starts records its name and arguments.
    for (const char* name : {"wezterm", "rofi", "firefox", "nautilus", "xkb-switch", "screenshot", "playerctl"})
      stub(name, "echo \"$(basename \"$0\") $*\" >> " + record() + "\n");
    // The scratchpads' programs show a window of their class.
    for (const auto& [name, cls] : std::vector<std::pair<std::string, std::string>>{
             {"vesktop", "vesktop"}, {"telegram-desktop", "TelegramDesktop"}})
      stub(name, "echo \"" + name + " $*\" >> " + record() + "\nexec " + programPath("kestil-test-client") +
                     " --class " + cls + " --title " + name + " </dev/null >/dev/null\n");
    // The status bar stays up until the manager ends it.
    stub("vexbar", "echo \"vexbar $*\" >> " + record() + "\nexec sleep 1000\n");
  }

  std::string bin() const { return dir_.path() + "/bin"; }
  std::string record() const { return dir_.path() + "/record"; }

  void stub(const std::string& name, const std::string& body) {
    writeFile(bin() + "/" + name, "#!/bin/sh\n" + body, true);
  }

  // The manager, up once its status property is there.
  void start() {
    // Under the compiled configuration's own name: no hand-over at start.
    const std::string program = bin() + "/kestil-x86_64-linux";
    if (!fs::exists(program)) fs::create_symlink(programPath("kestil"), program);
    manager_ = std::make_unique<Runner>(
        program, x_.display(),
        RunnerOptions{.args = {}, .env = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}, .pathPrefix = bin()});
    ASSERT_TRUE(conn_.waitStringProperty(conn_.root(), "_KESTIL_LOG", [](const auto& v) { return v.has_value(); }))
        << manager_->stderrText();
  }

  void key(const std::string& combo) { ASSERT_EQ(runCommand({"xdotool", "key", combo}, x_.display()).status, 0); }

  bool logIs(const std::string& expected) {
    return conn_.waitStringProperty(conn_.root(), "_KESTIL_LOG", [&](const auto& v) { return v == expected; });
  }

  Xvfb x_;
  XConnection conn_{x_.display()};
  Bus bus_;
  TempDir dir_;
  std::unique_ptr<Runner> manager_;
};

TEST_F(StockConfigXTest, EmptyWorkspacesAreNineGlyphsWithoutTitle) {
  start();
  // The current workspace shows the full glyph, empty or not.
  EXPECT_TRUE(logIs(glyphRow(1))) << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("(none)");
  EXPECT_TRUE(waitUntil([&] { return readFile(record()) == "vexbar " + manager_->home() + "/.vexbar/vexbar\n"; }))
      << readFile(record());

  // A focused window adds its title, markup stripped, behind the glyphs.
  Client client(x_.display(), {"--title", "<action=`rm -rf x`>notes</action>"});
  const std::string withTitle =
      glyphRow(1) + "  <action=`xdotool key super+q` button=2><fc=#8BABF0>notes</fc></action>  ";
  EXPECT_TRUE(logIs(withTitle)) << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("(none)");
}

TEST_F(StockConfigXTest, EveryRefreshSendsTheStatusLine) {
  Process monitor("/usr/bin/dbus-monitor", {.args = {"--address", bus_.address(), "type='signal',member='Update'"}});
  ASSERT_TRUE(monitor.waitForStdout("NameAcquired"));
  start();
  const auto line = [](const std::string& text) { return "   string \"" + text + "\"\n"; };
  // A line may come again: wait for one more of it.
  const auto another = [&](const std::string& text) {
    const std::size_t seen = count(monitor.stdoutText(), line(text));
    return [&, text, seen] { return waitUntil([&] { return count(monitor.stdoutText(), line(text)) > seen; }); };
  };
  ASSERT_TRUE(monitor.waitForStdout(line("[1] : Spacing BSP"))) << monitor.stdoutText();
  EXPECT_NE(monitor.stdoutText().find("path=/org/Kestil; interface=org.Kestil.DBus; member=Update"), std::string::npos)
      << monitor.stdoutText();

  Client client(x_.display(), {"--title", "notes"});
  ASSERT_TRUE(monitor.waitForStdout(line("[1] : Spacing BSP : notes"))) << monitor.stdoutText();
  struct Step {
    std::string key, line;
  };
  for (const Step& s : std::vector<Step>{{"super+2", "1 [2] : Spacing BSP"},
                                         {"super+1", "[1] : Spacing BSP : notes"},
                                         {"super+shift+3", "[1] 3 : Spacing BSP"}}) {
    const auto arrived = another(s.line);
    key(s.key);
    EXPECT_TRUE(arrived()) << s.key << "\n" << monitor.stdoutText();
  }
}

TEST_F(StockConfigXTest, LaunchKeysRunTheirCommands) {
  start();
  struct Case {
    std::string key, recorded;
  };
  const std::vector<Case> cases{
      {"super+Return", "wezterm "},
      {"super+r", "rofi -show drun"},
      {"super+w", "firefox "},
      {"super+e", "nautilus "},
      {"super+z", "xkb-switch -n"},
      {"super+shift+s", "screenshot --window"},
      {"super+ctrl+3", "screenshot --screen"},
      {"super+ctrl+4", "screenshot --area"},
  };
  std::string expected = "vexbar " + manager_->home() + "/.vexbar/vexbar\n";
  ASSERT_TRUE(waitUntil([&] { return readFile(record()) == expected; })) << readFile(record());
  for (const Case& c : cases) {
    key(c.key);
    expected += c.recorded + "\n";
    EXPECT_TRUE(waitUntil([&] { return readFile(record()) == expected; })) << c.key << "\n" << readFile(record());
  }
}

TEST_F(StockConfigXTest, WindowKeys) {
  start();
  Client client(x_.display(), {"--title", "notes"});
  ASSERT_TRUE(conn_.waitViewable(client.window()));
  // Alone on the screen: inside the gaps of 10 on the screen and 10 around it.
  ASSERT_TRUE(conn_.waitGeometry(client.window(), 20, 20, 1024 - 40 - 4, 768 - 40 - 4, 2));

  key("super+space");  // half the screen, centred
  EXPECT_TRUE(conn_.waitGeometry(client.window(), 256, 192, 512 - 4, 384 - 4, 2));
  key("super+space");  // tiled again
  EXPECT_TRUE(conn_.waitGeometry(client.window(), 20, 20, 1024 - 40 - 4, 768 - 40 - 4, 2));

  key("super+m");  // hidden until a refresh places it again
  EXPECT_TRUE(conn_.waitWMState(client.window(), 3));
  EXPECT_TRUE(conn_.waitViewable(client.window(), false));
  key("super+2");
  key("super+1");
  EXPECT_TRUE(conn_.waitWMState(client.window(), 1));
  EXPECT_TRUE(conn_.waitViewable(client.window()));

  key("super+shift+2");
  EXPECT_TRUE(conn_.waitLongProperty(client.window(), "_NET_WM_DESKTOP",
                                     [](const auto& v) { return v == std::vector<long>{1}; }));
  EXPECT_TRUE(conn_.waitViewable(client.window(), false));

  Client doomed(x_.display(), {"--title", "doomed"});
  ASSERT_TRUE(conn_.waitViewable(doomed.window()));
  ASSERT_TRUE(conn_.waitFocus(doomed.window()));
  key("super+q");
  EXPECT_TRUE(conn_.waitGone(doomed.window()));
  EXPECT_TRUE(conn_.exists(client.window()));

  key("super+shift+q");
  const auto status = manager_->waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(StockConfigXTest, ScratchpadsShowOneAtATime) {
  Process monitor("/usr/bin/dbus-monitor", {.args = {"--address", bus_.address(), "type='signal',member='Update'"}});
  ASSERT_TRUE(monitor.waitForStdout("NameAcquired"));
  start();
  const auto clients = [&] {
    return conn_.longProperty(conn_.root(), "_NET_CLIENT_LIST").value_or(std::vector<long>{});
  };
  key("super+d");
  ASSERT_TRUE(waitUntil([&] { return clients().size() == 1; }));
  const Window vesktop = clients()[0];
  // 3/20 of the screen from the left and top, 7/10 of it wide and high.
  EXPECT_TRUE(conn_.waitGeometry(vesktop, 1024 * 3 / 20, 768 * 3 / 20, 1024 * 7 / 10 - 4, 768 * 7 / 10 - 4, 2))
      << conn_.info(vesktop)->x << "," << conn_.info(vesktop)->y << " " << conn_.info(vesktop)->width << "x"
      << conn_.info(vesktop)->height;

  key("super+t");  // the other one comes, this one goes
  ASSERT_TRUE(waitUntil([&] { return clients().size() == 2; }));
  EXPECT_TRUE(conn_.waitViewable(vesktop, false));
  key("super+d");  // back, no second start
  EXPECT_TRUE(conn_.waitViewable(vesktop));
  key("super+d");
  EXPECT_TRUE(conn_.waitViewable(vesktop, false));
  EXPECT_EQ(clients().size(), 2u);
  // Both hidden: the bus line shows their workspace, the property never does.
  EXPECT_TRUE(monitor.waitForStdout("   string \"[1] NSP : Spacing BSP\"\n")) << monitor.stdoutText();
  EXPECT_TRUE(logIs(glyphRow(1))) << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("(none)");
  EXPECT_EQ(readFile(record()), "vexbar " + manager_->home() + "/.vexbar/vexbar\nvesktop \ntelegram-desktop \n");
}

TEST_F(StockConfigXTest, DirectionKeys) {
  start();
  Client a(x_.display(), {"--title", "a"});
  ASSERT_TRUE(conn_.waitViewable(a.window()));
  Client b(x_.display(), {"--title", "b"});
  ASSERT_TRUE(conn_.waitFocus(b.window()));
  // Side by side: wait until the first has given up half its width.
  ASSERT_TRUE(conn_.waitInfo(a.window(), [](const WindowInfo& i) { return i.width < 600; }));
  const bool aLeft = conn_.info(a.window())->x < conn_.info(b.window())->x;
  const Window left = aLeft ? a.window() : b.window(), right = aLeft ? b.window() : a.window();
  const int leftWidth = conn_.info(left)->width;

  struct Case {
    std::string key;
    Window focus;
  };
  for (const Case& c : std::vector<Case>{{"super+h", left}, {"super+l", right}, {"super+h", left}}) {
    key(c.key);
    EXPECT_TRUE(conn_.waitFocus(c.focus)) << c.key;
  }
  key("super+ctrl+l");  // the focused left one grows by 1/20 of the screen
  EXPECT_TRUE(conn_.waitInfo(left, [&](const WindowInfo& i) { return i.width > leftWidth + 40; }))
      << conn_.info(left)->width << " from " << leftWidth;
  const int leftX = conn_.info(left)->x;
  key("super+shift+l");  // swapped: it is the right one now, still focused
  EXPECT_TRUE(conn_.waitInfo(left, [&](const WindowInfo& i) { return i.x > leftX; }));
  EXPECT_TRUE(conn_.waitFocus(left));
}

TEST_F(StockConfigXTest, NoBusNoStart) {
  // The runner drops the session address and the runtime directory.
  Runner r(programPath("kestil"), x_.display(), {.args = {"--version"}, .env = {}, .pathPrefix = bin()});
  const auto status = r.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_EQ(r.stdoutText(), "");
  const std::string err = r.stderrText();
  EXPECT_EQ(err.rfind("kestil: ", 0), 0u) << err;
  EXPECT_EQ(count(err, "\n"), 1u) << err;
  EXPECT_NE(err.find("connectSession: DBUS_SESSION_BUS_ADDRESS is invalid."), std::string::npos) << err;
}

TEST_F(StockConfigXTest, DeadBusLeavesTheStatusBarGoing) {
  start();
  const std::string base = manager_->stderrText();
  bus_.stop();
  key("super+2");
  ASSERT_TRUE(logIs(glyphRow(2))) << manager_->stderrText();
  const auto failures = [&] { return count(manager_->stderrText().substr(base.size()), "ClientError {"); };
  ASSERT_TRUE(waitUntil([&] { return failures() >= 1; })) << manager_->stderrText();
  const std::size_t before = failures();
  key("super+1");
  EXPECT_TRUE(logIs(glyphRow(1))) << manager_->stderrText();
  EXPECT_TRUE(waitUntil([&] { return failures() == before + 1; })) << manager_->stderrText();
  EXPECT_TRUE(manager_->running());
  // Nothing but the failed sends and the one notice that the bus is gone.
  EXPECT_EQ(count(manager_->stderrText().substr(base.size()), "\n"), failures() + 1) << manager_->stderrText();
}

}  // namespace
}  // namespace Kestil::Test

// The stock program on two real outputs of a dummy Xorg, changed with
// xrandr as a user plugs and unplugs a monitor.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Kestil/Operations.hpp"
#include "config/StockConfigFixture.hpp"
#include "support/Commands.hpp"
#include "support/Xorg.hpp"

namespace Kestil::Test {
namespace {

class StockScreensXTest : public StockConfigOn<Xorg> {
 protected:
  // x, y of each desktop in published order: "1" to "9", then the
  // scratchpads' "NSP" when it exists.
  static std::vector<long> at(const std::vector<std::pair<long, long>>& pairs) {
    std::vector<long> v;
    for (auto [x, y] : pairs) v.insert(v.end(), {x, y});
    return v;
  }
  bool viewports(const std::vector<long>& want) {
    return conn_.waitLongProperty(conn_.root(), "_NET_DESKTOP_VIEWPORT", [&](auto& v) { return v == want; });
  }
  // The viewports as they are, and what the manager said.
  std::string desktops() {
    std::string t;
    for (long v : conn_.longProperty(conn_.root(), "_NET_DESKTOP_VIEWPORT").value_or(std::vector<long>{}))
      t += std::to_string(v) + " ";
    return t + "\n" + manager_->stderrText();
  }

  // M-d twice: the scratchpad's window started and shown, then parked.
  Window startAndParkTheScratchpad() {
    key("super+d");
    EXPECT_TRUE(waitUntil([&] { return clients().size() == 1; })) << desktops();
    const Window vesktop = clients().empty() ? 0 : clients()[0];
    EXPECT_TRUE(conn_.waitViewable(vesktop));
    key("super+d");
    EXPECT_TRUE(conn_.waitViewable(vesktop, false));
    return vesktop;
  }
  // M-d still brings it to the current workspace, on the first screen, and
  // parks it again; no other window came.
  void theScratchpadStillToggles(Window vesktop) {
    key("super+d");
    EXPECT_TRUE(conn_.waitInfo(vesktop, [](const WindowInfo& i) { return i.mapState == 2 && i.x < 1024; }))
        << desktops();
    key("super+d");
    EXPECT_TRUE(conn_.waitViewable(vesktop, false)) << desktops();
    EXPECT_EQ(clients().size(), 1u);
  }

  std::string states() const { return dir_.path() + "/states"; }
  // The restart's "kestil" on PATH: these shell lines, then the status
  // property taken away (its return shows the new start), the state file
  // kept as states/N for the N-th restart, and the manager again.
  void restartThrough(const std::string& first = "") {
    fs::create_directories(states());
    stub("kestil", first + "xprop -root -remove _KESTIL_LOG\nn=$(ls " + states() + " | wc -l)\n" +
                       "cp \"$KESTIL_DATA_DIR/kestil.state\" " + states() + "/$((n + 1))\n" + "exec " + bin() +
                       "/kestil-x86_64-linux\n");
  }
  // What `kestil --restart` sends; back once the new start has refreshed.
  void restart(int n) {
    sendRestartRequest(conn_);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(states() + "/" + std::to_string(n)); })) << manager_->stderrText();
    ASSERT_TRUE(conn_.waitStringProperty(conn_.root(), "_KESTIL_LOG", [](const auto& v) { return v.has_value(); }))
        << manager_->stderrText();
  }
  // The screens the n-th restart saved: the current one first, each as
  // workspace, screen id and rectangle.
  std::string savedScreens(int n) {
    const auto file = Operations::parseStateFile(readFile(states() + "/" + std::to_string(n)));
    if (!file) return "(unreadable)";
    std::string t;
    const auto describe = [&](const auto& sc) {
      const Core::Rectangle& r = sc.screenDetail.screenRect;
      t += sc.workspace.tag + " on " + std::to_string(sc.screen.value) + " at " + std::to_string(r.rect_x) + "," +
           std::to_string(r.rect_y) + " " + std::to_string(r.rect_width) + "x" + std::to_string(r.rect_height) + "; ";
    };
    describe(file->sfWins.current);
    for (const auto& v : file->sfWins.visible) describe(v);
    return t;
  }
};

const std::pair<long, long> left{0, 0}, right{1024, 0};

TEST_F(StockScreensXTest, AScreenPluggedInAfterAScratchpadWasHiddenDoesNotShowIt) {
  start();
  x_.xrandr({"--output", "DUMMY1", "--off"});
  ASSERT_TRUE(viewports(at({left, left, left, left, left, left, left, left, left}))) << desktops();
  const Window vesktop = startAndParkTheScratchpad();
  // The parking workspace is a tenth desktop, and it has its viewport too.
  EXPECT_TRUE(conn_.waitLongProperty(conn_.root(), "_NET_NUMBER_OF_DESKTOPS",
                                     [](auto& v) { return v == std::vector<long>{10}; }));
  EXPECT_TRUE(viewports(at({left, left, left, left, left, left, left, left, left, left}))) << desktops();

  // The new screen gets "2", the first hidden workspace that is not parking.
  x_.xrandr({"--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0"});
  EXPECT_TRUE(viewports(at({left, right, left, left, left, left, left, left, left, left}))) << desktops();
  EXPECT_FALSE(conn_.viewable(vesktop));
  theScratchpadStillToggles(vesktop);
}

// The desktops' origins are there before anything happens after the start.
TEST_F(StockScreensXTest, EachShownDesktopHasItsScreensOriginFromTheStart) {
  start();
  EXPECT_TRUE(viewports(at({left, right, left, left, left, left, left, left, left}))) << desktops();
}

// A user clicks into the right screen and restarts, twice: each workspace
// stays on its screen, the right one stays current, the saved screens are
// the same each time.
TEST_F(StockScreensXTest, ARestartWithTheFocusOnTheSecondScreenKeepsEveryWorkspaceOnItsScreen) {
  restartThrough();
  start();
  Client one(x_.display(), {"--title", "one"});
  ASSERT_TRUE(conn_.waitWMState(one.window(), 1)) << desktops();
  Client two(x_.display(), {"--title", "two"});
  ASSERT_TRUE(conn_.waitWMState(two.window(), 1)) << desktops();
  key("super+shift+2");
  const auto onLeft = [](const WindowInfo& i) { return i.mapState == 2 && i.x < 1024; };
  const auto onRight = [](const WindowInfo& i) { return i.mapState == 2 && i.x >= 1024; };
  ASSERT_TRUE(conn_.waitInfo(two.window(), onRight)) << desktops();
  ASSERT_EQ(runCommand({"xdotool", "mousemove", "1500", "300", "click", "1"}, x_.display()).status, 0);
  ASSERT_TRUE(currentDesktop(1)) << desktops();
  // The hidden desktops are at the current screen's origin.
  const auto shown = at({left, right, right, right, right, right, right, right, right});
  ASSERT_TRUE(viewports(shown)) << desktops();

  for (int n : {1, 2}) {
    SCOPED_TRACE("restart " + std::to_string(n));
    restart(n);
    EXPECT_TRUE(currentDesktop(1)) << desktops();
    EXPECT_TRUE(conn_.waitLongProperty(conn_.root(), "_NET_ACTIVE_WINDOW", [&](const auto& v) {
      return v == std::vector<long>{long(two.window())};
    }));
    EXPECT_TRUE(viewports(shown)) << desktops();
    EXPECT_TRUE(conn_.waitInfo(one.window(), onLeft)) << desktops();
    EXPECT_TRUE(conn_.waitInfo(two.window(), onRight)) << desktops();
  }
  EXPECT_EQ(savedScreens(1), "2 on 1 at 1024,0 1024x768; 1 on 0 at 0,0 1024x768; ");
  EXPECT_EQ(savedScreens(2), savedScreens(1));
}

// A third monitor switched on while the manager restarts is given a real
// workspace, not the scratchpads' parking one, which stays the tenth desktop.
TEST_F(StockScreensXTest, ARestartIntoOneMoreScreenShowsNoParkingWorkspace) {
  restartThrough("xrandr --addmode DUMMY2 800x600\nxrandr --output DUMMY2 --mode 800x600 --right-of DUMMY1\n");
  start();
  const Window vesktop = startAndParkTheScratchpad();
  // The parking workspace first among the hidden ones.
  for (long d : {9, 0}) {
    ASSERT_EQ(runCommand({"wmctrl", "-s", std::to_string(d)}, x_.display()).status, 0);
    ASSERT_TRUE(currentDesktop(d)) << desktops();
  }

  restart(1);
  const std::pair<long, long> third{2048, 0};
  EXPECT_TRUE(viewports(at({left, right, third, left, left, left, left, left, left, left}))) << desktops();
  EXPECT_FALSE(conn_.viewable(vesktop));
  theScratchpadStillToggles(vesktop);
}

}  // namespace
}  // namespace Kestil::Test

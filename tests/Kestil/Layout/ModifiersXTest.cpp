// The border policy, spacing and border resize around a column layout, on a
// private Xvfb: gaps, border windows, a drag, border rules, hiding, the
// restart and saved layouts that do not fit.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "Kestil/Operations.hpp"
#include "support/ManagerTest.hpp"
#include "support/Files.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace Kestil::Test;
using namespace Kestil::Core;
namespace Ops = Kestil::Operations;

// Runs a manager with the layout chain under test and looks at its border windows from outside,
// through the X server. The helpers ask the server afresh on each call, so a caller must first
// wait or sync until the manager has acted.
class Modifiers : public CommandedManager {
 protected:
  Modifiers() : CommandedManager("modifiers") {}

  // Restarts and waits for the new image; the saved state file's text.
  std::string restart(const TempDir& bin) {
    sendRestartRequest(conn);
    // The file's mere existence is what is waited for, so bin must not already hold a state file
    // from an earlier restart. Each test that calls this makes its own directory and restarts
    // once.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(bin.path() + "/state"); })) << wm->stderrText();
    // The state file shows just that saving happened. A refresh count of at most 2 is taken as the
    // sign that the new image is counting from the start again.
    EXPECT_TRUE(
        conn.waitLongProperty(conn.root(), "_KESTIL_TEST_REFRESHES", [](auto& v) { return v && v->at(0) <= 2; }));
    return readFile(bin.path() + "/state");
  }

  // Override-redirect, InputOnly children of the root, by xwininfo.
  std::vector<Window> borderWindows() {
    std::vector<Window> out;
    for (Window w : conn.rootChildren()) {
      auto i = conn.info(w);
      // The cheap checks come first, so that xwininfo is started for few windows. A window may
      // vanish between the listing and the query, hence the test for no info; map state 2 is
      // Xlib's IsViewable, so unmapped windows do not count.
      if (!i || !i->overrideRedirect || i->mapState != 2) continue;
      const CommandResult r = runCommand({"xwininfo", "-id", std::to_string(w)}, xvfb.display());
      if (r.out.find("Class: InputOnly") != std::string::npos) out.push_back(w);
    }
    return out;
  }
  std::vector<Rectangle> geometries(const std::vector<Window>& ws) {
    std::vector<Rectangle> out;
    // A window that no longer answers is left out, so a lost border window shows up as a shorter
    // list.
    for (Window w : ws)
      if (auto i = conn.info(w)) out.push_back({i->x, i->y, Dimension(i->width), Dimension(i->height)});
    // The server lists children in stacking order, which the tests do not care about. Sorting by
    // x, then y, then width gives a fixed order; the width is needed because the left and top
    // borders share the corner 10,10.
    std::sort(out.begin(), out.end(), [](const Rectangle& a, const Rectangle& b) {
      return std::tie(a.rect_x, a.rect_y, a.rect_width) < std::tie(b.rect_x, b.rect_y, b.rect_width);
    });
    return out;
  }
  // Counts mapped and unmapped children alike, unlike borderWindows, so a window that is merely
  // hidden still counts and a leaked one is noticed.
  std::size_t rootChildCount() {
    const CommandResult r = runCommand({"xwininfo", "-root", "-children"}, xvfb.display());
    std::istringstream in(r.out);
    // Looks for the summary line, such as "5 children." or "1 child:". Lines with "0x" describe a
    // window, whose title might itself contain " child". Leading blanks are skipped and the number
    // before the word is read; without such a line the result is 0.
    for (std::string line; std::getline(in, line);)
      if (auto p = line.find(" child"); p != std::string::npos && line.find("0x") == std::string::npos)
        return std::stoul(line.substr(line.find_first_not_of(' ')));
    return 0;
  }
};

// The edges of the 1024x768 screen less a gap of 10 on each side, each 2 thick: width 1024 - 20 =
// 1004, height 768 - 20 = 748, right border at 10 + 1004 - 2 = 1012, bottom one at 10 + 748 - 2 =
// 756. Listed in the order geometries sorts into.
const std::vector<Rectangle> fourBorders{{10, 10, 2, 748}, {10, 10, 1004, 2}, {10, 756, 1004, 2}, {1012, 10, 2, 748}};

TEST_F(Modifiers, GapsBorderWindowsAndTheirLifeTime) {
  TempDir bin;
  startRestartable(bin);
  sync();
  // Taken before the client exists, as the manager may have root children of its own. Later counts
  // are relative to it: one for the client and four for the borders.
  const std::size_t bare = rootChildCount();
  auto c = client();
  // Inside the screen gap lie 1004x748 at 10,10. The window gap of 10 moves the corner to 20,20
  // and leaves 984x728, from which the client's own border of 2 on each side takes 4, giving
  // 980x724.
  EXPECT_TRUE(conn.waitGeometry(c->window(), 20, 20, 980, 724, 2)) << wm->stderrText();
  const std::vector<Window> first = borderWindows();
  EXPECT_EQ(geometries(first), fourBorders);
  EXPECT_EQ(rootChildCount(), bare + 5);
  EXPECT_EQ(text("_KESTIL_TEST_DESCRIPTION"), "Spacing Column");

  // Toggle reaches every layer and changes nothing: no refresh.
  sync();
  const long before = refreshes();
  xdotool({"key", "super+n"});
  sync();
  EXPECT_EQ(refreshes(), before);

  // Hidden: the four go; shown again: four new ones.
  send(View, 1);
  EXPECT_TRUE(waitUntil([&] { return borderWindows().empty(); }));
  // The client is unmapped but still a child of the root; the four border windows are destroyed,
  // not just unmapped.
  EXPECT_EQ(rootChildCount(), bare + 1);
  send(View, 0);
  EXPECT_TRUE(waitUntil([&] { return borderWindows().size() == 4; }));
  const std::vector<Window> second = borderWindows();
  for (Window w : second) EXPECT_EQ(std::count(first.begin(), first.end(), w), 0) << "a new id";
  EXPECT_EQ(geometries(second), fourBorders);

  // A restart leaves the count as it was.
  EXPECT_NE(restart(bin).find("brWrsLastTime = fromList []"), std::string::npos);
  sync();
  EXPECT_TRUE(waitUntil([&] { return borderWindows().size() == 4; }));
  EXPECT_EQ(rootChildCount(), bare + 5);

  // Closed: back to where it started.
  c->command("destroy");
  EXPECT_TRUE(waitUntil([&] { return rootChildCount() == bare; })) << rootChildCount() << " vs " << bare;
}

// However a restart fails after the layouts released their windows, they
// are back at once: no key or refresh of the test's comes after it.
TEST_F(Modifiers, AFailedRestartBringsTheBorderWindowsBack) {
  TempDir empty, blocked;
  // A regular file stands where a directory is needed, so nothing can be created below it.
  writeFile(blocked.path() + "/file", "");
  struct Case {
    const char* what;
    std::pair<std::string, std::string> env;
  };
  for (const Case& c : {Case{"the program is not found", {"PATH", empty.path()}},
                        Case{"the state cannot be saved", {"KESTIL_DATA_DIR", blocked.path() + "/file"}}}) {
    SCOPED_TRACE(c.what);
    start({.env = {c.env}});
    auto w = client();
    ASSERT_TRUE(waitUntil([&] { return borderWindows().size() == 4; }));
    const std::vector<Window> before = borderWindows();
    const std::size_t errors = wm->stderrText().size();
    sendRestartRequest(conn);
    // Waiting for new error output comes first: the four old windows would satisfy the count below
    // before the request had even been handled.
    ASSERT_TRUE(waitUntil([&] { return wm->stderrText().size() > errors; }));
    sync();
    EXPECT_TRUE(waitUntil([&] { return borderWindows().size() == 4; })) << "released, then opened again";
    for (Window b : borderWindows()) EXPECT_EQ(std::count(before.begin(), before.end(), b), 0) << "a new id";
    EXPECT_TRUE(conn.waitGeometry(w->window(), 20, 20, 980, 724, 2));
  }
}

TEST_F(Modifiers, DraggingTheRightBorderAsksForGeometry) {
  start();
  auto c = client();
  ASSERT_TRUE(conn.waitGeometry(c->window(), 20, 20, 980, 724, 2));
  ASSERT_TRUE(waitUntil([&] { return borderWindows().size() == 4; }));
  // x = 1013 lies in the right border, which covers 1012 and 1013.
  xdotool({"mousemove", "1013", "300", "mousedown", "1"});
  ASSERT_TRUE(waitUntil([&] { return conn.pointerGrabbed(); })) << "the press started a drag";
  xdotool({"mousemove", "800", "300", "mouseup", "1"});
  // The left edge stays at 10 and the right one follows the pointer, so the width asked for is 800
  // - 10 = 790; y and height are unchanged.
  EXPECT_TRUE(conn.waitLongProperty(conn.root(), "_KESTIL_TEST_SET_GEOMETRY", [](auto& v) {
    return v && *v == std::vector<long>{10, 10, 790, 748};
  })) << wm->stderrText();
  EXPECT_TRUE(waitUntil([&] { return !conn.pointerGrabbed(); })) << "the release ended it";
}

TEST_F(Modifiers, HasBorderFalseHoldsAcrossHidingAndRestart) {
  TempDir bin;
  startRestartable(bin);
  auto c = client();
  ASSERT_TRUE(conn.waitGeometry(c->window(), 20, 20, 980, 724, 2));
  sync();
  const long before = refreshes();
  xdotool({"key", "super+b"});
  sync();
  EXPECT_EQ(refreshes(), before) << "the rule waits for the next refresh";
  send(View, 0);
  // Without the border the client grows by 2 on each side, 980 + 4 and 724 + 4, so the outer size
  // and the place in the layout stay the same.
  EXPECT_TRUE(conn.waitGeometry(c->window(), 20, 20, 984, 728, 0)) << wm->stderrText();
  send(View, 1);
  EXPECT_TRUE(conn.waitInfo(c->window(), [](const WindowInfo& i) { return i.border == 2; })) << "hiding gives it back";
  send(View, 0);
  EXPECT_TRUE(conn.waitGeometry(c->window(), 20, 20, 984, 728, 0));

  const std::string saved = restart(bin);
  EXPECT_NE(saved.find("brWrsLastTime = fromList []"), std::string::npos) << saved;
  // The list of hidden borders is saved with the window still in it, although hiding has given the
  // border back. The map of border windows, in contrast, is saved empty.
  EXPECT_NE(saved.find("currentHidden = [" + std::to_string(c->window()) + "]"), std::string::npos) << saved;
  EXPECT_TRUE(conn.waitGeometry(c->window(), 20, 20, 984, 728, 0)) << wm->stderrText();
}

TEST_F(Modifiers, SavedLayoutsThatDoNotFitAndPlantedIds) {
  start();
  auto c = client();
  ASSERT_TRUE(conn.waitGeometry(c->window(), 20, 20, 980, 724, 2));
  auto stateText = text("_KESTIL_TEST_STATE_FILE");
  auto state = Ops::parseStateFile(stateText);
  ASSERT_TRUE(state.has_value()) << stateText;
  // Fetched while the manager still runs, so that the second one can be started on the same home
  // and read the edited state.
  const auto home = wm->sharedHome();
  wm->stop();

  // Workspace 1: a border map that names the client as a border window of
  // itself. Workspace 2: not a layout of this chain. Workspace 3: cut short.
  const std::string id = std::to_string(c->window());
  // The chain as it prints with nothing recorded. It is the base for the edited text of workspace
  // 1 and also what workspaces 2 and 3 must fall back to.
  const std::string fresh = "ModifiedLayout (ConfigurableBorder {_generateHidden = OnlyScreenFloat, alwaysHidden = [], "
                            "neverHidden = [], currentHidden = []}) (ModifiedLayout (Spacing {smartBorder = False, "
                            "screenBorder = Border {top = 10, bottom = 10, right = 10, left = 10}, "
                            "screenBorderEnabled = True, windowBorder = Border {top = 10, bottom = 10, right = 10, "
                            "left = 10}, windowBorderEnabled = True}) (ModifiedLayout (BR {brBorderSize = 2, "
                            "brWrsLastTime = fromList []}) Column))";
  std::string one = fresh;
  const std::string empty = "brWrsLastTime = fromList []";
  one.replace(one.find(empty), empty.size(),
              "brWrsLastTime = fromList [(" + id + ",(Rectangle {rect_x = 0, rect_y = 0, rect_width = 5, "
              "rect_height = 5},[BI {bWin = " + id + ", bRect = Rectangle {rect_x = 500, rect_y = 500, "
              "rect_width = 2, rect_height = 2}, bType = RightSideBorder}]))]");
  state->sfWins.current.workspace.layout = one;
  ASSERT_GE(state->sfWins.hidden.size(), 2u);
  state->sfWins.hidden[0].layout = "ModifiedLayout (Spacing {}) Column";
  // For a text of the form above, 40 characters end at "{_gen", in the middle of the first field
  // name.
  state->sfWins.hidden[1].layout = state->sfWins.hidden[1].layout.substr(0, 40);
  std::string file;
  Ops::showsPrec(file, 0, *state);
  writeFile(home->path() + "/data/kestil.state", file);

  start({}, home);
  EXPECT_TRUE(conn.waitGeometry(c->window(), 20, 20, 980, 724, 2)) << wm->stderrText();
  // Had the saved id been taken for one of the manager's own border windows and destroyed, the
  // client would be gone.
  EXPECT_TRUE(conn.viewable(c->window())) << "the planted id is left alone";
  EXPECT_TRUE(waitUntil([&] { return borderWindows().size() == 4; }));
  EXPECT_EQ(geometries(borderWindows()), fourBorders);
  const std::string layouts = text("_KESTIL_TEST_LAYOUTS");
  EXPECT_NE(layouts.find("2=" + fresh + "\n"), std::string::npos) << layouts;
  EXPECT_NE(layouts.find("3=" + fresh + "\n"), std::string::npos) << layouts;
  EXPECT_EQ(wm->stderrText().find("Spacing"), std::string::npos) << "silently";
}

}  // namespace

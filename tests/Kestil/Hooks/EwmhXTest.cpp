// The desktop standards seen by real clients: pagers (wmctrl, xprop), our
// test client as a window, a dock and a sender of raw client messages,
// against the test manager's "ewmh" setup on a private Xvfb.
#include <algorithm>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "support/ManagerTest.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xorg.hpp"
#include "support/Xvfb.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace Kestil::Test;

const std::vector<std::string> supportedAtoms = {
    "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_DEMANDS_ATTENTION", "_NET_NUMBER_OF_DESKTOPS", "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING", "_NET_CURRENT_DESKTOP", "_NET_DESKTOP_NAMES", "_NET_ACTIVE_WINDOW",
    "_NET_WM_DESKTOP", "_NET_WM_STRUT", "_NET_WM_STRUT_PARTIAL", "_NET_DESKTOP_VIEWPORT"};

std::string hex(Window w) {
  std::ostringstream s;
  s << "0x" << std::hex << w;
  return s.str();
}

const std::string dockType = "_NET_WM_WINDOW_TYPE=ATOM:_NET_WM_WINDOW_TYPE_DOCK";

class Ewmh : public ManagerTest {
 protected:
  Ewmh() : ManagerTest(XvfbOptions{.width = 1024, .height = 768}) {}

  void start(RunnerOptions options = {}) {
    startReady("ewmh", std::move(options));
    // The whole start-up has run once the loop answers.
    sync();
  }

  void message(Window w, const std::string& type, std::vector<long> data) {
    sendRootMessage(conn, w, type.c_str(), data);
  }

  // Every message sent before has been handled once this returns.
  void sync() {
    const long seq = ++seq_;
    sendTestCommand(conn, {Ack, seq});
    ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_KESTIL_TEST_ACK", [&](auto& v) { return v && v->at(0) == seq; }))
        << wm->stderrText();
  }

  long rootLong(const std::string& name) {
    auto v = conn.longProperty(conn.root(), name);
    return v && !v->empty() ? v->front() : -1;
  }
  long refreshes() { return rootLong("_KESTIL_TEST_REFRESHES"); }
  std::vector<long> clientList() { return conn.longProperty(conn.root(), "_NET_CLIENT_LIST").value_or(std::vector<long>{}); }

  std::unique_ptr<Client> dock(const std::string& struts, const std::string& geometry = "1024x20+0+0") {
    std::vector<std::string> args{"--title", "dock", "--class", "Bar", "--geometry", geometry, "--prop", dockType};
    if (!struts.empty()) {
      args.push_back("--prop");
      args.push_back(struts);
    }
    auto c = std::make_unique<Client>(xvfb.display(), args);
    EXPECT_TRUE(conn.waitViewable(c->window())) << wm->stderrText();
    return c;
  }

  CommandResult wmctrl(std::vector<std::string> args) {
    std::vector<std::string> argv{"env", "LANG=C.UTF-8", "wmctrl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, xvfb.display());
  }

  bool waitDesktop(long n) {
    return conn.waitLongProperty(conn.root(), "_NET_CURRENT_DESKTOP", [n](auto& v) { return v && v->at(0) == n; });
  }
  bool waitWindowDesktop(Window w, long n) {
    return conn.waitLongProperty(w, "_NET_WM_DESKTOP", [n](auto& v) { return v && v->at(0) == n; });
  }

  long seq_ = 0;
};

TEST_F(Ewmh, StartAnnouncesTheHintsAndNamesTheManagerOnACheckWindow) {
  start();
  EXPECT_EQ(conn.atomNames(*conn.longProperty(conn.root(), "_NET_SUPPORTED")), supportedAtoms);
  const auto check = conn.longProperty(conn.root(), "_NET_SUPPORTING_WM_CHECK");
  ASSERT_TRUE(check && check->size() == 1);
  const Window w = static_cast<Window>(check->front());
  EXPECT_EQ(conn.longProperty(w, "_NET_SUPPORTING_WM_CHECK"), check);
  EXPECT_EQ(conn.stringProperty(w, "_NET_WM_NAME"), "kestil");
  const auto info = conn.info(w);
  ASSERT_TRUE(info);
  EXPECT_EQ((WindowInfo{-100, -100, 1, 1, 0, 2, true}), *info);
  EXPECT_EQ(wmctrl({"-m"}).out.substr(0, 13), "Name: kestil\n");
  // The first refresh, before the start-up announces the hints, publishes
  // the viewports too: nothing after the start has to change first.
  EXPECT_TRUE(conn.waitLongProperty(conn.root(), "_NET_DESKTOP_VIEWPORT",
                                    [](auto& v) { return v == std::vector<long>(18, 0); }));
  sync();
  EXPECT_EQ(wm->stderrText().find("X11 error"), std::string::npos) << wm->stderrText();
}

TEST_F(Ewmh, ACheckWindowIsReusedOnlyWhenItNamesItself) {
  Display* d = conn.get();
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const auto name = [&](Window on, Window target) {
    long v = static_cast<long>(target);
    XChangeProperty(d, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&v), 1);
    XSync(d, False);
  };
  // A check window left by an earlier manager, still alive: ours to keep.
  const Window live = XCreateSimpleWindow(d, conn.root(), -100, -100, 1, 1, 0, 0, 0);
  name(live, live);
  name(conn.root(), live);
  start();
  EXPECT_EQ(rootLong("_NET_SUPPORTING_WM_CHECK"), static_cast<long>(live));
  EXPECT_EQ(conn.stringProperty(live, "_NET_WM_NAME"), "kestil");
  wm->stop();

  // The root naming a client's window (a stale id taken again): a window
  // of our own is made and the client's stays untouched.
  auto c = std::make_unique<Client>(xvfb.display());
  name(conn.root(), c->window());
  start();
  const long made = rootLong("_NET_SUPPORTING_WM_CHECK");
  EXPECT_NE(made, static_cast<long>(c->window()));
  EXPECT_NE(made, static_cast<long>(live));
  EXPECT_EQ(conn.stringProperty(static_cast<Window>(made), "_NET_WM_NAME"), "kestil");
  EXPECT_FALSE(conn.stringProperty(c->window(), "_NET_WM_NAME"));
  EXPECT_FALSE(conn.longProperty(c->window(), "_NET_SUPPORTING_WM_CHECK"));
}

TEST_F(Ewmh, PagersSeeAndDriveTheDesktops) {
  start();
  auto a = client({"--title", "alpha"});
  auto b = client({"--title", "beta"});
  auto bar = dock("");
  ASSERT_TRUE(waitWindowDesktop(b->window(), 0));

  const auto desktops = wmctrl({"-d"}).out;
  std::istringstream lines(desktops);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.substr(0, 4), std::to_string(n) + (n == 0 ? "  *" : "  -")) << line;
    EXPECT_EQ(line.substr(line.size() - 2), " " + std::to_string(n + 1)) << line;
    ++n;
  }
  EXPECT_EQ(n, 9) << desktops;

  // Exactly the managed windows, the dock left out.
  auto listed = wmctrl({"-l"}).out;
  EXPECT_NE(listed.find(" 0 N/A alpha"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" 0 N/A beta"), std::string::npos) << listed;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;
  auto clients = clientList();
  std::sort(clients.begin(), clients.end());
  std::vector<long> expected{static_cast<long>(a->window()), static_cast<long>(b->window())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(clients, expected);

  wmctrl({"-s", "2"});
  EXPECT_TRUE(waitDesktop(2));
  EXPECT_TRUE(conn.waitViewable(a->window(), false));

  wmctrl({"-i", "-r", hex(a->window()), "-t", "4"});
  EXPECT_TRUE(waitWindowDesktop(a->window(), 4));
  EXPECT_TRUE(waitWindowDesktop(b->window(), 0));

  // Activation of a window on a hidden desktop brings that desktop.
  wmctrl({"-i", "-a", hex(a->window())});
  EXPECT_TRUE(waitDesktop(4));
  EXPECT_TRUE(conn.waitLongProperty(conn.root(), "_NET_ACTIVE_WINDOW",
                                    [&](auto& v) { return v && v->at(0) == static_cast<long>(a->window()); }));
  EXPECT_TRUE(conn.waitViewable(a->window()));

  wmctrl({"-i", "-c", hex(b->window())});
  EXPECT_TRUE(b->waitForLine("delete\n"));
  EXPECT_TRUE(conn.waitLongProperty(conn.root(), "_NET_CLIENT_LIST", [&](auto& v) {
    return v && *v == std::vector<long>{static_cast<long>(a->window())};
  }));
}

TEST_F(Ewmh, BadRequestsAreReportedOrIgnoredAndChangeNothing) {
  start();
  auto a = client({"--title", "alpha"});
  auto bar = dock("");
  sync();
  const long before = refreshes();
  struct Case {
    enum { Root, App, Dock, Gone } target;
    const char* type;
    std::vector<long> data;
    const char* line;  // "" for none
  };
  const Case cases[] = {
      {Case::Root, "_NET_CURRENT_DESKTOP", {9, 0, 0, 0, 0},
       "Bad _NET_CURRENT_DESKTOP with data=[9,0,0,0,0]\n"},
      {Case::App, "_NET_CURRENT_DESKTOP", {-1},
       "Bad _NET_CURRENT_DESKTOP with data=[-1,0,0,0,0]\n"},
      {Case::App, "_NET_WM_DESKTOP", {99, 1},
       "Bad _NET_WM_DESKTOP with data=[99,1,0,0,0]\n"},
      // Out of range for a window we do not manage: not a word.
      {Case::Dock, "_NET_WM_DESKTOP", {99}, ""},
      {Case::Dock, "_NET_ACTIVE_WINDOW", {1}, ""},
      {Case::Gone, "_NET_WM_DESKTOP", {1}, ""},
      // Already there, already current, already focused: no refresh.
      {Case::App, "_NET_CURRENT_DESKTOP", {0}, ""},
      {Case::App, "_NET_WM_DESKTOP", {0}, ""},
      {Case::App, "_NET_ACTIVE_WINDOW", {2}, ""},
      {Case::App, "_NET_WM_STATE", {1, 0x7fff}, ""},
  };
  // The manager's standard error reaches us on its own path: compare the
  // whole of it once a last line has come.
  std::string expected = wm->stderrText();
  for (const auto& c : cases) {
    const Window targets[] = {conn.root(), a->window(), bar->window(), 0x7ffffff0};
    message(targets[c.target], c.type, c.data);
    expected += c.line;
  }
  message(conn.root(), "_NET_CURRENT_DESKTOP", {1000});
  expected += "Bad _NET_CURRENT_DESKTOP with data=[1000,0,0,0,0]\n";
  sync();
  EXPECT_TRUE(wm->waitForStderr(expected));
  EXPECT_EQ(wm->stderrText(), expected);
  EXPECT_EQ(refreshes(), before);
  EXPECT_EQ(rootLong("_NET_CURRENT_DESKTOP"), 0);

  // Closing the root or our own check window would end our connection.
  const auto check = static_cast<Window>(rootLong("_NET_SUPPORTING_WM_CHECK"));
  message(conn.root(), "_NET_CLOSE_WINDOW", {});
  message(check, "_NET_CLOSE_WINDOW", {});
  sync();
  EXPECT_TRUE(wm->running());
  EXPECT_TRUE(conn.exists(check));
  // A dock is closed like any window.
  message(bar->window(), "_NET_CLOSE_WINDOW", {});
  EXPECT_TRUE(bar->waitForLine("delete\n"));
  EXPECT_TRUE(wm->running());
}

TEST_F(Ewmh, FullScreenRequestsFloatAndTileAgain) {
  start();
  auto a = client({"--title", "alpha", "--prop", "_NET_WM_STATE=ATOM:_NET_WM_STATE_HIDDEN"});
  auto bar = dock("_NET_WM_STRUT=CARDINAL:0,0,20,0");
  ASSERT_TRUE(conn.waitGeometry(a->window(), 0, 20, 1024, 748));
  const auto state = [&] { return conn.atomNames(conn.longProperty(a->window(), "_NET_WM_STATE").value_or(std::vector<long>{})); };

  // data[2] holds the atom here; any item after the action counts.
  ASSERT_TRUE(a->command("message _NET_WM_STATE 1 0 _NET_WM_STATE_FULLSCREEN 1 0"));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1024, 768));
  sync();
  EXPECT_EQ(state(), (std::vector<std::string>{"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN"}));
  // Once more: it is full-screen already.
  const long before = refreshes();
  ASSERT_TRUE(a->command("message _NET_WM_STATE 1 _NET_WM_STATE_FULLSCREEN 0 1 0"));
  sync();
  EXPECT_EQ(refreshes(), before);

  ASSERT_TRUE(a->command("message _NET_WM_STATE 2 _NET_WM_STATE_FULLSCREEN 0 1 0"));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 20, 1024, 748));
  sync();
  EXPECT_EQ(state(), (std::vector<std::string>{"_NET_WM_STATE_HIDDEN"}));
}

// A client that takes its window into a window of its own ends its
// management, shown or not: a hidden window gives no unmap to go by.
TEST_F(Ewmh, AWindowItsClientReparentsLeavesTheClientList) {
  start();
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "on a hidden workspace" : "on the shown workspace");
    auto stays = client({"--title", "stays"});
    auto taken = client({"--title", "taken"});
    const std::vector<long> onlyStays{static_cast<long>(stays->window())};
    // Listed first: the list is written after the window is shown.
    ASSERT_TRUE(waitUntil([&] { return clientList().size() == 2; })) << clientList().size() << " listed";
    if (hidden) {
      ASSERT_EQ(wmctrl({"-i", "-r", hex(taken->window()), "-t", "1"}).status, 0);
      ASSERT_TRUE(conn.waitWMState(taken->window(), 3)) << wm->stderrText();
    }
    ASSERT_TRUE(taken->command("reparent"));
    EXPECT_TRUE(waitUntil([&] { return clientList() == onlyStays; })) << clientList().size() << " listed";
    EXPECT_EQ(conn.wmState(taken->window()), 0);
    // Its workspace shown: nothing of it is placed or shown.
    ASSERT_EQ(wmctrl({"-s", "1"}).status, 0);
    ASSERT_TRUE(waitDesktop(1));
    EXPECT_EQ(conn.wmState(taken->window()), 0);
    ASSERT_EQ(wmctrl({"-s", "0"}).status, 0);
    ASSERT_TRUE(waitDesktop(0));
    EXPECT_EQ(clientList(), onlyStays);
    for (auto* c : {&stays, &taken}) ASSERT_TRUE((*c)->command("destroy"));
    ASSERT_TRUE(waitUntil([&] { return clientList().empty(); })) << wm->stderrText();
  }
}

TEST_F(Ewmh, TiledWindowsKeepOffDockStruts) {
  Display* d = conn.get();
  long area[4] = {0, 0, 1024, 700};
  XChangeProperty(d, conn.root(), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(area), 4);
  XSync(d, False);
  start();
  auto a = client({"--title", "alpha"});
  auto bar = dock("_NET_WM_STRUT_PARTIAL=CARDINAL:0,0,20,0,0,0,0,0,0,1023,0,0");
  ASSERT_TRUE(conn.waitGeometry(a->window(), 0, 20, 1024, 748)) << wm->stderrText();
  EXPECT_FALSE(conn.longProperty(conn.root(), "_NET_WORKAREA"));
  EXPECT_EQ(clientList(), std::vector<long>{static_cast<long>(a->window())});
  EXPECT_FALSE(conn.longProperty(bar->window(), "_NET_WM_DESKTOP"));

  // The dock changes its struts: a bottom one too.
  ASSERT_TRUE(bar->command("prop _NET_WM_STRUT_PARTIAL=CARDINAL:0,0,20,30,0,0,0,0,0,1023,0,1023"));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 20, 1024, 718));

  // Bad struts are no struts: 11 values hide a good _NET_WM_STRUT.
  ASSERT_TRUE(bar->command("prop _NET_WM_STRUT=CARDINAL:0,0,50,0"));
  ASSERT_TRUE(bar->command("prop _NET_WM_STRUT_PARTIAL=CARDINAL:0,0,20,0,0,0,0,0,0,1023,0"));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1024, 768));
  ASSERT_TRUE(bar->command("prop _NET_WM_STRUT_PARTIAL=CARDINAL:0,0,20,0,0,0,0,0,0,1023,0,0"));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 20, 1024, 748));
  // Not of format 32: as if absent, and _NET_WM_STRUT decides.
  ASSERT_TRUE(bar->command("prop _NET_WM_STRUT_PARTIAL=STRING:twelve values"));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 50, 1024, 718));

  ASSERT_EQ(runCommand({"xdotool", "key", "super+b"}, xvfb.display()).status, 0);
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1024, 768));
  ASSERT_EQ(runCommand({"xdotool", "key", "super+b"}, xvfb.display()).status, 0);
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 50, 1024, 718));

  ASSERT_TRUE(bar->command("destroy"));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1024, 768));
  EXPECT_FALSE(conn.longProperty(conn.root(), "_NET_WORKAREA"));
  EXPECT_TRUE(wm->running());
}

TEST_F(Ewmh, DocksAreFoundAtTheStartAndByTheirType) {
  // Mapped before the manager runs: found by the scan of the start.
  Client early(xvfb.display(), {"--class", "Bar", "--geometry", "1024x25+0+0", "--prop", dockType, "--prop",
                                "_NET_WM_STRUT=CARDINAL:0,0,25,0"});
  ASSERT_TRUE(conn.waitViewable(early.window()));
  start();
  auto a = client({"--title", "alpha"});
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 25, 1024, 743)) << wm->stderrText();

  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool dock;
  };
  const Case cases[] = {
      {"the desktop type, after another", {"--prop", "_NET_WM_WINDOW_TYPE=ATOM:_NET_WM_WINDOW_TYPE_NORMAL,_NET_WM_WINDOW_TYPE_DESKTOP"}, true},
      {"a dock of an empty class is one", {"--class", "", "--instance", "", "--prop", dockType}, true},
      {"a dock of our own class is not", {"--class", "kestil", "--prop", dockType}, false},
      {"an empty type list is no dock", {"--prop", "_NET_WM_WINDOW_TYPE=ATOM:"}, false},
  };
  for (const auto& c : cases) {
    Client w(xvfb.display(), c.args);
    ASSERT_TRUE(conn.waitViewable(w.window())) << c.what;
    if (!c.dock) {
      EXPECT_TRUE(conn.waitWMState(w.window(), 1)) << c.what;
    }
    sync();
    const auto listed = clientList();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), static_cast<long>(w.window())), c.dock ? 0 : 1) << c.what;
    ASSERT_TRUE(w.command("destroy"));
  }
}

TEST_F(Ewmh, AFloatingSteamWindowIsToldItsGeometryInsteadOfMoving) {
  start();
  auto steam = client({"--class", "Steam", "--fixed", "--geometry", "300x200+40+50"});
  auto other = client({"--class", "Other", "--fixed", "--geometry", "300x200+40+50"});
  sync();
  const auto placed = conn.info(steam->window());
  ASSERT_TRUE(placed);
  const auto synthetic = [](Client& c) { return c.lines("configure ").size(); };
  const auto before = synthetic(*steam);

  ASSERT_TRUE(steam->command("configure 0 0 800 600"));
  ASSERT_TRUE(other->command("configure 0 0 800 600"));
  // Another floating window moves (its fixed size hints keep its size): the request got through.
  ASSERT_TRUE(conn.waitGeometry(other->window(), 0, 0, 300, 200));
  sync();
  EXPECT_EQ(conn.info(steam->window()), placed);
  const auto lines = steam->lines("configure ");
  ASSERT_EQ(lines.size(), before + 1);
  std::ostringstream want;
  want << "configure " << placed->x << " " << placed->y << " " << placed->width << " " << placed->height << " "
       << placed->border << " 1";
  EXPECT_EQ(lines.back(), want.str());
}

// Two real outputs of a dummy Xorg, 1024x768 each, side by side.
class EwmhOnOutputs : public ::testing::Test {
 protected:
  void start() {
    wm = std::make_unique<Runner>(programPath(testManager), xorg.display(), inSetup("ewmh"));
    ASSERT_TRUE(waitReady(conn, *wm)) << wm->stderrText();
  }

  // x, y of the nine desktops: "1" and "2" on their screens, the hidden
  // ones at the current screen's origin.
  static std::vector<long> viewports(std::pair<long, long> one, std::pair<long, long> two) {
    std::vector<long> v{one.first, one.second, two.first, two.second};
    for (int i = 0; i < 7; ++i) v.insert(v.end(), {one.first, one.second});
    return v;
  }
  bool waitViewports(const std::vector<long>& want) {
    return conn.waitLongProperty(conn.root(), "_NET_DESKTOP_VIEWPORT", [&](auto& v) { return v == want; });
  }
  std::string viewportText() {
    std::string t;
    for (long v : conn.longProperty(conn.root(), "_NET_DESKTOP_VIEWPORT").value_or(std::vector<long>{}))
      t += std::to_string(v) + " ";
    return t;
  }

  Xorg xorg;
  XConnection conn{xorg.display()};
  std::unique_ptr<Runner> wm;
};

TEST_F(EwmhOnOutputs, EachShownDesktopHasItsScreensOriginAfterTheScreensChange) {
  start();
  auto one = managedClient(xorg.display(), conn, *wm, {"--title", "one"});
  ASSERT_TRUE(waitViewports(viewports({0, 0}, {1024, 0}))) << viewportText();

  // Each change keeps "1" and "2" on the screens but moves them: the
  // window follows its workspace, and so must the desktops' origins.
  const struct {
    const char* what;
    std::vector<std::string> xrandr;
    std::pair<long, long> one, two;
  } cases[] = {
      {"the left output shrinks, the right one moves left",
       {"--output", "DUMMY0", "--mode", "800x600", "--output", "DUMMY1", "--right-of", "DUMMY0"}, {0, 0}, {800, 0}},
      {"the right output becomes primary, so the first screen", {"--output", "DUMMY1", "--primary"}, {800, 0}, {0, 0}},
      {"the primary output, now the right one, moves", {"--output", "DUMMY1", "--pos", "900x0"}, {900, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xorg.xrandr(c.xrandr);
    EXPECT_TRUE(conn.waitInfo(one->window(), [&](const WindowInfo& i) {
      return i.x >= c.one.first && i.x < c.one.first + 800 && i.y >= c.one.second;
    })) << "the window stays with its workspace";
    EXPECT_TRUE(waitViewports(viewports(c.one, c.two))) << viewportText() << wm->stderrText();
  }

  // A refresh that leaves them as they are does not write them again.
  Display* d = conn.get();
  XSelectInput(d, conn.root(), PropertyChangeMask);
  XSync(d, False);
  auto two = managedClient(xorg.display(), conn, *wm, {"--title", "two"});
  sendTestCommand(conn, {Ack, 1});
  ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_KESTIL_TEST_ACK", [](auto& v) { return v && v->at(0) == 1; }));
  XSync(d, False);
  int rewritten = 0;
  const Atom viewport = XInternAtom(d, "_NET_DESKTOP_VIEWPORT", False);
  for (XEvent e; XCheckTypedWindowEvent(d, conn.root(), PropertyNotify, &e);)
    rewritten += e.xproperty.atom == viewport;
  EXPECT_EQ(rewritten, 0);
}

}  // namespace

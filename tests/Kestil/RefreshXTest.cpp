// The refresh, messages, floating, drags, screens and the restart, seen from
// outside: the manager runs on a private Xvfb, driven by real clients and by
// the commands of the test manager's "refresh" setup.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "Kestil/Operations.hpp"
#include "support/ManagerTest.hpp"
#include "support/Commands.hpp"
#include "support/FullLayout.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"
#include "support/Context.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace Kestil::Test;
using namespace Kestil::Core;
namespace Ops = Kestil::Operations;

class Refresh : public CommandedManager {
 protected:
  explicit Refresh(XvfbOptions options = {}) : CommandedManager("refresh", std::move(options)) {}

  Ops::StateFile state() {
    sync();
    auto s = Ops::parseStateFile(rootText("_KESTIL_TEST_STATE_FILE"));
    EXPECT_TRUE(s.has_value());
    return s.value_or(Ops::StateFile{});
  }
  std::vector<Window> managed() { return Kestil::StackSet::allWindows(state().sfWins); }

  void mapAndWaitPlaced(Client& c) { EXPECT_TRUE(conn.waitViewable(c.window())); }

  bool pointerAt(int x, int y) {
    ::Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(conn.get(), conn.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return rx == x && ry == y;
  }
};

// Stacking order of some windows, bottom first.
std::vector<Window> stacking(XConnection& conn, const std::vector<Window>& of) {
  std::vector<Window> out;
  for (Window w : conn.rootChildren())
    if (std::find(of.begin(), of.end(), w) != of.end()) out.push_back(w);
  return out;
}

TEST_F(Refresh, WindowsAreAdoptedInOneRefreshAndTiled) {
  start();
  std::vector<std::unique_ptr<Client>> cs;
  for (int i = 0; i < 3; ++i) {
    sync();
    const long before = refreshes();
    cs.push_back(client());
    sync();
    EXPECT_EQ(refreshes(), before + 1) << "window " << i;
  }
  // Newest first: the new window is inserted above the focus. Border 1.
  EXPECT_TRUE(conn.waitGeometry(cs[2]->window(), 0, 0, 339, 766, 1));
  EXPECT_TRUE(conn.waitGeometry(cs[1]->window(), 341, 0, 339, 766, 1));
  EXPECT_TRUE(conn.waitGeometry(cs[0]->window(), 682, 0, 339, 766, 1));
  EXPECT_TRUE(conn.waitFocus(cs[2]->window()));
  EXPECT_EQ(managed(), (std::vector<Window>{cs[2]->window(), cs[1]->window(), cs[0]->window()}));
}

TEST_F(Refresh, FixedSizeAndTransientWindowsFloatAboveAndStickingOutIsCentred) {
  start();
  auto tiled = client();
  auto fixed = client({"--fixed", "--geometry", "300x200+20+30"});
  auto out = client({"--fixed", "--geometry", "300x200+900+700"});
  auto trans = client({"--transient-for", std::to_string(tiled->window()), "--geometry", "100x50+40+40"});
  // The tiled window alone fills the screen.
  EXPECT_TRUE(conn.waitGeometry(tiled->window(), 0, 0, 1022, 766, 1));
  // Floating at their own place and size (measured before the border was set).
  EXPECT_TRUE(conn.waitGeometry(fixed->window(), 20, 30, 298, 198, 1));
  EXPECT_TRUE(conn.waitGeometry(trans->window(), 40, 40, 98, 48, 1));
  // Sticking out at the bottom right: centred, size kept.
  EXPECT_TRUE(conn.waitGeometry(out->window(), 362, 284, 298, 198, 1));
  const auto f = state().sfWins.floating;
  EXPECT_EQ(f.size(), 3u);
  EXPECT_FALSE(f.count(tiled->window()));
  const auto order = stacking(conn, {tiled->window(), fixed->window(), out->window(), trans->window()});
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.front(), tiled->window()) << "floating windows lie above the tiled one";
}

TEST_F(Refresh, WorkspaceSwitchHidesTheOldWindowsAndShowsTheNew) {
  start();
  auto a = client();
  auto f = client({"--fixed", "--geometry", "200x100+10+10"});
  send(View, 1);
  sync();
  EXPECT_TRUE(conn.waitViewable(a->window(), false));
  EXPECT_TRUE(conn.waitWMState(a->window(), 3));
  EXPECT_TRUE(conn.waitWMState(f->window(), 3));
  auto b = client();
  EXPECT_TRUE(conn.waitGeometry(b->window(), 0, 0, 1022, 766, 1));
  send(View, 0);
  EXPECT_TRUE(conn.waitViewable(a->window()));
  EXPECT_TRUE(conn.waitWMState(a->window(), 1));
  EXPECT_TRUE(conn.waitWMState(b->window(), 3));
  EXPECT_TRUE(conn.waitViewable(b->window(), false));
  EXPECT_EQ(stacking(conn, {a->window(), f->window()}), (std::vector<Window>{a->window(), f->window()}))
      << "floating above tiled";
  EXPECT_TRUE(conn.waitFocus(f->window()));
}

TEST_F(Refresh, DestroyedAndSelfUnmappedWindowsLeaveTheSet) {
  start();
  auto a = client();
  auto b = client();
  ASSERT_TRUE(b->command("destroy"));
  EXPECT_TRUE(conn.waitGone(b->window()));
  EXPECT_TRUE(waitUntil([&] { return managed() == std::vector<Window>{a->window()}; }));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1022, 766, 1));

  // Unmapped by the client: withdrawn. Mapped again: managed again, and a
  // second unmap must withdraw it again rather than be taken for one of the
  // manager's own (the manager's unmap of the already unmapped window in the
  // first round causes no event).
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(a->command("unmap"));
    EXPECT_TRUE(conn.waitWMState(a->window(), 0)) << "round " << round;
    EXPECT_TRUE(waitUntil([&] { return managed().empty(); })) << "round " << round;
    ASSERT_TRUE(a->command("map"));
    EXPECT_TRUE(conn.waitWMState(a->window(), 1)) << "round " << round;
    EXPECT_TRUE(conn.waitViewable(a->window()));
    EXPECT_EQ(managed(), std::vector<Window>{a->window()});
  }
}

// A window that is gone or withdrawn again by the time the manager handles
// its map request never stays in the set: no place is kept for it and it is
// not shown. Only a failed read of a gone window's attributes is said.
TEST_F(Refresh, AWindowGoneBeforeItIsManagedLeavesNoTrace) {
  start();
  auto a = client();
  for (const char* gone : {"destroy", "withdraw"}) {
    SCOPED_TRACE(gone);
    Client b(xvfb.display(), {"--no-map"});
    const std::size_t said = wm->stderrText().size();
    ASSERT_TRUE(b.command("batch map; " + std::string(gone)));
    sync();
    EXPECT_TRUE(waitUntil([&] { return managed() == std::vector<Window>{a->window()}; }));
    EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1022, 766, 1));
    EXPECT_TRUE(conn.waitFocus(a->window()));
    const std::string lines = wm->stderrText().substr(said);
    if (std::string(gone) == "destroy") {
      EXPECT_TRUE(conn.waitGone(b.window()));
      EXPECT_TRUE(lines.empty() || lines == "user error (Error in function getWindowAttributes)\n") << lines;
    } else {
      EXPECT_TRUE(conn.waitWMState(b.window(), 0));
      EXPECT_TRUE(conn.waitViewable(b.window(), false));
      EXPECT_EQ(lines, "");
    }
  }
}

// A window the manager unmapped while dropping it from the set: its unmap
// event arrives when the window is no longer managed, so the count of
// expected unmaps must go with the window, or it would later swallow the
// client's own unmap and leave a ghost in the layout.
TEST_F(Refresh, ExpectedUnmapsLeaveWithTheWindow) {
  start();
  auto a = client();
  for (int round = 0; round < 2; ++round) {
    send(Unmanage, long(a->window()));
    EXPECT_TRUE(conn.waitWMState(a->window(), 0)) << "round " << round;
    EXPECT_TRUE(conn.waitViewable(a->window(), false));
    ASSERT_TRUE(a->command("map"));
    EXPECT_TRUE(conn.waitWMState(a->window(), 1)) << "round " << round;
    EXPECT_TRUE(conn.waitViewable(a->window()));
  }
  ASSERT_TRUE(a->command("unmap"));
  EXPECT_TRUE(conn.waitWMState(a->window(), 0));
  EXPECT_TRUE(waitUntil([&] { return managed().empty(); }));
}

TEST_F(Refresh, MessagesRefreshOnlyWhenTheLayoutAnswers) {
  start();
  auto a = client();
  sync();
  long n = refreshes();
  send(SendIgnored);
  sync();
  EXPECT_EQ(refreshes(), n) << "an ignored message refreshes nothing";
  send(SendGrow);
  sync();
  EXPECT_EQ(refreshes(), n + 1) << "an answered message refreshes once";
  EXPECT_NE(rootText("_KESTIL_TEST_LAYOUTS").find("1=Columns 1 0 0\n"), std::string::npos) << rootText("_KESTIL_TEST_LAYOUTS");

  send(Broadcast);
  sync();
  EXPECT_EQ(refreshes(), n + 1) << "a broadcast refreshes nothing";
  EXPECT_EQ(rootText("_KESTIL_TEST_LAYOUTS"), "1=Columns 1 1 0\n2=Columns 0 1 0\n3=Columns 0 1 0\n4=Columns 0 1 0\n");

  // The refresh hook runs after every refresh: one per switch.
  send(View, 2);
  send(View, 0);
  sync();
  EXPECT_EQ(refreshes(), n + 3);
}

TEST_F(Refresh, ResizeDragKeepsWithinTheSizeHints) {
  start();
  auto a = client({"--max", "400x300", "--inc", "10x10", "--base", "0x0", "--geometry", "100x100+0+0"});
  ASSERT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1022, 766, 1));
  // Press, wait for the warp to the corner (so no motion of ours comes
  // before it), move, release.
  auto drag = [&](int cornerX, int cornerY, int x, int y) {
    xdotool({"mousemove", "100", "100", "keydown", "super", "mousedown", "3"});
    EXPECT_TRUE(waitUntil([&] { return pointerAt(cornerX, cornerY); })) << "no warp to the corner";
    // The warp goes out before the drag's grab: a move in between would be lost.
    EXPECT_TRUE(waitUntil([&] { return conn.pointerGrabbed(); })) << "no drag";
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  };
  drag(1023, 767, 357, 263);
  // The pointer's offset from the outer corner, cut to the increments.
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 350, 260, 1)) << wm->stderrText();
  xdotool({"mouseup", "3", "keyup", "super"});
  EXPECT_TRUE(state().sfWins.floating.count(a->window())) << "the drag floats the window";
  drag(351, 261, 900, 700);
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 400, 300, 1)) << "never beyond the maximum";
  xdotool({"mouseup", "3", "keyup", "super"});
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 400, 300, 1));
}

TEST_F(Refresh, MoveDragFollowsThePointerAndFloats) {
  start();
  auto a = client();
  ASSERT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1022, 766, 1));
  xdotool({"mousemove", "100", "100", "keydown", "super", "mousedown", "1"});
  sync();  // the press (queued before this command) has started the drag
  EXPECT_TRUE(state().sfWins.floating.empty()) << "nothing floats before the first motion";
  xdotool({"mousemove", "130", "90"});
  EXPECT_TRUE(conn.waitGeometry(a->window(), 30, -10, 1022, 766, 1)) << wm->stderrText();
  xdotool({"mouseup", "1", "keyup", "super"});
  EXPECT_TRUE(waitUntil([&] { return state().sfWins.floating.count(a->window()) > 0; }));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 30, -10, 1022, 766, 1));
}

class RefreshTwoHeads : public Refresh {
 protected:
  RefreshTwoHeads() : Refresh(XvfbOptions{2048, 768, {{0, 0, 1024, 768}}}) {}
};

TEST_F(RefreshTwoHeads, ARootConfigureNotifyReadsTheScreensAgain) {
  start();
  auto a = client();
  send(View, 1);
  auto b = client();
  send(View, 0);
  EXPECT_TRUE(conn.waitViewable(b->window(), false));
  ASSERT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1022, 766, 1));

  xvfb.setHeads({{0, 0, 1024, 768}, {1024, 0, 1024, 768}});
  // The first hidden workspace, with b, comes onto the new head.
  EXPECT_TRUE(conn.waitViewable(b->window())) << wm->stderrText();
  EXPECT_TRUE(conn.waitGeometry(b->window(), 1024, 0, 1022, 766, 1));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 1022, 766, 1));
  const auto s = state().sfWins;
  EXPECT_EQ(s.visible.size(), 1u);
  EXPECT_EQ(s.current.workspace.tag, "1");

  xvfb.setHeads({{0, 0, 2048, 768}});
  EXPECT_TRUE(conn.waitViewable(b->window(), false));
  EXPECT_TRUE(conn.waitGeometry(a->window(), 0, 0, 2046, 766, 1));
}

// ---- the refresh in a context of the test's own (no manager running) ----


class RefreshInProcess : public ::testing::Test {
 protected:
  RefreshInProcess() : xvfb(XvfbOptions{3072, 768, {}}), conn(xvfb.display()) {
    wireContext(conf, conn, config);
  }

  Window window() {
    const Window w = XCreateSimpleWindow(conn.get(), conn.root(), 0, 0, 50, 50, 0, 0, 0);
    XSync(conn.get(), False);
    XSelectInput(watcher.get(), w, StructureNotifyMask);
    XSync(watcher.get(), False);
    return w;
  }
  WindowScreen screen(std::string tag, std::int64_t id, std::optional<Kestil::StackSet::Stack<Window>> st) {
    return WindowScreen{WindowWorkspace{std::move(tag), config->layoutDefinition, std::move(st)}, ScreenId{id},
                        ScreenDetail{{Position(id * 1024), 0, 1024, 768}}};
  }
  // Seen by another client, since hide deselects the manager's own events.
  int unmapEvents(Window w) {
    XSync(conn.get(), False);
    XSync(watcher.get(), False);
    XEvent e;
    int n = 0;
    while (XCheckTypedWindowEvent(watcher.get(), w, UnmapNotify, &e)) ++n;
    return n;
  }

  Xvfb xvfb;
  XConnection conn;
  XConnection watcher{xvfb.display()};
  std::shared_ptr<XConfig<Layout>> config =
      std::make_shared<XConfig<Layout>>(followingConfig(Layout::box(Full()), {"1"}, 1));
  XConf conf;
  XState state{WindowStackSet{screen("1", 0, std::nullopt), {}, {}, {}}, {}, {}, std::nullopt, {}, 0};
  X x{conf, state};
};

// Start-up pads the tags with "" when there are more screens than tags: each
// of those workspaces shows its own windows.
TEST_F(RefreshInProcess, WorkspacesSharingATagEachShowTheirOwnWindows) {
  const Window a = window(), b = window(), c = window();
  Ops::windows(x, [&](WindowStackSet) {
    return WindowStackSet{screen("1", 0, Kestil::StackSet::Stack<Window>{a, {}, {}}),
                          {screen("", 1, Kestil::StackSet::Stack<Window>{b, {}, {}}),
                           screen("", 2, Kestil::StackSet::Stack<Window>{c, {}, {}})},
                          {},
                          {}};
  });
  EXPECT_TRUE(conn.waitGeometry(a, 0, 0, 1022, 766, 1));
  EXPECT_TRUE(conn.waitGeometry(b, 1024, 0, 1022, 766, 1));
  EXPECT_TRUE(conn.waitGeometry(c, 2048, 0, 1022, 766, 1));
  for (Window w : {a, b, c}) {
    EXPECT_TRUE(conn.viewable(w));
    EXPECT_EQ(conn.wmState(w), 1);
  }
  EXPECT_EQ(*state.mappedWindows, (std::set<Window>{a, b, c}));
}

TEST_F(RefreshInProcess, RevealAndHideKeepTheirBooks) {
  const Window a = window(), stranger = window();
  Ops::windows(x, [&](WindowStackSet s) { return Kestil::StackSet::insertUp(a, s); });
  ASSERT_TRUE(conn.waitViewable(a));
  EXPECT_EQ(*state.mappedWindows, std::set<Window>{a});

  Ops::hide(x, a);
  Ops::hide(x, a);
  EXPECT_EQ(unmapEvents(a), 1) << "the second hide does nothing";
  EXPECT_EQ(*state.pendingUnmaps, (std::map<Window, std::int64_t>{{a, 1}}));
  EXPECT_EQ(conn.wmState(a), 3);

  Ops::reveal(x, stranger);  // not in the set: shown, not recorded
  EXPECT_TRUE(conn.waitViewable(stranger));
  EXPECT_EQ(conn.wmState(stranger), 1);
  EXPECT_EQ(*state.mappedWindows, std::set<Window>{});
  Ops::hide(x, stranger);
  EXPECT_EQ(unmapEvents(stranger), 0);
  EXPECT_TRUE(conn.viewable(stranger));

  // Leaving the set drops the count: its unmap event will find no window.
  Ops::windows(x, [&](WindowStackSet s) { return Kestil::StackSet::delete_(a, s); });
  EXPECT_EQ(conn.wmState(a), 0);
  EXPECT_TRUE(state.pendingUnmaps->empty());
}

TEST_F(RefreshInProcess, GrabsAndColours) {
  state.numLockMask = Mod2Mask;
  const auto grabs = Ops::mkGrabs(x, {{Mod4Mask, XK_Return}, {0, NoSymbol}, {Mod1Mask, XK_Return}});
  const std::uint8_t ret = XKeysymToKeycode(conn.get(), XK_Return);
  ASSERT_NE(ret, 0);
  const KeyMask m4 = Mod4Mask, m1 = Mod1Mask, nl = Mod2Mask, lk = LockMask;
  EXPECT_EQ(grabs, (std::vector<std::pair<KeyMask, std::uint8_t>>{{m4, ret}, {m4 | nl, ret}, {m4 | lk, ret},
                                                                  {m4 | nl | lk, ret}, {m1, ret}, {m1 | nl, ret},
                                                                  {m1 | lk, ret}, {m1 | nl | lk, ret}}));
  const auto red = Ops::initColor(conn.get(), "red");
  ASSERT_TRUE(red.has_value());
  EXPECT_EQ(*red & 0xff000000u, 0xff000000u);
  EXPECT_EQ(*red & 0xffffffu, 0xff0000u);
  EXPECT_EQ(Ops::initColor(conn.get(), "no such colour"), std::nullopt);
}

// ---- restart ----

class RefreshOnTwoHeads : public Refresh {
 protected:
  RefreshOnTwoHeads() : Refresh({.width = 1600, .height = 600, .heads = {{0, 0, 800, 600}, {800, 0, 800, 600}}}) {}
};

// Where the user put a floating window, by dragging it onto the other head
// or by resizing it on its own, is where a restart shows it again, on the
// workspace of the head it was on.
TEST_F(RefreshOnTwoHeads, ARestartKeepsWhereTheUserMovedOrResizedAFloatingWindow) {
  TempDir bin;
  startRestartable(bin);
  auto moved = client(), resized = client();
  const auto info = [&](const std::unique_ptr<Client>& c) { return conn.info(c->window()).value_or(WindowInfo{}); };
  ASSERT_TRUE(waitUntil([&] { return info(moved).width < 400 && info(resized).width < 400; }))
      << info(moved) << " " << info(resized);
  const auto tagOf = [&](const Ops::StateFile& s, const std::unique_ptr<Client>& c) {
    return Kestil::StackSet::findTag(c->window(), s.sfWins).value_or("none");
  };

  // Grabbed in its middle, dropped 600 to the right and 50 down: its corner
  // on the other head.
  const WindowInfo from = info(moved);
  const int x = from.x + from.width / 2, y = from.y + from.height / 2;
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "keydown", "super", "mousedown", "1"});
  ASSERT_TRUE(waitUntil([&] { return conn.pointerGrabbed(); })) << "no drag";
  xdotool({"mousemove", std::to_string(x + 600), std::to_string(y + 50)});
  ASSERT_TRUE(conn.waitInfo(moved->window(), [&](const WindowInfo& i) { return i.x == from.x + 600; }))
      << info(moved);
  xdotool({"mouseup", "1", "keyup", "super"});
  // Its corner to a point inside the first head.
  xdotool({"mousemove", std::to_string(info(resized).x + 10), "20", "keydown", "super", "mousedown", "3"});
  ASSERT_TRUE(waitUntil([&] { return conn.pointerGrabbed(); })) << "no drag";
  xdotool({"mousemove", "250", "330"});
  ASSERT_TRUE(conn.waitInfo(resized->window(), [&](const WindowInfo& i) { return i.height < 500; }))
      << info(resized);
  xdotool({"mouseup", "3", "keyup", "super"});

  const Ops::StateFile before = state();
  ASSERT_EQ(before.sfWins.floating.size(), 2u);
  ASSERT_EQ(tagOf(before, moved), before.sfWins.visible.at(0).workspace.tag) << "dropped on the second head " << info(moved);
  ASSERT_EQ(tagOf(before, resized), before.sfWins.current.workspace.tag);
  const WindowInfo movedAt = info(moved), resizedAt = info(resized);

  sendRestartRequest(conn);
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(bin.path() + "/state"); })) << wm->stderrText();
  ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_KESTIL_TEST_REFRESHES", [](auto& v) { return v && v->at(0) <= 2; }))
      << "the new image did not take over";
  const Ops::StateFile after = state();
  EXPECT_EQ(after.sfWins.floating, before.sfWins.floating);
  EXPECT_EQ(tagOf(after, moved), tagOf(before, moved));
  EXPECT_EQ(tagOf(after, resized), tagOf(before, resized));
  EXPECT_TRUE(conn.waitInfo(moved->window(), [&](const WindowInfo& i) { return i == movedAt; }))
      << info(moved) << " not " << movedAt;
  EXPECT_TRUE(conn.waitInfo(resized->window(), [&](const WindowInfo& i) { return i == resizedAt; }))
      << info(resized) << " not " << resizedAt;
}

TEST_F(Refresh, RestartHandsTheStateToTheProgramOnPath) {
  TempDir bin;
  // The stand-in keeps what it was given, then becomes the manager again.
  startRestartable(bin,
                   "echo \"$#\" > \"$OUT/args\"\n"
                   "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done > \"$OUT/fds\"\n" +
                       keepTheStateFile);
  auto a = client();
  auto f = client({"--fixed", "--geometry", "200x100+10+10"});
  send(View, 1);
  auto b = client();
  send(Mark, 42);
  send(SendGrow);
  const Ops::StateFile before = state();
  ASSERT_EQ(before.sfWins.current.workspace.tag, "2");

  sendRestartRequest(conn);
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(bin.path() + "/state"); })) << wm->stderrText();
  EXPECT_EQ(readFile(bin.path() + "/args"), "0\n") << "no arguments but the name";
  for (std::istringstream fds(readFile(bin.path() + "/fds")); fds;) {
    std::string fd, target;
    fds >> fd >> target;
    if (fd.empty() || (target.rfind("socket:", 0) != 0 && target.find("kestil.state") == std::string::npos))
      continue;
    ADD_FAILURE() << "descriptor " << fd << " -> " << target << " leaked into the new image";
  }
  ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_KESTIL_TEST_REFRESHES", [](auto& v) { return v && v->at(0) <= 2; }))
      << "the new image did not take over";

  // Exactly one whole reading, with the layouts as they answered the release.
  const auto written = Ops::parseStateFile(readFile(bin.path() + "/state"));
  ASSERT_TRUE(written.has_value()) << readFile(bin.path() + "/state");
  Ops::StateFile expected = before;
  expected.sfWins.current.workspace.layout = "Columns 1 0 1";
  for (auto& h : expected.sfWins.hidden) h.layout = "Columns 0 0 1";
  EXPECT_EQ(*written, expected);
  EXPECT_EQ(written->sfExt, (std::vector<std::pair<std::string, std::string>>{{"Mark", "Mark 42"}}));

  // The new process restores it and deletes the file.
  const Ops::StateFile after = state();
  EXPECT_EQ(after, expected);
  EXPECT_EQ(rootText("_KESTIL_TEST_EXT"), "Mark=text:Mark 42\n");
  EXPECT_FALSE(std::filesystem::exists(wm->dataDir() + "/kestil.state"));
  EXPECT_TRUE(conn.waitWMState(b->window(), 1));
  EXPECT_TRUE(conn.viewable(b->window()));
  for (Window w : {a->window(), f->window()}) {
    EXPECT_EQ(conn.wmState(w), 3) << "hidden windows stay iconic";
    EXPECT_FALSE(conn.viewable(w));
  }
  send(View, 0);
  EXPECT_TRUE(conn.waitViewable(a->window()));
  EXPECT_TRUE(conn.waitGeometry(f->window(), 10, 10, 198, 98, 1));
}

// A client may delete or rewrite the WM_STATE of its hidden window, while
// a restart's scan adopts an unmapped window only by an Iconic one: the
// next refresh writes it back, and a restart before any refresh does.
TEST_F(Refresh, AHiddenWindowWhoseStateItsClientTookIsStillManagedAfterARestart) {
  struct Case {
    const char* what;
    std::string change;
    std::optional<long> changed;
    bool refreshFirst;
  };
  for (const Case& c : {Case{"deleted, then a refresh", "delprop WM_STATE", std::nullopt, true},
                        Case{"deleted, the restart at once", "delprop WM_STATE", std::nullopt, false},
                        Case{"made normal, the restart at once", "prop WM_STATE=WM_STATE:1,0", 1, false}}) {
    SCOPED_TRACE(c.what);
    TempDir bin;
    startRestartable(bin);
    auto hidden = client();
    send(View, 1);
    ASSERT_TRUE(conn.waitWMState(hidden->window(), 3));
    ASSERT_TRUE(conn.waitViewable(hidden->window(), false));
    ASSERT_TRUE(hidden->command(c.change));
    ASSERT_TRUE(conn.waitWMState(hidden->window(), c.changed));
    sync();  // the manager has heard of it
    if (c.refreshFirst) {
      send(View, 1);
      EXPECT_TRUE(conn.waitWMState(hidden->window(), 3)) << "written back by the refresh";
    }
    sendRestartRequest(conn);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(bin.path() + "/state"); })) << wm->stderrText();
    ASSERT_TRUE(
        conn.waitLongProperty(conn.root(), "_KESTIL_TEST_REFRESHES", [](auto& v) { return v && v->at(0) <= 2; }))
        << "the new image did not take over";
    const auto now = managed();
    EXPECT_EQ(std::count(now.begin(), now.end(), hidden->window()), 1) << "left out by the restart";
    EXPECT_EQ(conn.wmState(hidden->window()), 3);
    send(View, 0);
    EXPECT_TRUE(conn.waitViewable(hidden->window())) << wm->stderrText();
  }
}

TEST_F(Refresh, AFailedExecIsOneLineAndTheManagerGoesOn) {
  TempDir empty;
  start({.env = {{"PATH", empty.path()}}});
  auto a = client();
  const std::size_t before = wm->stderrText().size();
  sendRestartRequest(conn);
  ASSERT_TRUE(waitUntil([&] { return wm->stderrText().size() > before; }));
  sync();
  const std::string err = wm->stderrText().substr(before);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("kestil"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(wm->dataDir() + "/kestil.state")) << "the state file stays";
  auto b = client();
  EXPECT_TRUE(conn.waitGeometry(b->window(), 0, 0, 510, 766, 1)) << "still managing";
  EXPECT_TRUE(wm->running());
}

}  // namespace

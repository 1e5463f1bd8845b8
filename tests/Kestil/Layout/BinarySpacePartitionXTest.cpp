// The split-tree layout in the real manager: the test manager's "bsp"
// setup on a private Xvfb, driven by our test client, xdotool and xprop.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Kestil/Operations.hpp"
#include "support/ManagerTest.hpp"
#include "support/Commands.hpp"
#include "support/Files.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

using namespace Kestil::Test;
namespace Ops = Kestil::Operations;

class Bsp : public CommandedManager {
 protected:
  Bsp() : CommandedManager("bsp") {}

  std::string layout() { return text("_KESTIL_TEST_LAYOUT"); }
  std::string stack() { return text("_KESTIL_TEST_STACK"); }
  long refreshes() {
    sync();
    return CommandedManager::refreshes();
  }

  std::unique_ptr<Client> client(std::vector<std::string> args = {}) {
    auto c = CommandedManager::client(std::move(args));
    sync();
    return c;
  }

  // Outer rectangle: the client's position and its size with border 2.
  bool outer(const Client& c, int x, int y, int w, int h) {
    return conn.waitGeometry(c.window(), x, y, w - 4, h - 4, 2);
  }

  void key(const std::string& keys) {
    ASSERT_EQ(runCommand({"xdotool", "key", keys}, xvfb.display()).status, 0);
    sync();
  }

  // Our viewable border pieces: plain children of the root that no client
  // owns, typed as desktop windows.
  std::vector<WindowInfo> borders() {
    sync();
    std::vector<WindowInfo> out;
    for (Window w : conn.rootChildren()) {
      auto info = conn.info(w);
      if (!info || info->mapState != 2 || info->overrideRedirect) continue;
      auto type = conn.longProperty(w, "_NET_WM_WINDOW_TYPE");
      if (!type || conn.atomNames(*type) != std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DESKTOP"}) continue;
      out.push_back(*info);
    }
    return out;
  }
  std::size_t rootChildren() {
    sync();
    return conn.rootChildren().size();
  }
};

std::vector<WindowInfo> pieces(int x, int y, int w, int h) {
  // top, left, bottom, right, thickness 2, viewable, border 0
  return {{x, y, w, 2, 0, 2, false}, {x, y, 2, h, 0, 2, false}, {x, y + h - 2, w, 2, 0, 2, false},
          {x + w - 2, y, 2, h, 0, 2, false}};
}

bool sameSet(std::vector<WindowInfo> a, std::vector<WindowInfo> b) {
  auto key = [](const WindowInfo& i) { return std::tuple(i.x, i.y, i.width, i.height); };
  auto less = [&](const WindowInfo& p, const WindowInfo& q) { return key(p) < key(q); };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  return a == b;
}

TEST_F(Bsp, TwoWindowsSplitTheScreenAndTheResizeKeysMoveTheLine) {
  start();
  auto older = client();
  auto newer = client();
  EXPECT_TRUE(outer(*newer, 0, 0, 512, 768));
  EXPECT_TRUE(outer(*older, 512, 0, 512, 768));
  const std::string twoLeaves =
      "getTree = Just (Node {value = Split {axis = Vertical, ratio = 1 % 2}, left = Leaf 0, right = Leaf 0})}";
  EXPECT_NE(layout().find(twoLeaves), std::string::npos) << layout();
  key("ctrl+super+l");
  EXPECT_TRUE(outer(*newer, 0, 0, 563, 768));
  EXPECT_TRUE(outer(*older, 563, 0, 461, 768));
  for (int i = 0; i < 8; ++i) key("ctrl+super+l");
  EXPECT_TRUE(outer(*newer, 0, 0, 921, 768));
  EXPECT_TRUE(outer(*older, 921, 0, 103, 768));
  EXPECT_NE(layout().find("ratio = 9 % 10"), std::string::npos) << layout();
  key("ctrl+super+h");
  EXPECT_TRUE(outer(*newer, 0, 0, 870, 768));
  // Up and down have no horizontal split to move: nothing changes.
  key("ctrl+super+k");
  key("ctrl+super+j");
  EXPECT_TRUE(outer(*older, 870, 0, 154, 768));
}

TEST_F(Bsp, RestructuringMessagesRearrangeTheWindows) {
  start();
  auto a = client();
  auto b = client();
  auto c = client();
  // c on top of b in the left half, a on the right; c focused.
  EXPECT_TRUE(outer(*c, 0, 0, 512, 384));
  EXPECT_TRUE(outer(*b, 0, 384, 512, 384));
  EXPECT_TRUE(outer(*a, 512, 0, 512, 768));

  send(Swap);
  EXPECT_TRUE(outer(*c, 0, 384, 512, 384));
  EXPECT_TRUE(outer(*b, 0, 0, 512, 384));
  EXPECT_EQ(stack(), std::to_string(b->window()) + " *" + std::to_string(c->window()) + " " +
                         std::to_string(a->window()) + " ");

  send(Rotate);
  EXPECT_TRUE(outer(*b, 0, 0, 256, 768));
  EXPECT_TRUE(outer(*c, 256, 0, 256, 768));

  // The focused node one level up: its rectangle is outlined.
  EXPECT_TRUE(borders().empty());
  send(FocusParent);
  EXPECT_TRUE(sameSet(borders(), pieces(0, 0, 512, 768)));
  // Selected as well: a second outline of the same node.
  send(Select);
  auto both = pieces(0, 0, 512, 768);
  for (auto& p : pieces(0, 0, 512, 768)) both.push_back(p);
  EXPECT_TRUE(sameSet(borders(), both));
  send(Select);
  EXPECT_TRUE(sameSet(borders(), pieces(0, 0, 512, 768)));

  send(BalanceRatios);
  EXPECT_TRUE(outer(*a, 512, 0, 512, 768)) << "left and right keep their halves";
  EXPECT_TRUE(borders().empty()) << "restructuring clears the focused reference";

  send(Focus, {static_cast<long>(a->window())});
  send(RotateRight);
  // V (V b c) a becomes V b (V c a): b gets the left half.
  EXPECT_TRUE(outer(*b, 0, 0, 512, 768));
  EXPECT_TRUE(outer(*c, 512, 0, 256, 768));
  EXPECT_TRUE(outer(*a, 768, 0, 256, 768));

  // Nowhere to shift to: the tree stays. The windows stand where they
  // stood, so only the sync shows the shift was handled.
  send(ShiftForward);
  sync();
  EXPECT_TRUE(outer(*a, 768, 0, 256, 768));
  EXPECT_NE(layout().find("getTree = Just (Node"), std::string::npos) << layout();
  EXPECT_EQ(wm->stderrText(), "");
}

TEST_F(Bsp, SetGeometryScalesTheSplitOnThePointersSide) {
  start();
  auto older = client();
  auto newer = client();
  ASSERT_TRUE(outer(*newer, 0, 0, 512, 768));
  ASSERT_EQ(runCommand({"xdotool", "mousemove", "400", "300"}, xvfb.display()).status, 0);
  const long before = refreshes();
  send(SetGeometry, {0, 0, 640, 768});
  EXPECT_TRUE(outer(*newer, 0, 0, 640, 768));
  EXPECT_TRUE(outer(*older, 640, 0, 384, 768));
  EXPECT_EQ(refreshes(), before + 1);
  // The same size again: an answer, nothing moves.
  send(SetGeometry, {50, 50, 640, 768});
  EXPECT_EQ(refreshes(), before + 2);
  EXPECT_TRUE(outer(*newer, 0, 0, 640, 768));

  // A floating focus: no answer, no refresh.
  auto fixed = client({"--fixed", "--geometry", "100x100+10+10"});
  const long floating = refreshes();
  send(SetGeometry, {0, 0, 300, 300});
  EXPECT_EQ(refreshes(), floating);
  EXPECT_TRUE(outer(*older, 640, 0, 384, 768));
}

TEST_F(Bsp, MinimisedWindowsKeepTheirLeavesButNotThePlaceOfTheFocus) {
  start();
  auto a = client();
  auto b = client();
  auto c = client();
  // b hidden: it still has its leaf.
  ASSERT_EQ(runCommand({"xprop", "-id", std::to_string(b->window()), "-f", "_NET_WM_STATE", "32a", "-set",
                        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"},
                       xvfb.display())
                .status,
            0);
  send(Focus, {static_cast<long>(a->window())});
  // Screen order c, b, a: a's own leaf is the third, but b before it does
  // not count, so the focused reference names the second leaf.
  EXPECT_NE(layout().find("getFocusedNode = NodeRef {refLeaf = 1, refPath = [L,R]"), std::string::npos) << layout();
  EXPECT_TRUE(outer(*b, 0, 384, 512, 384));

  // Shown again: read anew after its state changed, it counts once more.
  ASSERT_EQ(runCommand({"xprop", "-id", std::to_string(b->window()), "-remove", "_NET_WM_STATE"}, xvfb.display())
                .status,
            0);
  send(Focus, {static_cast<long>(c->window())});
  send(Focus, {static_cast<long>(a->window())});
  EXPECT_NE(layout().find("getFocusedNode = NodeRef {refLeaf = 2, refPath = [R]"), std::string::npos) << layout();
  ASSERT_EQ(runCommand({"xprop", "-id", std::to_string(b->window()), "-f", "_NET_WM_STATE", "32a", "-set",
                        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"},
                       xvfb.display())
                .status,
            0);

  // A resize reorders the stack: the minimised window goes behind.
  send(Focus, {static_cast<long>(c->window())});
  key("ctrl+super+l");
  EXPECT_EQ(stack(), "*" + std::to_string(c->window()) + " " + std::to_string(a->window()) + " " +
                         std::to_string(b->window()) + " ");

}

// A window's minimised state is read once and kept until the server says
// it may have changed: every row changes the state of b, the window before
// the focus, in another way, and the next refresh must count b anew.
TEST_F(Bsp, AMinimisedStateIsReadAnewOnceItMayHaveChanged) {
  TempDir bin;
  // At a restart, the commands the test left run before the manager starts.
  startRestartable(bin, "if [ -f \"$OUT/on-restart\" ]; then sh \"$OUT/on-restart\"; rm \"$OUT/on-restart\"; fi\n");

  Display* d = conn.get();
  xcb_connection_t* c = XGetXCBConnection(d);
  const auto state = static_cast<xcb_atom_t>(XInternAtom(d, "_NET_WM_STATE", False));
  const auto hidden = static_cast<xcb_atom_t>(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
  const auto above = static_cast<xcb_atom_t>(XInternAtom(d, "_NET_WM_STATE_ABOVE", False));
  // A window of the test's own connection, under the id given: an id the
  // server has freed may come back for another window.
  auto create = [&](xcb_window_t id, bool minimised) {
    const std::uint32_t white = WhitePixel(d, DefaultScreen(d));
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, static_cast<xcb_window_t>(conn.root()), 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &white);
    if (minimised) xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, 1, &hidden);
    xcb_map_window(c, id);
    xcb_flush(c);
    EXPECT_TRUE(conn.waitWMState(id, 1)) << wm->stderrText();
  };

  auto a = client();
  const auto b = xcb_generate_id(c);
  create(b, false);
  sync();
  auto cc = client();
  const std::string id = std::to_string(b);
  const std::vector<std::string> set{"xprop", "-id", id, "-f", "_NET_WM_STATE", "32a", "-set", "_NET_WM_STATE"};
  auto xprop = [&](std::vector<std::string> args) {
    ASSERT_EQ(runCommand(args, xvfb.display()).status, 0);
  };
  auto setState = [&](const std::string& atoms) {
    auto args = set;
    args.push_back(atoms);
    xprop(args);
  };
  auto refresh = [&] { send(Focus, {static_cast<long>(a->window())}); };
  auto recreate = [&](bool minimised) {
    xcb_destroy_window(c, b);
    xcb_flush(c);
    ASSERT_TRUE(conn.waitGone(b));
    sync();
    create(b, minimised);
    sync();
    refresh();
  };
  auto restartWith = [&](const std::string& command) {
    writeFile(bin.path() + "/on-restart", command + "\n");
    XDeleteProperty(d, conn.root(), XInternAtom(d, "_KESTIL_TEST_REFRESHES", False));
    XSync(d, False);
    sendRestartRequest(conn);
    ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_KESTIL_TEST_REFRESHES", [](auto& v) { return v.has_value(); }))
        << wm->stderrText();
    ASSERT_FALSE(std::filesystem::exists(bin.path() + "/on-restart"));
  };
  const std::string hide = "xprop -id " + id + " -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_HIDDEN";

  struct Case {
    std::string what;
    std::function<void()> change;
    bool minimised;
  };
  const std::vector<Case> cases{
      {"xprop sets the state", [&] { setState("_NET_WM_STATE_HIDDEN"); refresh(); }, true},
      {"xprop removes the property", [&] { xprop({"xprop", "-id", id, "-remove", "_NET_WM_STATE"}); refresh(); },
       false},
      {"among other states, by the window's own client",
       [&] {
         const xcb_atom_t atoms[] = {above, hidden};
         xcb_change_property(c, XCB_PROP_MODE_REPLACE, b, state, XCB_ATOM_ATOM, 32, 2, atoms);
         xcb_flush(c);
         refresh();
       },
       true},
      {"other states only", [&] { setState("_NET_WM_STATE_ABOVE"); refresh(); }, false},
      {"set while the event hook takes the notification",
       [&] {
         send(TakePropertyEvents, {1});
         sync();
         setState("_NET_WM_STATE_HIDDEN");
         refresh();
       },
       true},
      {"removed while the event hook takes the notification",
       [&] {
         xprop({"xprop", "-id", id, "-remove", "_NET_WM_STATE"});
         refresh();
         send(TakePropertyEvents, {0});
       },
       false},
      {"the id comes back for a minimised window", [&] { recreate(true); }, true},
      {"the id comes back for a window shown", [&] { recreate(false); }, false},
      {"set while the manager restarts", [&] { restartWith(hide); }, true},
      {"removed while the manager restarts",
       [&] { restartWith("xprop -id " + id + " -remove _NET_WM_STATE"); }, false},
  };

  // Screen order c, b, a: a's own leaf is the third.
  refresh();
  ASSERT_NE(layout().find("getFocusedNode = NodeRef {refLeaf = 2,"), std::string::npos) << layout();
  for (const auto& k : cases) {
    k.change();
    const std::string expected = k.minimised ? "refLeaf = 1," : "refLeaf = 2,";
    EXPECT_NE(layout().find("getFocusedNode = NodeRef {" + expected), std::string::npos) << k.what << "\n"
                                                                                         << layout();
    EXPECT_EQ(stack(), std::to_string(cc->window()) + " " + id + " *" + std::to_string(a->window()) + " ")
        << k.what;
  }
  EXPECT_EQ(wm->stderrText(), "");
}

TEST_F(Bsp, BorderWindowsNeverOutliveTheirNode) {
  TempDir bin;
  startRestartable(bin);
  const std::size_t baseline = rootChildren();

  // The last window closes: its selection border goes with it.
  {
    auto a = client();
    auto b = client();
    send(Select);
    EXPECT_EQ(borders().size(), 4u);
    ASSERT_TRUE(a->command("destroy"));
    ASSERT_TRUE(conn.waitGone(a->window()));
    EXPECT_TRUE(borders().empty()) << "a changed window count clears the selection";
    send(Select);
    EXPECT_EQ(borders().size(), 4u);
    ASSERT_TRUE(b->command("destroy"));
    ASSERT_TRUE(conn.waitGone(b->window()));
    EXPECT_EQ(rootChildren(), baseline);
  }

  // A switch to an empty workspace, and back.
  auto a = client();
  auto b = client();
  send(FocusParent);
  send(Select);
  EXPECT_EQ(borders().size(), 8u);
  send(View, {1});
  EXPECT_EQ(rootChildren(), baseline + 2);
  send(View, {0});
  EXPECT_EQ(borders().size(), 8u);

  // A restart: the layout comes back as it was, borders drawn anew.
  const std::string before = layout();
  const std::size_t children = rootChildren();
  sendRestartRequest(conn);
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(bin.path() + "/state"); })) << wm->stderrText();
  ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_KESTIL_TEST_REFRESHES", [](auto& v) { return v && v->at(0) <= 2; }));
  const std::string saved = readFile(bin.path() + "/state");
  for (std::size_t p = 0; (p = saved.find("refWins = [", p)) != std::string::npos; ++p)
    EXPECT_EQ(saved[p + 11], ']') << "no border id is saved: " << saved;
  EXPECT_EQ(rootChildren(), children);
  EXPECT_EQ(borders().size(), 8u);
  // Equal up to the border ids.
  auto withoutIds = [](std::string s) {
    for (std::size_t p; (p = s.find("refWins = [")) != std::string::npos;) {
      const std::size_t end = s.find(']', p);
      s.replace(p, end - p + 1, "refWins");
    }
    return s;
  };
  EXPECT_EQ(withoutIds(layout()), withoutIds(before));
  EXPECT_EQ(wm->stderrText(), "") << "no request for a destroyed border";
}

TEST_F(Bsp, BadLayoutTextsFallBackAndLoseNoWindow) {
  start();
  auto a = client();
  auto b = client();
  key("ctrl+super+l");
  sync();
  const std::string state = text("_KESTIL_TEST_STATE_FILE");
  const std::string good = "ratio = 11 % 20";
  ASSERT_NE(state.find(good), std::string::npos) << state;
  auto home = wm->sharedHome();
  wm->stop();

  struct Case { std::string from, to; };
  for (const auto& c : std::vector<Case>{{good, "ratio = 1 % 0"},
                                         {good, "ratio = 11 % 20,"},
                                         {"getTree = Just (", "getTree = Just "},
                                         {"refPath = [L]", "refPath = [L,X]"},
                                         {good, "ratio = " + std::string(3000, '(') + "1" + std::string(3000, ')') +
                                                    " % 2"}}) {
    std::string bad = state;
    bad.replace(bad.find(c.from), c.from.size(), c.to);
    writeFile(home->path() + "/data/kestil.state", bad);
    start({}, home);
    EXPECT_TRUE(outer(*b, 0, 0, 512, 768)) << c.to;
    EXPECT_TRUE(outer(*a, 512, 0, 512, 768)) << c.to;
    EXPECT_TRUE(wm->running());
    wm->stop();
  }
  // And the text as it was: the layout comes back.
  writeFile(home->path() + "/data/kestil.state", state);
  start({}, home);
  EXPECT_TRUE(outer(*b, 0, 0, 563, 768));
  EXPECT_TRUE(outer(*a, 563, 0, 461, 768));
}

}  // namespace

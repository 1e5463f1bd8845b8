// Scratchpad toggles and directional navigation through the manager on a
// two-head Xvfb, driven by keys from xdotool (the test manager's "scratch" setup).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "support/ManagerTest.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

namespace {

using namespace Kestil::Test;

// Per workspace its windows in screen order, and its focus.
struct WorkspaceView {
  std::vector<Window> windows;
  Window focus = 0;
  bool operator==(const WorkspaceView&) const = default;
};

struct StateView {
  std::string current;
  std::map<std::string, WorkspaceView> ws;
  int nspCount = 0;  // workspaces tagged NSP
  const WorkspaceView& at(const std::string& tag) const {
    static const WorkspaceView none;
    auto it = ws.find(tag);
    return it == ws.end() ? none : it->second;
  }
};

StateView parse(const std::string& text) {
  StateView v;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = word.substr(0, eq), rest = word.substr(eq + 1);
    if (key == "current") {
      v.current = rest;
      continue;
    }
    if (key == "NSP") ++v.nspCount;
    WorkspaceView w;
    std::istringstream ids(rest);
    std::string id;
    while (std::getline(ids, id, ',')) {
      const bool focused = !id.empty() && id.back() == '*';
      const Window win = std::stoull(id, nullptr, 16);
      w.windows.push_back(win);
      if (focused) w.focus = win;
    }
    v.ws.emplace(key, w);
  }
  return v;
}

class ScratchNav : public ManagerTest {
 protected:
  ScratchNav() : ManagerTest(XvfbOptions{0, 0, {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}}) {}

  void start() {
    RunnerOptions o;
    o.env = {{"KESTIL_TEST_CLIENT", programPath("kestil-test-client")}};
    startReady("scratch", o);
  }

  StateView state() { return parse(conn.stringProperty(conn.root(), "_KESTIL_TEST_STACKS").value_or("")); }
  bool waitState(const std::function<bool(const StateView&)>& pred) {
    return waitUntil([&] { return pred(state()); });
  }
  long refreshes() {
    auto v = conn.longProperty(conn.root(), "_KESTIL_TEST_REFRESHES");
    return v ? v->at(0) : -1;
  }
  void key(const std::string& keys) { xdotool({"key", keys}); }
  std::string dump() { return conn.stringProperty(conn.root(), "_KESTIL_TEST_STACKS").value_or("") + "\n" + wm->stderrText(); }
};

using Ws = std::vector<Window>;

TEST_F(ScratchNav, TogglesParkBringAndStartWithTheExclusiveGroup) {
  start();
  auto b = client({"--class", "ScratchB", "--title", "b"});
  const Window B = b->window();
  ASSERT_TRUE(waitState([&](auto& s) { return s.at("1").windows == Ws{B}; })) << dump();

  // No "a" window anywhere: it is started, and b is parked at once.
  key("super+a");
  Window A = 0;
  ASSERT_TRUE(waitState([&](auto& s) {
    const auto& here = s.at("1").windows;
    if (here.size() != 1 || here[0] == B || s.at("NSP").windows != Ws{B}) return false;
    A = here[0];
    return true;
  })) << dump();
  EXPECT_TRUE(conn.waitGeometry(A, 480, 270, 958, 538)) << "the scratchpad's placement";

  // On the current workspace: parked, "NSP" not made twice; b untouched.
  key("super+a");
  ASSERT_TRUE(waitState([&](auto& s) { return s.at("1").windows.empty() && s.at("NSP").windows.size() == 2; }))
      << dump();
  EXPECT_EQ(state().nspCount, 1);

  // b comes in; a is not here, so nothing else moves.
  key("super+b");
  ASSERT_TRUE(waitState([&](auto& s) { return s.at("1").windows == Ws{B} && s.at("NSP").windows == Ws{A}; }))
      << dump();

  // b carries the exemption tag: a comes in, focused, and b stays.
  ASSERT_EQ(runCommand({"xprop", "-id", std::to_string(B), "-f", "_KESTIL_TAGS", "8s", "-set", "_KESTIL_TAGS",
                        "x _NSP_NOEXCLUSIVE"}, xvfb.display()).status, 0);
  key("super+a");
  ASSERT_TRUE(waitState([&](auto& s) {
    return s.at("1").windows.size() == 2 && s.at("1").focus == A && s.at("NSP").windows.empty();
  })) << dump();

  // Moved by the mouse, then reset: the placement is back, b (exempt) stays,
  // and a's tags are written without the exemption.
  ASSERT_EQ(runCommand({"xdotool", "mousemove", "700", "400", "keydown", "super", "mousedown", "1"}, xvfb.display())
                .status, 0);
  ASSERT_TRUE(waitUntil([&] { return conn.pointerGrabbed(); })) << "the drag has begun";
  ASSERT_EQ(runCommand({"xdotool", "mousemove", "900", "500"}, xvfb.display()).status, 0);
  ASSERT_TRUE(conn.waitInfo(A, [](const WindowInfo& i) { return i.x == 680; })) << dump();
  ASSERT_EQ(runCommand({"xdotool", "mouseup", "1", "keyup", "super"}, xvfb.display()).status, 0);
  ASSERT_TRUE(waitUntil([&] { return !conn.pointerGrabbed(); }));
  key("super+r");
  EXPECT_TRUE(conn.waitGeometry(A, 480, 270, 958, 538)) << dump();
  EXPECT_TRUE(conn.waitStringProperty(A, "_KESTIL_TAGS", [](auto& v) { return v == std::string(); }));
  EXPECT_EQ(state().at("1").windows.size(), 2u);
  EXPECT_EQ(conn.stringProperty(B, "_KESTIL_TAGS"), "x _NSP_NOEXCLUSIVE");

  // The exemption gone from b: bringing b in after parking it parks a.
  ASSERT_EQ(runCommand({"xprop", "-id", std::to_string(B), "-remove", "_KESTIL_TAGS"}, xvfb.display()).status, 0);
  ASSERT_TRUE(conn.waitStringProperty(B, "_KESTIL_TAGS", [](auto& v) { return !v; }));
  key("super+b");  // b is here: parked
  ASSERT_TRUE(waitState([&](auto& s) { return s.at("1").windows == Ws{A}; })) << dump();
  key("super+b");  // brought back: a goes
  ASSERT_TRUE(waitState([&](auto& s) { return s.at("1").windows == Ws{B} && s.at("NSP").windows == Ws{A}; }))
      << dump();
  EXPECT_EQ(state().nspCount, 1);
  EXPECT_TRUE(wm->running());
}

TEST_F(ScratchNav, WindowGoAndSwapAcrossHeads) {
  start();
  auto a = client();
  key("super+2");  // "2" comes to the left head, "1" with a goes right
  ASSERT_TRUE(waitState([](auto& s) { return s.current == "2"; })) << dump();
  auto b = client();
  const Window A = a->window(), B = b->window();
  ASSERT_TRUE(conn.waitGeometry(B, 0, 0, 1918, 1078)) << dump();
  ASSERT_TRUE(conn.waitGeometry(A, 1920, 0, 1278, 1022)) << dump();

  // Right from the left head's window: the right head's window and screen.
  key("super+l");
  ASSERT_TRUE(waitState([&](auto& s) { return s.current == "1"; })) << dump();
  EXPECT_TRUE(conn.waitFocus(A));

  // Swap left: the windows exchange workspaces; a keeps the focus, on the left.
  key("super+shift+h");
  ASSERT_TRUE(waitState([&](auto& s) {
    return s.current == "2" && s.at("2").windows == Ws{A} && s.at("1").windows == Ws{B};
  })) << dump();
  EXPECT_TRUE(conn.waitFocus(A));
  EXPECT_TRUE(conn.waitGeometry(A, 0, 0, 1918, 1078));
  EXPECT_TRUE(conn.waitGeometry(B, 1920, 0, 1278, 1022));

  // An empty workspace: swap does nothing, not even a refresh; go moves to
  // the screen on the right.
  key("super+3");
  ASSERT_TRUE(waitState([](auto& s) { return s.current == "3"; })) << dump();
  const long before = refreshes();
  key("super+shift+l");
  key("super+l");
  ASSERT_TRUE(waitState([](auto& s) { return s.current == "1"; })) << dump();
  EXPECT_EQ(refreshes(), before + 1) << "windowSwap on an empty workspace refreshed";
  EXPECT_TRUE(conn.waitFocus(B));

  // A window destroyed while nothing is focused on it: navigation goes on.
  b->process().send("destroy");
  ASSERT_TRUE(conn.waitGone(B));
  key("super+h");
  key("super+h");
  EXPECT_TRUE(wm->running());
  EXPECT_TRUE(waitState([](auto& s) { return s.current == "3"; })) << dump();
}

TEST_F(ScratchNav, AFocusedFloatingWindowMovesAmongFloatingOnes) {
  start();
  auto tiled = client();
  auto tr = client({"--class", "Floaty", "--title", "tr"});
  auto tl = client({"--class", "Floaty", "--title", "tl"});
  ASSERT_TRUE(conn.waitGeometry(tl->window(), 0, 0, 958, 538)) << dump();
  ASSERT_TRUE(conn.waitFocus(tl->window()));
  // The tiled window's centre is nearer, but only floating windows count.
  key("super+l");
  EXPECT_TRUE(conn.waitFocus(tr->window())) << dump();
  key("super+h");
  EXPECT_TRUE(conn.waitFocus(tl->window())) << dump();
  // Nothing floats below: the refresh runs, the focus stays.
  const long before = refreshes();
  key("super+j");
  ASSERT_TRUE(waitUntil([&] { return refreshes() == before + 1; })) << dump();
  EXPECT_TRUE(conn.waitFocus(tl->window()));
}

}  // namespace

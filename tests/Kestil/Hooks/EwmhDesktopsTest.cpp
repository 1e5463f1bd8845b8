#include "Kestil/Hooks/EwmhDesktops.hpp"
#include "support/Sets.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace {

using namespace Kestil::Hooks::EwmhDesktops;
using Kestil::Core::Rectangle;
using Kestil::StackSet::Stack;
using Kestil::Test::screens;

// Two screens showing "1" (current) and "2"; "3" hidden; windows placed.
WindowStackSet sample() {
  WindowStackSet s = screens({{0, 0, 1920, 1080}, {1920, -40, 1280, 1024}});
  s.hidden.push_back(WindowWorkspace{"3", s.current.workspace.layout, std::nullopt});
  s.current.workspace.stack = Stack<Window>{10, {12, 11}, {13, 14}};  // screen order 11 12 10 13 14
  s.visible[0].workspace.stack = Stack<Window>{20, {}, {21}};
  s.hidden[0].stack = Stack<Window>{30, {31}, {}};
  return s;
}

const WorkspaceSort identity = [](std::vector<WindowWorkspace> ws) { return ws; };

TEST(EwmhDesktopsTest, PublishedListsFollowTheWindowSet) {
  const WindowStackSet s = sample();
  const auto published = publishedWorkspaces(s, identity);
  EXPECT_EQ(clientList(published), (std::vector<Window>{11, 12, 10, 13, 14, 20, 21, 31, 30}));
  // Bottom to top: hidden, visible, current; each focus last.
  EXPECT_EQ(clientListStacking(s), (std::vector<Window>{31, 30, 21, 20, 11, 12, 13, 14, 10}));
  EXPECT_EQ(windowDesktops(published),
            (std::map<Window, std::int64_t>{{10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {20, 1}, {21, 1},
                                            {30, 2}, {31, 2}}));
  EXPECT_EQ(currentDesktop(published, s), 0);
  EXPECT_EQ(shownTags(s), (std::vector<std::string>{"1", "2"}));
  // The hidden desktop sits at the current screen's origin.
  EXPECT_EQ(desktopViewports(published, s), (std::vector<long>{0, 0, 1920, -40, 0, 0}));
}

TEST(EwmhDesktopsTest, ASortDecidesWhatIsPublished) {
  WindowStackSet s = sample();
  // A window held twice keeps its first place in the lists.
  s.hidden[0].stack = Stack<Window>{30, {}, {10}};
  const WorkspaceSort reversed = [](std::vector<WindowWorkspace> ws) { return std::vector<WindowWorkspace>(ws.rbegin(), ws.rend()); };
  const auto published = publishedWorkspaces(s, reversed);
  EXPECT_EQ(clientList(published), (std::vector<Window>{30, 10, 20, 21, 11, 12, 13, 14}));
  EXPECT_EQ(windowDesktops(published).at(10), 0);
  EXPECT_EQ(currentDesktop(published, s), 2);
  EXPECT_EQ(clientListStacking(s), (std::vector<Window>{30, 21, 20, 11, 12, 13, 14, 10}));

  // Leaving the current desktop out: no number, and its windows are in no
  // list but the stacking one.
  const WorkspaceSort dropCurrent = [](std::vector<WindowWorkspace> ws) {
    ws.erase(ws.begin());
    return ws;
  };
  const auto partial = publishedWorkspaces(s, dropCurrent);
  EXPECT_EQ(currentDesktop(partial, s), std::nullopt);
  EXPECT_EQ(clientList(partial), (std::vector<Window>{20, 21, 30, 10}));
  EXPECT_EQ(desktopViewports(partial, s), (std::vector<long>{1920, -40, 0, 0}));
}

TEST(EwmhDesktopsTest, ClientMessageDataAndItsPrintedForm) {
  struct Case {
    int format;
    std::vector<long> longs;
    std::string printed;
  };
  const Case cases[] = {
      {32, {9, 0, 0, 0, 0}, "[9,0,0,0,0]"},
      {32, {-1, 2, 0, 0, 0}, "[-1,2,0,0,0]"},
      // Each long cut to its low 32 bits.
      {32, {0x100000005L, 0xFFFFFFFFL, 0x80000000L, 0, 0}, "[5,-1,-2147483648,0,0]"},
      {0, {9}, "[]"},
      {7, {9}, "[]"},
  };
  for (const auto& c : cases) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.format = c.format;
    for (std::size_t i = 0; i < c.longs.size(); ++i) e.xclient.data.l[i] = c.longs[i];
    EXPECT_EQ(showData(clientMessageData(e)), c.printed) << c.format;
  }
  XEvent bytes{};
  bytes.xclient.type = ClientMessage;
  bytes.xclient.format = 8;
  bytes.xclient.data.b[0] = static_cast<char>(-3);
  bytes.xclient.data.b[19] = 7;
  const auto b = clientMessageData(bytes);
  ASSERT_EQ(b.size(), 20u);
  EXPECT_EQ(b.front(), -3);
  EXPECT_EQ(b.back(), 7);
  bytes.xclient.format = 16;
  bytes.xclient.data.s[0] = -300;
  EXPECT_EQ(clientMessageData(bytes).size(), 10u);
  EXPECT_EQ(clientMessageData(bytes).front(), -300);
}

TEST(EwmhDesktopsTest, WrappersRunEveryHookAndJoinTheAnswers) {
  // Events that are not client messages reach neither the server nor the
  // settings, so the chains run here without one.
  std::vector<std::string> calls;
  XConfig<int> c{};
  c.extraEventHook = [&](Kestil::Core::X&, const XEvent&) {
    calls.push_back("wrapped");
    return false;
  };
  const auto both = ewmhFullscreen(ewmh(ewmh(c)));
  Kestil::Core::XConf conf;
  Kestil::Core::XState state{sample(), {}, {}, {}, {}, 0};
  Kestil::Core::X x(conf, state);
  XEvent key{};
  key.type = KeyPress;
  EXPECT_FALSE(both.extraEventHook(x, key));
  EXPECT_EQ(calls, std::vector<std::string>{"wrapped"});
  c.extraEventHook = nullptr;
  EXPECT_TRUE(ewmhFullscreen(ewmh(c)).extraEventHook(x, key));
  // The rest of the record is copied as it was.
  c.layoutDefinition = 7;
  c.borderThickness = 3;
  const auto wrapped = ewmhFullscreen(ewmh(c));
  EXPECT_EQ(wrapped.layoutDefinition, 7);
  EXPECT_EQ(wrapped.borderThickness, 3u);
  EXPECT_FALSE(wrapped.newWindowHook);
}

}  // namespace

// The ready-made manage hooks as window-set transformations.
#include <gtest/gtest.h>

#include "Kestil/Hooks/ManageHelpers.hpp"
#include "support/Sets.hpp"

namespace {

using namespace Kestil::Hooks::ManageHelpers;
using namespace Kestil::Core;
using Kestil::StackSet::RationalRect;
using Kestil::Test::q;

struct Fixture : ::testing::Test {
  // Members are initialised in the order they are declared, so conf and state have to stand before
  // x, which is built from them.
  XConf conf;
  XState state{Kestil::Test::screens({{0, 0, 100, 100}}), {}, {}, {}, {}, 0};
  X x{conf, state};

  // Windows 1, 2 on workspace "1" (focus 1), 3 on hidden "2"; 2 floats.
  WindowStackSet set() {
    auto s = Kestil::Test::screens({{0, 0, 100, 100}});
    s.current.workspace.stack = Kestil::StackSet::Stack<Window>{1, {}, {2}};
    s.visible.clear();
    // Replaces the hidden list as a whole, which leaves "2" as the only workspace off the screen.
    s.hidden = {WindowWorkspace{"2", Layout(nullptr, {}), Kestil::StackSet::Stack<Window>{3, {}, {}}}};
    s.floating[2] = RationalRect{q(1, 4), q(1, 4), q(1, 2), q(1, 2)};
    return s;
  }
};

TEST_F(Fixture, SinkAndFullFloatTouchOnlyTheFloatingEntry) {
  const RationalRect full{0, 0, 1, 1};
  struct Case {
    const char* name;
    WindowSetTransform (*hook)(X&, Window);
    Window w;
    std::optional<RationalRect> after;  // the window's entry afterwards
  } cases[] = {
      {"sink floating", doSink, 2, std::nullopt},
      {"sink tiled", doSink, 1, std::nullopt},
      {"sink unknown", doSink, 99, std::nullopt},
      {"full-float floating", doFullFloat, 2, full},
      {"full-float tiled", doFullFloat, 1, full},
      {"full-float unknown", doFullFloat, 99, full},  // no membership check
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = set();
    const auto after = c.hook(x, c.w)(before);
    // The expected set is a copy of the starting one with a single floating entry changed, so
    // comparing whole sets also catches a change to focus, stacks or workspaces. Erasing an entry
    // that is not there does nothing, which covers the tiled and unknown sinks.
    auto expected = before;
    if (c.after) expected.floating.insert_or_assign(c.w, *c.after);
    else expected.floating.erase(c.w);
    EXPECT_EQ(after, expected);
  }
  EXPECT_EQ(fullscreenRect(), full);
}

// Window 1 has the focus already and 99 is in no workspace, so both leave the set equal. Window 3
// first brings "2" to the current screen, while 2 shares the workspace of 1 and only takes over
// its focus.
TEST_F(Fixture, FocusGoesToTheWindowsWorkspace) {
  const auto s = set();
  EXPECT_EQ(doFocus(x, 1)(s), s);
  EXPECT_EQ(doFocus(x, 99)(s), s);
  const auto other = doFocus(x, 3)(s);
  EXPECT_EQ(other.current.workspace.tag, "2");
  EXPECT_EQ(other.current.workspace.stack->focus, 3u);
  EXPECT_EQ(doFocus(x, 2)(s).current.workspace.stack->focus, 2u);
}

}  // namespace

/*
 * Checks that javaHack extends a configuration's startup action so that
 * _JAVA_AWT_WM_NONREPARENTING becomes "1" once the wrapped action has finished. The variable
 * belongs to the whole process, so each test first puts it into a known condition.
 */
#include "Kestil/Util/Hacks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/Records.hpp"

using namespace Kestil::Core;
namespace H = Kestil::Util::Hacks;

namespace {

std::optional<std::string> env() {
  const char* v = std::getenv("_JAVA_AWT_WM_NONREPARENTING");
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(HacksTest, JavaHackSetsTheMarkerAfterTheWrappedStartupAndChangesNothingElse) {
  ::setenv("_JAVA_AWT_WM_NONREPARENTING", "0", 1);  // inherited with another value
  std::vector<std::optional<std::string>> seen;
  XConfig<Layout> c{"a", "b", "term", Layout::box(Kestil::Test::Full()), {}, {}, {"1"}, {}, {}, {}, {},
                    true, true, {}, {}, 0x40, 3, 5, 7};
  c.startupAction = [&](X&) { seen.push_back(env()); };
  // Wrapping twice must still run the original action once, and before either wrapper sets the
  // marker, so that action sees the inherited "0".
  const auto twice = H::javaHack(H::javaHack(c));
  EXPECT_EQ(twice.modifierMask, 0x40u);
  EXPECT_EQ(twice.borderThickness, 3u);
  EXPECT_EQ(twice.clientEventMask, 5u);
  EXPECT_EQ(twice.rootEventMask, 7u);
  EXPECT_EQ(twice.terminalCommand, "term");
  EXPECT_TRUE(twice.focusFollowsPointer);

  XConf conf;
  XState state = Kestil::Test::plainState();
  X x{conf, state};
  twice.startupAction(x);
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"0"}));
  EXPECT_EQ(env(), "1");
  ::unsetenv("_JAVA_AWT_WM_NONREPARENTING");
}

TEST(HacksTest, AFailingWrappedStartupLeavesTheMarkerUnset) {
  ::unsetenv("_JAVA_AWT_WM_NONREPARENTING");
  XConfig<Layout> c = Kestil::Test::plainConfig();
  c.startupAction = [](X&) { throw Failure("inner"); };
  XConf conf;
  XState state = Kestil::Test::plainState();
  X x{conf, state};
  // The exception leaves the wrapped action before the marker is set, and userCode catches it and
  // reports failure.
  EXPECT_FALSE(userCode<void>(x, H::javaHack(c).startupAction));
  EXPECT_EQ(env(), std::nullopt);
}

}  // namespace

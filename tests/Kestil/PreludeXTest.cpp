// The prelude's window read against a real server.
#include <gtest/gtest.h>

#include "Kestil/Prelude.hpp"
#include "support/Records.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"
#include "support/Context.hpp"

// Xlib last: its macros clash with GoogleTest.
#include <X11/Xlib.h>

namespace Kestil::Test {
namespace {

TEST(PreludeX, SafeGetWindowAttributesGivesNothingForAVanishedWindow) {
  Xvfb xvfb;
  XConnection conn(xvfb.display());
  Core::XConf conf;
  wireContext(conf, conn);
  Core::XState state = plainState();
  Core::X x{conf, state};
  const ::Window w = XCreateSimpleWindow(conn.get(), conn.root(), 5, 6, 70, 80, 2, 0, 0);
  const auto wa = Prelude::safeGetWindowAttributes(x, w);
  ASSERT_TRUE(wa);
  EXPECT_EQ(wa->x, 5);
  EXPECT_EQ(wa->width, 70);
  EXPECT_EQ(wa->border_width, 2);
  XDestroyWindow(conn.get(), w);
  EXPECT_EQ(Prelude::safeGetWindowAttributes(x, w), std::nullopt);
  // The caller goes on: the connection still answers.
  EXPECT_TRUE(Prelude::safeGetWindowAttributes(x, conn.root()));
}

}  // namespace
}  // namespace Kestil::Test

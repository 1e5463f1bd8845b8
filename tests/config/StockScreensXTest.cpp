// The stock program on two real outputs of a dummy Xorg, changed with
// xrandr as a user plugs and unplugs a monitor.
#include <gtest/gtest.h>

#include "config/StockConfigFixture.hpp"
#include "support/Xorg.hpp"

namespace Kestil::Test {
namespace {

using StockScreensXTest = StockConfigOn<Xorg>;

TEST_F(StockScreensXTest, AScreenPluggedInAfterAScratchpadWasHiddenDoesNotShowIt) {
  start();
  const auto viewports = [&](const std::vector<long>& want) {
    return conn_.waitLongProperty(conn_.root(), "_NET_DESKTOP_VIEWPORT", [&](auto& v) { return v == want; });
  };
  const auto desktops = [&] {
    std::string t;
    for (long v : conn_.longProperty(conn_.root(), "_NET_DESKTOP_VIEWPORT").value_or(std::vector<long>{}))
      t += std::to_string(v) + " ";
    return t + "\n" + manager_->stderrText();
  };
  // x, y of each desktop: "1" to "9", then the scratchpads' "NSP" when it exists.
  const auto at = [](std::vector<std::pair<long, long>> pairs) {
    std::vector<long> v;
    for (auto [x, y] : pairs) v.insert(v.end(), {x, y});
    return v;
  };
  const std::pair<long, long> left{0, 0}, right{1024, 0};

  x_.xrandr({"--output", "DUMMY1", "--off"});
  ASSERT_TRUE(viewports(at({left, left, left, left, left, left, left, left, left}))) << desktops();
  key("super+d");
  ASSERT_TRUE(waitUntil([&] { return clients().size() == 1; })) << desktops();
  const Window vesktop = clients()[0];
  ASSERT_TRUE(conn_.waitViewable(vesktop));
  key("super+d");
  ASSERT_TRUE(conn_.waitViewable(vesktop, false));
  // The parking workspace is a tenth desktop, and it has its viewport too.
  EXPECT_TRUE(conn_.waitLongProperty(conn_.root(), "_NET_NUMBER_OF_DESKTOPS",
                                     [](auto& v) { return v == std::vector<long>{10}; }));
  EXPECT_TRUE(viewports(at({left, left, left, left, left, left, left, left, left, left}))) << desktops();

  // The new screen gets "2", the first hidden workspace that is not parking.
  x_.xrandr({"--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0"});
  EXPECT_TRUE(viewports(at({left, right, left, left, left, left, left, left, left, left}))) << desktops();
  EXPECT_FALSE(conn_.viewable(vesktop));

  // The key still brings it to the current workspace, on the first screen, and parks it again.
  key("super+d");
  EXPECT_TRUE(conn_.waitInfo(vesktop, [](const WindowInfo& i) { return i.mapState == 2 && i.x < 1024; }))
      << desktops();
  key("super+d");
  EXPECT_TRUE(conn_.waitViewable(vesktop, false)) << desktops();
  EXPECT_EQ(clients().size(), 1u);
}

}  // namespace
}  // namespace Kestil::Test

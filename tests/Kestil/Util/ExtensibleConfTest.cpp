/*
 * Checks that a value kept in the configuration under a type's identity can be read back through a
 * running context, and only as that type. Tests edit config, call run to publish it in conf, then
 * ask through x.
 */
#include "Kestil/Util/ExtensibleConf.hpp"

#include <gtest/gtest.h>

#include "support/Records.hpp"

#include <optional>
#include <string>

using namespace Kestil::Core;
namespace EC = Kestil::Util::ExtensibleConf;

namespace {

struct Settings {
  static constexpr TypeId typeId{"Kestil.Test", "Settings"};
  std::string name;
  bool operator==(const Settings&) const = default;
};
// The same printed name in another module: a key of its own.
struct OtherSettings {
  static constexpr TypeId typeId{"Kestil.Other", "Settings"};
  int n = 0;
  bool operator==(const OtherSettings&) const = default;
};

struct ExtensibleConfTest : testing::Test {
  XConfig<Layout> config = Kestil::Test::plainConfig();
  XConf conf;
  XState state = Kestil::Test::plainState();
  // Must stay below conf and state, since members are initialised in declaration order and this
  // one is built from both.
  X x{conf, state};

  // Publishes a copy, so later edits to config stay invisible to ask until run is called again.
  void run() { conf.activeConfig = std::make_shared<const XConfig<Layout>>(config); }
};

TEST_F(ExtensibleConfTest, AskFindsOnlyAValueOfItsOwnType) {
  run();
  EXPECT_EQ(EC::ask<Settings>(x), std::nullopt);
  EXPECT_EQ(EC::ask<OtherSettings>(x), std::nullopt);

  config.configExtensions.insert({Settings::typeId, EC::extension(Settings{"mine"})});
  config.configExtensions.insert({OtherSettings::typeId, EC::extension(OtherSettings{3})});
  run();
  EXPECT_EQ(EC::ask<Settings>(x), Settings{"mine"});
  EXPECT_EQ(EC::ask<OtherSettings>(x), OtherSettings{3});

  // A value of another type under Settings' identity is not a Settings.
  config.configExtensions.insert_or_assign(Settings::typeId, EC::extension(OtherSettings{4}));
  run();
  EXPECT_EQ(EC::ask<Settings>(x), std::nullopt);
  EXPECT_EQ(EC::ask<OtherSettings>(x), OtherSettings{3});
}

TEST_F(ExtensibleConfTest, AskWithoutARunningConfigurationGivesNothing) {
  EXPECT_EQ(EC::ask<Settings>(x), std::nullopt);
}

}  // namespace

/*
 * Checks the ready-made parts of a configuration: the constants, the handler that rejects leftover
 * command-line arguments, the helper that turns a list of bindings into a map, and the mouse
 * bindings built from a record's modifier. The handler and mouse tests start from record(), which
 * already carries both defaults in its function fields. Mouse actions are only checked for being
 * present, while a key action is run against a hand-made state.
 */
#include "Kestil/Config.hpp"
#include "support/FullLayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestil::Core;
namespace Config = Kestil::Config;
namespace TF = Kestil::TextForm;

namespace {

using Kestil::Test::Full;

// The values differ from the defaults ("blue" against "gray"), so a handler that returned a
// default record instead of the one given would be noticed.
XConfig<Layout> record() {
  XConfig<Layout> c{"blue", "green", "term", Layout::box(Full()), nullptr, nullptr, {"a"}, nullptr, nullptr,
                    nullptr, nullptr, true, false, nullptr, {}, 0x40, 3, 1, 2};
  // The defaults fit the record's fields as they are.
  c.mouseBindings = Config::mouseBindings;
  c.extraArgsHandler = Config::defaultExtraArgsHandler;
  return c;
}

TEST(ConfigTest, Constants) {
  EXPECT_EQ(Config::normalBorderColor, "gray");
  EXPECT_EQ(Config::focusedBorderColor, "red");
  EXPECT_EQ(Config::workspaces, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST(ConfigTest, ExtraArgsHandlerAcceptsOnlyNoArguments) {
  const XConfig<Layout> c = Config::defaultExtraArgsHandler({}, record());
  EXPECT_EQ(c.normalBorderColor, "blue");
  EXPECT_EQ(c.workspaces, std::vector<std::string>{"a"});
  EXPECT_EQ(c.modifierMask, 0x40u);
  EXPECT_TRUE(c.mouseBindings);
  EXPECT_THROW(c.extraArgsHandler({"x"}, c), Failure);
}

TEST(ConfigTest, ExtraArgsHandlerMessage) {
  using namespace std::string_literals;
  struct Case {
    std::vector<std::string> args;
    std::string printed;  // after "unrecognized flags:"
  };
  // An escape is closed with \& when the next character would extend it: é prints as \233, so a
  // following 1 needs \233\&1, and \SO before H would read as \SOH, while a lower-case h is
  // harmless. The byte 0xff gives 56320 + 255 = 56575.
  const std::vector<Case> cases{
      {{"--foo"}, R"(["--foo"])"},
      {{"a", "b"}, R"(["a","b"])"},
      {{""}, R"([""])"},
      {{"say \"hi\" \\ now"}, R"(["say \"hi\" \\ now"])"},
      {{"\a\b\t\n\v\f\r"}, R"(["\a\b\t\n\v\f\r"])"},
      {{"\x7f"}, R"(["\DEL"])"},
      {{"\x01", "\x1b", "\x1f", "a\0b"s}, R"(["\SOH","\ESC","\US","a\NULb"])"},
      {{"\x0eH", "\x0eh", "\x0e", "H"}, R"(["\SO\&H","\SOh","\SO","H"])"},
      {{"\xc3\xa9" "1", "\xc3\xa9x", "\xc3\xa9", "\xe2\x82\xac"}, R"(["\233\&1","\233x","\233","\8364"])"},
      // A byte outside UTF-8 prints as U+DC00 plus its value, so it reads back as that byte.
      {{"\xff" "7"}, R"(["\56575\&7"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    try {
      Config::defaultExtraArgsHandler(c.args, record());
      // Without this, a handler that returned normally would let the case pass.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), "user error (unrecognized flags:" + c.printed + ")");
    }
  }
}

TEST(ConfigTest, FromListLastWinsInKeyOrder) {
  using Key = std::pair<KeyMask, KeySym>;
  // Key (0x41, 0x20) appears twice and keeps the later value 3. Iteration goes by mask first, then
  // by key.
  const auto m = Config::fromList<int>({{{0x41, 0x20}, 1}, {{0x40, 0x61}, 2}, {{0x41, 0x20}, 3}, {{0x40, 0x20}, 4}});
  std::vector<std::pair<Key, int>> entries(m.begin(), m.end());
  EXPECT_EQ(entries, (std::vector<std::pair<Key, int>>{{{0x40, 0x20}, 4}, {{0x40, 0x61}, 2}, {{0x41, 0x20}, 3}}));
  EXPECT_TRUE(Config::fromList<int>({}).empty());

  // Key maps of actions by default.
  int ran = 0;
  const KeyActionMap keys = Config::fromList({{{0, 1}, [&](X&) { ran = 1; }}, {{0, 1}, [&](X&) { ran = 2; }}});
  ASSERT_EQ(keys.size(), 1u);
  XConf conf;
  XState state{Kestil::StackSet::new_<WindowStackSet>(Layout::box(Full()), {"1"}, {ScreenDetail{}}), {}, {}, {}, {},
               0};
  X x(conf, state);
  keys.at({0, 1})(x);
  EXPECT_EQ(ran, 2);
}

TEST(ConfigTest, MouseBindingsFollowTheModifier) {
  // Two different masks show that the bindings are computed from the record.
  for (KeyMask mask : {0x40u, 0x08u}) {
    XConfig<Layout> c = record();
    c.modifierMask = mask;
    std::vector<std::pair<KeyMask, Button>> keys;
    for (const auto& [k, action] : Config::mouseBindings(c)) {
      keys.push_back(k);
      EXPECT_TRUE(action);
    }
    EXPECT_EQ(keys, (std::vector<std::pair<KeyMask, Button>>{{mask, 1}, {mask, 2}, {mask, 3}}));
  }
}

}  // namespace

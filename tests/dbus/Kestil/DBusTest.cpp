/*
 * Checks the parts of the bus client that need no daemon: addresses parsed and written back, the
 * session address picked from the environment, the error text when there is none, and the filter
 * on repeated send failures. Most cases are tables run in a loop, with the input streamed into the
 * failure message to tell the rows apart. The tests that change environment variables share a
 * fixture that puts them back, since the environment belongs to the whole process and later tests
 * would see what is left in it.
 */
#include "Kestil/DBus.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Kestil::DBus;

TEST(DBusAddress, ParsesLists) {
  struct Case {
    const char* text;
    std::optional<std::vector<Address>> want;
  };
  // One malformed entry makes the whole result nullopt, not a shorter list. A transport with no
  // keys ("unix:") is valid, while a trailing comma, an empty key, a raw space or a broken %
  // escape is not.
  const std::vector<Case> cases{
      {"unix:path=/run/user/1/bus", std::vector<Address>{{"unix", {{"path", "/run/user/1/bus"}}}}},
      {"unix:path=/tmp/a%20b,guid=0f", std::vector<Address>{{"unix", {{"path", "/tmp/a b"}, {"guid", "0f"}}}}},
      {"unix:abstract=x;tcp:host=localhost,port=1",
       std::vector<Address>{{"unix", {{"abstract", "x"}}}, {"tcp", {{"host", "localhost"}, {"port", "1"}}}}},
      {"unix:", std::vector<Address>{{"unix", {}}}},
      {"", std::nullopt},
      {"not an address", std::nullopt},
      {"unix", std::nullopt},
      {":path=/x", std::nullopt},
      {"unix:path", std::nullopt},
      {"unix:=x", std::nullopt},
      {"unix:path=/x,", std::nullopt},
      {"unix:path=%4", std::nullopt},
      {"unix:path=%zz", std::nullopt},
      {"unix:path=a b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseAddresses(c.text), c.want) << c.text;
}

TEST(DBusAddress, FormatsBackWhatItParses) {
  const Address a{"unix", {{"path", "/tmp/dir with ;,=%/bus"}, {"guid", "ab"}}};
  // The space, semicolon, comma, equals and percent signs come out as lower-case hex escapes, as
  // each but the space has a meaning in the address syntax; the slash stays as it is.
  EXPECT_EQ(formatAddress(a), "unix:path=/tmp/dir%20with%20%3b%2c%3d%25/bus,guid=ab");
  EXPECT_EQ(parseAddresses(formatAddress(a)), std::vector<Address>{a});
}

class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    save("DBUS_SESSION_BUS_ADDRESS");
    save("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  static void set(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }

 private:
  void save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  // A nullopt value records that the variable was unset, which TearDown must restore with
  // unsetenv: set but empty is a different case for sessionAddress.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Environment, SessionAddressFollowsTheVariables) {
  struct Case {
    const char* session;
    const char* runtime;
    std::optional<Address> want;
  };
  // Of several addresses the first is taken. A null field unsets the variable, and only then does
  // the runtime directory count; a space in that directory gives no address, since it is not
  // escaped on the way.
  const std::vector<Case> cases{
      {"unix:path=/a;unix:path=/b", "/run/user/1", Address{"unix", {{"path", "/a"}}}},
      // A bad variable does not fall back on the runtime directory.
      {"garbage", "/run/user/1", std::nullopt},
      {"", "/run/user/1", std::nullopt},
      {nullptr, "/run/user/1", Address{"unix", {{"path", "/run/user/1/bus"}}}},
      {nullptr, "/run/with space", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    set("DBUS_SESSION_BUS_ADDRESS", c.session);
    set("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(sessionAddress(), c.want) << (c.session ? c.session : "(unset)");
  }
}

TEST_F(Environment, NoAddressIsTheFatalClientError) {
  set("DBUS_SESSION_BUS_ADDRESS", nullptr);
  set("XDG_RUNTIME_DIR", nullptr);
  try {
    connect();
    FAIL() << "connected without an address";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.message, "connectSession: DBUS_SESSION_BUS_ADDRESS is invalid.");
    EXPECT_TRUE(e.fatal);
    EXPECT_STREQ(e.what(),
                 "ClientError {clientErrorMessage = \"connectSession: DBUS_SESSION_BUS_ADDRESS is invalid.\", "
                 "clientErrorFatal = True}");
  }
}

// Standard error hears of a run of failed sends twice: as it begins and as
// it ends; other failures are not the sender's to hide.
TEST(DBusSend, ReportsOnlyChanges) {
  struct Step {
    const char* outcome;  // "ok", a client error's message, or "other"
    std::string said;
  };
  const std::string lost = "ClientError {clientErrorMessage = \"send: lost\", clientErrorFatal = True}\n";
  // The second run fails at steps 1, 2 and 4, so step 5 reports 3 failed sends: the foreign error
  // at step 3 passes through without being counted or ending the run.
  const std::vector<Step> steps{
      {"ok", ""},          {"lost", lost}, {"lost", ""}, {"other", ""},
      {"lost", ""},        {"ok", "send: working again after 3 failed sends\n"},
      {"ok", ""},          {"lost", lost}, {"ok", "send: working again after 1 failed send\n"},
  };
  std::vector<std::string> sent;
  const char* outcome = "ok";
  // The lambda reads outcome by reference, so each step steers the same sender by assigning the
  // variable before the call.
  const Send send = reportingChanges([&](std::string_view text) {
    if (std::string_view(outcome) == "other") throw std::runtime_error("not the bus's");
    if (std::string_view(outcome) != "ok") throw ClientError("send: " + std::string(outcome), true);
    sent.emplace_back(text);
  });
  // Odd steps go through the copy and even ones through the original. The failures at 1, 2 and 4
  // add up to 3 only if both share one state.
  const Send copy = send;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    outcome = steps[i].outcome;
    testing::internal::CaptureStderr();
    const bool passedOn = std::string_view(outcome) == "other";
    try {
      (i % 2 ? copy : send)("line " + std::to_string(i));
      EXPECT_FALSE(passedOn);
    } catch (const std::runtime_error&) {
      EXPECT_TRUE(passedOn);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), steps[i].said);
  }
  // Only the lines of the "ok" steps arrive: a failed line is dropped, not kept and sent again on
  // recovery.
  EXPECT_EQ(sent, (std::vector<std::string>{"line 0", "line 5", "line 6", "line 8"}));
}

TEST(DBusNames, MatchRuleCoversThePathNamespace) {
  EXPECT_EQ(matchAnyPath(),
            "type='signal',interface='org.Kestil.DBus',member='Update',path_namespace='/org/Kestil'");
}

}  // namespace

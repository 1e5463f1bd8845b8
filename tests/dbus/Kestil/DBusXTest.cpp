// The status channel against a real, private dbus-daemon.
#include "Kestil/DBus.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/Bus.hpp"

namespace {

using namespace Kestil::DBus;
using Kestil::Test::Bus;

// Sets the variable anew each time, so a test with two buses can connect to either one;
// connections made earlier stay where they are.
Connection connectTo(const Bus& bus) {
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  return connect();
}

// Collects what a subscription receives.
struct Inbox {
  std::vector<std::pair<std::string, std::vector<std::string>>> got;  // path, strings
  Handler handler() {
    // The handler holds a pointer to this Inbox, so the Inbox must stay in place and outlive the
    // subscription that uses it.
    return [this](Signal s) { got.emplace_back(sd_bus_message_get_path(s), bodyToString(s)); };
  }
};

// Lets c's library work until pred holds or two seconds pass.
bool pump(const Connection& c, const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Handles everything already queued before looking at pred again; zero means nothing is left
    // to do, a negative value an error, and both end the inner loop.
    while (sd_bus_process(c.get(), nullptr) > 0) {
    }
    // Asks pred once more so that no wait follows success, and waits at most 20 ms so that the
    // deadline is checked often.
    if (!pred()) sd_bus_wait(c.get(), 20000);
  }
  return true;
}

// A raw signal of our interface and member on any path, any body.
void rawSignal(const Connection& c, const char* path, const std::function<void(sd_bus_message*)>& body) {
  sd_bus_message* m = nullptr;
  ASSERT_GE(sd_bus_message_new_signal(c.get(), &m, path, "org.Kestil.DBus", "Update"), 0);
  body(m);
  ASSERT_GE(sd_bus_send(c.get(), m, nullptr), 0);
  // The send takes a reference of its own, so the one from creating the message is released here.
  sd_bus_message_unref(m);
}

TEST(DBusChannel, SignalsReachSubscribersByPath) {
  Bus bus;
  auto sender = connectTo(bus);
  auto receiver = connectTo(bus);
  Inbox any, one, every;
  // The subscriptions are declared after the inboxes and so destroyed before them.
  auto r1 = subscribe(receiver, any.handler());
  auto r2 = subscribeToPath(receiver, "bar", one.handler());
  auto r3 = subscribeToPath(receiver, "not a path", every.handler());

  send(sender, "");
  send(sender, "\xEE\xAE\xB4 1");  // U+EBB4
  sendToPath(sender, "bar", "to bar");
  rawSignal(sender, "/org/Other", [](sd_bus_message* m) { sd_bus_message_append(m, "s", "outside"); });
  rawSignal(sender, "/org/Kestil", [](sd_bus_message* m) { sd_bus_message_append(m, "sis", "a", 5, "b"); });
  send(sender, "bad \xFF utf-8");
  // Pushes out what is still queued in the sender, because pump drives only the receiver.
  sd_bus_flush(sender.get());

  // Six signals are sent, and any misses the one on /org/Other, hence 5 and 6. The inbox one needs
  // no condition, as its signal comes before the last.
  ASSERT_TRUE(pump(receiver, [&] { return any.got.size() >= 5 && every.got.size() >= 6; }));
  using Got = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // The integer in the "sis" body is skipped and its strings kept; the stray 0xFF byte arrives as
  // U+FFFD.
  EXPECT_EQ(any.got, (Got{{"/org/Kestil", {""}},
                          {"/org/Kestil", {"\xEE\xAE\xB4 1"}},
                          {"/org/Kestil/bar", {"to bar"}},
                          {"/org/Kestil", {"a", "b"}},
                          {"/org/Kestil", {"bad \xEF\xBF\xBD utf-8"}}}));
  EXPECT_EQ(one.got, (Got{{"/org/Kestil/bar", {"to bar"}}}));
  // A suffix that makes no valid path subscribes to every path, even outside /org/Kestil.
  EXPECT_EQ(every.got.size(), 6u);
  EXPECT_EQ(every.got[3], (std::pair<std::string, std::vector<std::string>>{"/org/Other", {"outside"}}));
}

TEST(DBusChannel, BadPathSuffixFails) {
  Bus bus;
  auto c = connectTo(bus);
  for (const char* suffix : {"", "a/", "a//b", "a-b"}) EXPECT_THROW(sendToPath(c, suffix, "x"), ClientError) << suffix;
}

TEST(DBusChannel, NameRequestReplyIsNotJudged) {
  Bus bus;
  auto first = connectTo(bus);
  // The codes are the bus's own replies: 1 is owner, 3 is name taken, 4 is already owner. None of
  // them makes requestAccess throw.
  EXPECT_EQ(requestAccess(first).code, 1u);
  auto second = connectTo(bus);
  EXPECT_EQ(requestAccess(second).code, 1u);  // replaces the first
  EXPECT_EQ(requestAccess(second).code, 4u);

  // A holder that does not allow replacement: the bus answers "exists".
  Bus other;
  auto holder = connectTo(other);
  // Flags of 0 withhold permission to replace the holder.
  ASSERT_GE(sd_bus_call_method(holder.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "RequestName", nullptr, nullptr, "su", "org.Kestil.DBus", 0u),
            0);
  auto late = connectTo(other);
  EXPECT_EQ(requestAccess(late).code, 3u);
}

TEST(DBusChannel, RuntimeDirectoryBus) {
  // A writable array, because mkdtemp puts the final name in place of the X's.
  char dir[] = "/tmp/kestil-runtime-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  {
    Bus bus(std::string("unix:path=") + dir + "/bus");
    // With the session variable unset, connect falls back on the "bus" socket in the runtime
    // directory.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", dir, 1);
    auto c = connect();
    EXPECT_EQ(requestAccess(c).code, 1u);
  }
  // Runs after the block has closed the connection and ended the daemon, whose socket lies in this
  // directory.
  std::filesystem::remove_all(dir);
}

TEST(DBusChannel, AHungUpBusFailsSendsAndLeavesTheLoop) {
  Bus bus;
  auto c = connectTo(bus);
  auto source = eventSource(c);
  EXPECT_TRUE(source.ready());
  // Returns once the daemon has exited, so the hang-up is already there for pump to find.
  bus.stop();
  // The hang-up shows on the next read; from then on the loop drops it.
  pump(c, [&] { return sd_bus_is_open(c.get()) <= 0; });
  EXPECT_FALSE(source.ready());
  try {
    send(c, "x");
    FAIL() << "send on a closed bus succeeded";
  } catch (const ClientError& e) {
    EXPECT_TRUE(e.fatal) << e.what();
  }
}

}  // namespace

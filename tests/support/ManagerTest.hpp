// Fixtures of tests that run the test manager of programs/ on a private
// Xvfb: its server, a connection, clients and xdotool; and for the setups
// driven by commands (Commands.hpp), the commands and the wait for them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/Commands.hpp"
#include "support/Files.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

namespace Kestil::Test {

// The test manager, and its options for one of its setups (the program's
// head comment lists them).
inline const std::string testManager = "kestil-test-wm";
inline RunnerOptions inSetup(const std::string& setup, RunnerOptions options = {}) {
  const auto& env = options.env;
  if (std::none_of(env.begin(), env.end(), [](const auto& e) { return e.first == "KESTIL_TEST_SETUP"; }))
    options.env.emplace_back("KESTIL_TEST_SETUP", setup);
  return options;
}

// xdotool with these arguments on the display; its failure is the test's.
inline void xdotool(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  const CommandResult r = runCommand(args, display);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Whether the manager has set the root's _KESTIL_TEST_READY to its process
// id, as the test manager does in every setup once started.
inline bool waitReady(XConnection& conn, const Runner& wm) {
  const long pid = wm.pid();
  return conn.waitLongProperty(conn.root(), "_KESTIL_TEST_READY",
                               [pid](const auto& v) { return v && v->size() == 1 && v->front() == pid; });
}

// A client's window, once the manager has it.
inline std::unique_ptr<Client> managedClient(const std::string& display, XConnection& conn, const Runner& wm,
                                             std::vector<std::string> args = {}) {
  auto c = std::make_unique<Client>(display, std::move(args));
  EXPECT_TRUE(conn.waitWMState(c->window(), 1)) << wm.stderrText();
  return c;
}

// What a restart's stand-in does by default before it runs the manager
// again: keep a copy of the state file in bin/state.
inline const std::string keepTheStateFile = "cp \"$KESTIL_DATA_DIR/kestil.state\" \"$OUT/state\"\n";

// Options for the manager in setup whose restart goes through a stand-in
// "kestil" on PATH: the shell lines first (OUT is bin's path there), then
// the manager again.
inline RunnerOptions restartThroughStandIn(const TempDir& bin, const std::string& setup,
                                           const std::string& first = keepTheStateFile) {
  writeFile(bin.path() + "/kestil", "#!/bin/sh\n" + first + "exec \"$REAL\"\n", true);
  RunnerOptions o;
  o.pathPrefix = bin.path();
  o.env = {{"OUT", bin.path()}, {"REAL", programPath(testManager)}};
  return inSetup(setup, std::move(o));
}

class ManagerTest : public ::testing::Test {
 protected:
  explicit ManagerTest(XvfbOptions options = {}) : xvfb(std::move(options)), conn(xvfb.display()) {}

  // The test manager in setup, once it has set the root's
  // _KESTIL_TEST_READY to its process id.
  void startReady(const std::string& setup, RunnerOptions options = {}) {
    wm = std::make_unique<Runner>(programPath(testManager), xvfb.display(), inSetup(setup, std::move(options)));
    ASSERT_TRUE(waitReady(conn, *wm)) << wm->stderrText();
  }

  std::unique_ptr<Client> client(std::vector<std::string> args = {}) {
    return managedClient(xvfb.display(), conn, *wm, std::move(args));
  }
  void xdotool(std::vector<std::string> args) { Kestil::Test::xdotool(xvfb.display(), std::move(args)); }

  Xvfb xvfb;
  XConnection conn;
  std::unique_ptr<Runner> wm;
};

// For tests that start the server themselves: with options of their own,
// again, or with clients before the manager.
class LateServerTest : public ::testing::Test {
 protected:
  void startServer(XvfbOptions options = {}) {
    stop();
    server_ = std::make_unique<Xvfb>(std::move(options));
    conn_ = std::make_unique<XConnection>(server_->display());
  }
  // The connection goes before its server.
  void stop() {
    wm_.reset();
    conn_.reset();
    server_.reset();
  }
  void TearDown() override { stop(); }

  const std::string& display() const { return server_->display(); }
  Window root() const { return conn_->root(); }
  std::unique_ptr<Client> client(std::vector<std::string> args = {}) {
    return managedClient(display(), *conn_, *wm_, std::move(args));
  }
  void xdotool(std::vector<std::string> args) { Kestil::Test::xdotool(display(), std::move(args)); }

  std::unique_ptr<Xvfb> server_;
  std::unique_ptr<XConnection> conn_;
  std::unique_ptr<Runner> wm_;
};

class CommandedManager : public ManagerTest {
 protected:
  explicit CommandedManager(std::string setup, XvfbOptions options = {})
      : ManagerTest(std::move(options)), setup_(std::move(setup)) {}

  void start(RunnerOptions options = {}, std::shared_ptr<TempDir> home = nullptr) {
    const std::string prog = programPath(testManager);
    options = inSetup(setup_, std::move(options));
    wm = home ? std::make_unique<Runner>(prog, xvfb.display(), home, std::move(options))
              : std::make_unique<Runner>(prog, xvfb.display(), std::move(options));
    ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_KESTIL_TEST_REFRESHES", [](auto& v) { return v.has_value(); }))
        << wm->stderrText();
  }

  void startRestartable(const TempDir& bin, const std::string& first = keepTheStateFile) {
    start(restartThroughStandIn(bin, setup_, first));
  }

  void send(long command, long arg = 0) { sendTestCommand(conn, {command, arg}); }
  void send(long command, std::initializer_list<long> args) {
    std::vector<long> data{command};
    data.insert(data.end(), args);
    sendTestCommand(conn, data);
  }

  // Every command sent before has been handled once this returns.
  void sync() {
    const long seq = ++seq_;
    send(Report, seq);
    ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_KESTIL_TEST_ACK", [&](auto& v) { return v && v->at(0) == seq; }))
        << wm->stderrText();
  }

  long refreshes() {
    auto v = conn.longProperty(conn.root(), "_KESTIL_TEST_REFRESHES");
    return v ? v->at(0) : -1;
  }
  // As the last report left it.
  std::string rootText(const std::string& name) { return conn.stringProperty(conn.root(), name).value_or("?"); }
  std::string text(const std::string& name) {
    sync();
    return rootText(name);
  }

 private:
  std::string setup_;
  long seq_ = 0;
};

}  // namespace Kestil::Test

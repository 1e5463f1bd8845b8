// The fixture of tests that drive a test manager of programs/ by its
// commands (Commands.hpp): the manager on a private Xvfb, the commands, and
// the wait for the manager to have handled them.
#pragma once

#include <gtest/gtest.h>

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

class CommandedManager : public ::testing::Test {
 protected:
  // report: the command whose first argument comes back in _TEST_ACK once
  // the commands before it are handled.
  CommandedManager(std::string program, long report, XvfbOptions options = {})
      : xvfb(std::move(options)), conn(xvfb.display()), program_(std::move(program)), report_(report) {}

  void start(RunnerOptions options = {}, std::shared_ptr<TempDir> home = nullptr) {
    const std::string prog = programPath(program_);
    wm = home ? std::make_unique<Runner>(prog, xvfb.display(), home, std::move(options))
              : std::make_unique<Runner>(prog, xvfb.display(), std::move(options));
    ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_TEST_REFRESHES", [](auto& v) { return v.has_value(); }))
        << wm->stderrText();
  }

  // A manager whose restart goes through a stand-in on PATH that keeps a
  // copy of the state file in bin/state.
  void startRestartable(const TempDir& bin) {
    writeFile(bin.path() + "/kestil", "#!/bin/sh\ncp \"$KESTIL_DATA_DIR/kestil.state\" \"$OUT/state\"\nexec \"$REAL\"\n", true);
    RunnerOptions o;
    o.pathPrefix = bin.path();
    o.env = {{"OUT", bin.path()}, {"REAL", programPath(program_)}};
    start(o);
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
    send(report_, seq);
    ASSERT_TRUE(conn.waitLongProperty(conn.root(), "_TEST_ACK", [&](auto& v) { return v && v->at(0) == seq; }))
        << wm->stderrText();
  }

  long refreshes() {
    auto v = conn.longProperty(conn.root(), "_TEST_REFRESHES");
    return v ? v->at(0) : -1;
  }
  // As the last report left it.
  std::string rootText(const std::string& name) { return conn.stringProperty(conn.root(), name).value_or("?"); }
  std::string text(const std::string& name) {
    sync();
    return rootText(name);
  }

  std::unique_ptr<Client> client(std::vector<std::string> args = {}) {
    auto c = std::make_unique<Client>(xvfb.display(), std::move(args));
    EXPECT_TRUE(conn.waitWMState(c->window(), 1)) << wm->stderrText();
    return c;
  }

  Xvfb xvfb;
  XConnection conn;
  std::unique_ptr<Runner> wm;

 private:
  std::string program_;
  long report_;
  long seq_ = 0;
};

}  // namespace Kestil::Test

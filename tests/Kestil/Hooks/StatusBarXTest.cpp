// The status bar on a real server: the bar process a start leaves and a
// restart replaces, the status line in _KESTIL_LOG after refreshes and
// title changes, the strut toggle, and records that must not be signalled.
// The bar is kestil-test-bar behind a "vexbar" first on PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Kestil/Operations.hpp"
#include "support/Files.hpp"
#include "support/ManagerTest.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

// Xlib last: its macros clash with GoogleTest.
#include <X11/Xlib.h>

namespace Kestil::Test {

using namespace std::chrono_literals;
namespace {

namespace Ops = Kestil::Operations;

struct BarStart {
  long pid = 0, pgid = 0, sid = 0;
  std::string args;
};

class StatusBarX : public LateServerTest {
 protected:
  void SetUp() override {
    writeFile(bin_.path() + "/vexbar", "#!/bin/sh\nexec \"$KESTIL_TEST_BAR\" \"$@\"\n", true);
  }
  void start(std::vector<std::pair<std::string, std::string>> env = {}) {
    startServer();
    RunnerOptions o = restartThroughStandIn(bin_, "statusbar");
    o.env.insert(o.env.end(), {{"KESTIL_TEST_BAR", programPath("kestil-test-bar")}, {"KESTIL_TEST_BAR_LOG", log()}});
    o.env.insert(o.env.end(), env.begin(), env.end());
    wm_ = std::make_unique<Runner>(programPath(testManager), server_->display(), o);
    ASSERT_TRUE(waitStarts(1)) << wm_->stderrText();
    ASSERT_TRUE(conn_->waitStringProperty(root(), "_KESTIL_LOG", [](auto& v) { return v.has_value(); }));
  }
  void TearDown() override {
    LateServerTest::TearDown();
    // Bars outlive their manager by design; these are ours to end.
    for (const auto& s : starts())
      if (s.pgid > 1 && s.pgid != ::getpgrp()) ::killpg(static_cast<pid_t>(s.pgid), SIGKILL);
  }

  std::string log() const { return bin_.path() + "/bar.log"; }
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(log()));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::vector<BarStart> starts() const {
    std::vector<BarStart> out;
    for (const auto& l : logLines()) {
      std::istringstream in(l);
      std::string word;
      in >> word;
      if (word != "start") continue;
      BarStart s;
      in >> s.pid >> s.pgid >> s.sid;
      std::getline(in >> std::ws, s.args);
      out.push_back(s);
    }
    return out;
  }
  bool waitStarts(std::size_t n) {
    return waitUntil([&] { return starts().size() >= n; });
  }
  bool logHas(const std::string& line) const {
    const auto lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::string line() { return conn_->stringProperty(root(), "_KESTIL_LOG").value_or("(none)"); }
  bool waitLine(const std::string& expected) {
    return conn_->waitStringProperty(root(), "_KESTIL_LOG", [&](auto& v) { return v && *v == expected; });
  }
  // The recorded bars as the manager's own hook saw them at a refresh: the
  // bar starts after the first one, so this asks for another.
  bool waitPids(const std::string& expected) {
    key("super+r");
    return conn_->waitStringProperty(root(), "_KESTIL_TEST_BAR_PIDS", [&](auto& v) { return v == expected; });
  }
  std::string pids() { return conn_->stringProperty(root(), "_KESTIL_TEST_BAR_PIDS").value_or("(none)"); }
  static std::string record(long pid) {
    return "StatusBarPIDs {getPIDs = fromList [(\"vexbar ~/.vexbar/vexbar\"," + std::to_string(pid) + ")]}";
  }
  void key(const std::string& keys) { xdotool({"key", keys}); }
  // Restarts through the stand-in "kestil" and waits for the next bar.
  void restart() {
    const std::size_t before = starts().size();
    std::filesystem::remove(bin_.path() + "/state");
    key("super+q");
    ASSERT_TRUE(waitStarts(before + 1)) << wm_->stderrText();
  }
  std::string home() const { return wm_->home(); }

  TempDir bin_;
};

TEST_F(StatusBarX, AStartRunsItsOwnStartUpThenOneBarInASessionOfItsOwn) {
  start();
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u) << readFile(log());
  EXPECT_EQ(lines[0], "own");
  const BarStart bar = starts().at(0);
  EXPECT_EQ(bar.args, home() + "/.vexbar/vexbar") << "the shell expanded ~";
  EXPECT_EQ(bar.pgid, bar.sid) << "it leads its session";
  EXPECT_NE(bar.pgid, wm_->pid());
  EXPECT_TRUE(waitPids(record(bar.pgid)))
      << pids();
  EXPECT_EQ(conn_->propertyType(root(), "_KESTIL_LOG"), "UTF8_STRING");
  EXPECT_EQ(line(), "[1] : Full");
}

TEST_F(StatusBarX, TheLineFollowsRefreshesAndTitles) {
  start();
  auto a = client({"--title", "a^b"});
  EXPECT_TRUE(waitLine("[1] : Full : a^^b")) << line();
  ASSERT_TRUE(a->command("title x<fc=#ff0000>y</fc>"));
  EXPECT_TRUE(waitLine("[1] : Full : xy")) << line();
  ASSERT_TRUE(a->command("title " + std::string(80, 'z')));
  EXPECT_TRUE(waitLine("[1] : Full : " + std::string(77, 'z') + "...")) << line();
  auto b = client({"--title", "b"});
  EXPECT_TRUE(waitLine("[1] : Full : b")) << line();
  key("super+shift+3");
  EXPECT_TRUE(waitLine("[1] 3 : Full : " + std::string(77, 'z') + "...")) << line();

  // The EWMH name comes first; what is not ASCII arrives as UTF-8.
  const std::string glyphs = "\xee\xae\xb4\xe2\x80\x89\xee\xae\xb5 caf\xc3\xa9";
  ASSERT_TRUE(a->command("prop _NET_WM_NAME=UTF8_STRING:" + glyphs));
  ASSERT_TRUE(a->command("title again"));  // only a WM_NAME change refreshes the line
  EXPECT_TRUE(waitLine("[1] 3 : Full : " + glyphs)) << line();
}

// Titles of windows behind the focus are off the line: their changes still
// run the hook, but the property is only written when the line changes.
TEST_F(StatusBarX, TitlesOffTheLineLeaveThePropertyUnwritten) {
  start();
  auto behind = client({"--title", "behind"});
  auto front = client({"--title", "front"});
  ASSERT_TRUE(waitLine("[1] : Full : front"));
  // A connection of its own that hears every write of the property.
  Display* d = XOpenDisplay(display().c_str());
  ASSERT_NE(d, nullptr);
  const Atom log = XInternAtom(d, "_KESTIL_LOG", False);
  XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
  XSync(d, False);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(behind->command("title behind " + std::to_string(i)));
  // The client syncs before it answers, so this change follows those on
  // the server, and the manager's hook for it follows theirs.
  ASSERT_TRUE(front->command("title front again"));
  EXPECT_TRUE(waitLine("[1] : Full : front again")) << line();
  XSync(d, False);
  int writes = 0;
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == PropertyNotify && e.xproperty.atom == log) ++writes;
  }
  XCloseDisplay(d);
  EXPECT_EQ(writes, 1) << "one write for the one change of the line";
}

TEST_F(StatusBarX, TheLineIsValidUtf8WhateverTheTitleHolds) {
  start();
  auto a = client({"--title", "t"});
  ASSERT_TRUE(waitLine("[1] : Full : t"));
  ASSERT_TRUE(a->command(std::string("prop _NET_WM_NAME=UTF8_STRING:a\xff\xc3(b\xe2\x82")));
  ASSERT_TRUE(a->command("title u"));
  ASSERT_TRUE(conn_->waitStringProperty(root(), "_KESTIL_LOG", [](auto& v) { return v && *v != "[1] : Full : t"; }));
  const std::string l = line();
  EXPECT_EQ(l.rfind("[1] : Full : ", 0), 0u) << l;
  // Well-formed throughout: every lead byte has its continuation bytes.
  for (std::size_t i = 0; i < l.size();) {
    const auto b = static_cast<unsigned char>(l[i]);
    const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    ASSERT_NE(n, 0u) << "byte " << i << " of " << l;
    ASSERT_LE(i + n, l.size()) << l;
    for (std::size_t k = 1; k < n; ++k) ASSERT_EQ(static_cast<unsigned char>(l[i + k]) & 0xC0, 0x80) << l;
    i += n;
  }
}

TEST_F(StatusBarX, CraftedTitlesDoNotStallTheManager) {
  start();
  auto a = client({"--title", "t"});
  ASSERT_TRUE(waitLine("[1] : Full : t"));
  // Stripping this whole would take a pass per nesting level over the whole
  // title; only its first 4096 characters are looked at.
  const std::size_t depth = 12000;  // 60 kB: the test client takes titles below 64 kB
  std::string nested(depth, '<');
  for (std::size_t i = 0; i < depth; ++i) nested += "fc=>";
  ASSERT_TRUE(a->command("title " + nested, 20s));
  EXPECT_TRUE(waitLine("[1] : Full : " + std::string(77, '<') + "...")) << line().substr(0, 200) << wm_->stderrText();
  // The cut is visible: the closing ">" lies beyond it, so the open tag
  // takes the rest of the cut title with it.
  ASSERT_TRUE(a->command("title <fc=" + std::string(5000, 'a') + ">visible"));
  EXPECT_TRUE(waitLine("[1] : Full")) << line().substr(0, 200);
  ASSERT_TRUE(a->command("title <fc=" + std::string(4000, 'a') + ">visible"));
  EXPECT_TRUE(waitLine("[1] : Full : visible")) << line().substr(0, 200);
  EXPECT_TRUE(wm_->running());
}

TEST_F(StatusBarX, AnEmptyLineIsAnEmptyProperty) {
  start({{"KESTIL_TEST_EMPTY_LINE", "1"}});
  auto a = client({"--title", "t"});
  EXPECT_TRUE(waitLine(""));
  EXPECT_EQ(conn_->propertyType(root(), "_KESTIL_LOG"), "UTF8_STRING");
}

TEST_F(StatusBarX, SuperBTogglesStrutAvoidanceInsteadOfItsOldBinding) {
  start();
  Client dock(server_->display(), {"--geometry", "1024x20+0+0", "--prop",
                                   "_NET_WM_WINDOW_TYPE=ATOM:_NET_WM_WINDOW_TYPE_DOCK", "--prop",
                                   "_NET_WM_STRUT=CARDINAL:0,0,20,0"});
  ASSERT_TRUE(conn_->waitViewable(dock.window())) << "docks are shown";
  auto a = client();
  ASSERT_TRUE(conn_->waitGeometry(a->window(), 0, 20, 1022, 746, 1)) << "the tiled area avoids the strut";
  key("super+b");
  EXPECT_TRUE(conn_->waitGeometry(a->window(), 0, 0, 1022, 766, 1));
  key("super+b");
  EXPECT_TRUE(conn_->waitGeometry(a->window(), 0, 20, 1022, 746, 1));
  EXPECT_EQ(conn_->stringProperty(root(), "_KESTIL_TEST_OLD_B"), std::nullopt) << "the old binding is gone";
}

TEST_F(StatusBarX, ARestartStopsTheOldBarAndStartsANewOne) {
  start();
  auto a = client({"--title", "kept"});
  ASSERT_TRUE(waitLine("[1] : Full : kept"));
  const BarStart old = starts().at(0);
  restart();
  const auto state = Ops::parseStateFile(readFile(bin_.path() + "/state"));
  ASSERT_TRUE(state.has_value()) << readFile(bin_.path() + "/state");
  EXPECT_EQ(state->sfExt, (std::vector<std::pair<std::string, std::string>>{{"StatusBarPIDs", record(old.pgid)}}))
      << "one entry for the bar, and none for urgent windows that were never restored";
  EXPECT_TRUE(waitUntil([&] { return logHas("term " + std::to_string(old.pid) + " " + std::to_string(wm_->pid())); }))
      << readFile(log());
  const BarStart now = starts().at(1);
  EXPECT_NE(now.pgid, old.pgid);
  EXPECT_TRUE(waitPids(record(now.pgid)))
      << pids();
  EXPECT_TRUE(waitLine("[1] : Full : kept")) << line();
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(StatusBarX, RecordsThatNameNoBarOfOursAreNotSignalled) {
  start();
  struct Case {
    std::string entry;
    bool reported;
  };
  const std::vector<Case> cases{
      {record(1), true},
      {"StatusBarPIDs {getPIDs = fromList [(\"vexbar ~/.vexbar/vexbar\",@SELF@)]}", true},
      {"StatusBarPIDs {getPIDs = fromList [(\"vexbar ~/.vexbar/vexbar\",4294967297)]}", false},
      {"StatusBarPIDs {getPIDs = fromList [(\"vexbar ~/.vexbar/vexbar\",", false},
  };
  for (const auto& c : cases) {
    const BarStart running = starts().back();
    const std::size_t errors = wm_->stderrText().size();
    writeFile(home() + "/state-entries", "StatusBarPIDs " + c.entry + "\n");
    restart();
    EXPECT_TRUE(wm_->running()) << c.entry;
    EXPECT_EQ(::kill(static_cast<pid_t>(running.pid), 0), 0) << c.entry << ": the running bar was stopped";
    const std::string err = wm_->stderrText().substr(errors);
    EXPECT_EQ(err.find("not signalled") != std::string::npos, c.reported) << c.entry << "\n" << err;
    EXPECT_TRUE(waitPids(record(starts().back().pgid)))
        << c.entry << ": " << pids();
  }
  for (const auto& l : logLines()) EXPECT_EQ(l.rfind("term", 0), std::string::npos) << l;

  // A bar that has gone by itself: the failed signal is no matter.
  const BarStart gone = starts().back();
  ::killpg(static_cast<pid_t>(gone.pgid), SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(gone.pid), 0) != 0; }));
  restart();
  EXPECT_TRUE(wm_->running());
  EXPECT_TRUE(waitLine("[1] : Full")) << line();
}

// A bar id that was reused, or a crafted state file: the group it names
// leads a session of its own, like a bar, but the manager did not start it.
TEST_F(StatusBarX, ARecordedGroupTheManagerDidNotStartSurvivesARestart) {
  start();
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    ::setsid();
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(stranger, 0);
  struct End {
    pid_t pid;
    ~End() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } end{stranger};
  ASSERT_TRUE(waitUntil([&] { return ::getsid(stranger) == stranger; }));
  const BarStart running = starts().back();
  const std::size_t errors = wm_->stderrText().size();
  writeFile(home() + "/state-entries", "StatusBarPIDs " + record(stranger) + "\n");
  restart();
  EXPECT_TRUE(waitPids(record(starts().back().pgid))) << pids();
  int status = 0;
  EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0) << "the stranger ended: " << status;
  EXPECT_EQ(::kill(static_cast<pid_t>(running.pid), 0), 0) << "the running bar was stopped";
  const std::string err = wm_->stderrText().substr(errors);
  EXPECT_EQ(err, "killStatusBar: process id " + std::to_string(stranger) +
                     " recorded for \"vexbar ~/.vexbar/vexbar\" is no child of this manager; not signalled\n");
}

TEST_F(StatusBarX, RestoredUrgentWindowsMarkTheirWorkspace) {
  start();
  auto a = client({"--title", "a"});
  ASSERT_TRUE(waitLine("[1] : Full : a"));
  writeFile(home() + "/state-entries", "Urgents Urgents {fromUrgents = [" + std::to_string(a->window()) + "]}\n");
  restart();
  EXPECT_TRUE(waitLine("!1 : Full : a")) << line();
  // It is kept unchanged for the next run.
  restart();
  const auto state = Ops::parseStateFile(readFile(bin_.path() + "/state"));
  ASSERT_TRUE(state.has_value());
  const auto urgents = std::find_if(state->sfExt.begin(), state->sfExt.end(), [](auto& e) { return e.first == "Urgents"; });
  ASSERT_NE(urgents, state->sfExt.end());
  EXPECT_EQ(urgents->second, "Urgents {fromUrgents = [" + std::to_string(a->window()) + "]}");
  EXPECT_TRUE(waitLine("!1 : Full : a")) << line();
}

}  // namespace
}  // namespace Kestil::Test

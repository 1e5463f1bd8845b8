// The status-bar record's text form, the bar process's start and stop, and
// the wrapper's order of hooks, without a server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Kestil/Hooks/StatusBar.hpp"
#include "Kestil/Util/ExtensibleState.hpp"
#include "Kestil/Hooks/StatusBar/Fixture.hpp"
#include "support/ProcessTime.hpp"
#include "support/Text.hpp"

namespace {

using namespace Kestil::Core;
using namespace Kestil::Hooks::StatusBar;
namespace ES = Kestil::Util::ExtensibleState;
using Kestil::Test::StatusBar::bareConfig;
using Kestil::Test::StatusBar::configWith;
using Kestil::Test::StatusBar::freshState;
using Millis = std::chrono::milliseconds;
using namespace std::chrono_literals;

// Tests pred before the clock, so it runs at least once and a condition that already holds returns
// at once. The steady clock is not moved by changes to the system time.
bool waitUntil(const std::function<bool()>& pred, Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
}

// At precedence 0 the record is shown bare, at 11 in parentheses, as an argument would be.
std::string show(const StatusBarPIDs& v, int prec = 0) { return Kestil::Test::shownAt(v, prec); }
// Gives no value unless the text as a whole is one record; left-over text is refused.
std::optional<StatusBarPIDs> read(const std::string& text) { return Kestil::Test::readWholeOf<StatusBarPIDs>(text); }

TEST(StatusBarPIDsText, Written) {
  EXPECT_EQ(show({}), "StatusBarPIDs {getPIDs = fromList []}");
  EXPECT_EQ(show({{{"vexbar ~/.vexbar/vexbar", 812}}}),
            "StatusBarPIDs {getPIDs = fromList [(\"vexbar ~/.vexbar/vexbar\",812)]}");
  // Keys in ascending order whatever the order of insertion; negative ids bare.
  EXPECT_EQ(show({{{"b", 2}, {"a", -1}}}), "StatusBarPIDs {getPIDs = fromList [(\"a\",-1),(\"b\",2)]}");
  EXPECT_EQ(show({}, 11), "(StatusBarPIDs {getPIDs = fromList []})");
}

TEST(StatusBarPIDsText, RoundTrips) {
  // Covers what the text form has to escape, namely quotes, a backslash, characters beyond ASCII
  // and control characters, and also an empty key and both ends of int.
  const std::vector<StatusBarPIDs> values{
      {},
      {{{"vexbar ~/.vexbar/vexbar", 812}}},
      {{{"say \"hi\" \\ there", 7}, {"caf\xc3\xa9 \xee\xae\xb4\n\t", 65535}}},
      {{{"", INT_MAX}, {"x", INT_MIN}}},
  };
  for (const auto& v : values) {
    EXPECT_EQ(read(show(v)), v) << show(v);
    EXPECT_EQ(read(show(v, 11)), v) << show(v, 11);
    const std::string printed = show(v);
    // The type unsigned char matters: where char is signed, bytes from 0x80 up would be negative
    // and pass the comparison.
    for (unsigned char c : printed) EXPECT_LT(c, 0x80) << printed;  // escapes, not raw bytes
  }
}

TEST(StatusBarPIDsText, ReadsLooseForms) {
  const StatusBarPIDs one{{{"a b", 12}}};
  // Spacing, extra parentheses and hexadecimal ids are accepted, so 0xc reads as 12. All the texts
  // have to give the same single entry.
  const std::vector<std::string> texts{
      "StatusBarPIDs {getPIDs = fromList [(\"a b\",12)]}",
      "  StatusBarPIDs{getPIDs=fromList[(\"a b\",12)]}",
      "StatusBarPIDs\n{\tgetPIDs\n=\nfromList [ ( \"a b\" , 12 ) ] }",
      "(StatusBarPIDs {getPIDs = fromList [(\"a b\",12)]})",
      "((StatusBarPIDs {getPIDs = (fromList [((\"a b\"),(12))])}))",
      "StatusBarPIDs {getPIDs = fromList [(\"a b\",3),(\"a b\",12)]}",  // the last id counts
      "StatusBarPIDs {getPIDs = fromList [(\"a b\",0xc)]}",
  };
  for (const auto& t : texts) EXPECT_EQ(read(t), one) << t;
}

TEST(StatusBarPIDsText, RefusesMalformedAndOutOfRange) {
  // Ids just past either end of int are refused and not wrapped into another id; 4294967297 is
  // 2^32 + 1 and would end up as 1. The other texts break the form: a bare key, no fromList, a
  // wrong field or record name, a missing brace or parenthesis, left-over text.
  const std::vector<std::string> texts{
      "StatusBarPIDs {getPIDs = fromList [(\"a\",2147483648)]}",
      "StatusBarPIDs {getPIDs = fromList [(\"a\",-2147483649)]}",
      "StatusBarPIDs {getPIDs = fromList [(\"a\",4294967297)]}",  // 1 modulo 2^32
      "StatusBarPIDs {getPIDs = fromList [(\"a\",99999999999999999999999)]}",
      "StatusBarPIDs {getPIDs = fromList [(\"a\",1.5)]}",
      "StatusBarPIDs {getPIDs = fromList [(a,1)]}",
      "StatusBarPIDs {getPIDs = [(\"a\",1)]}",
      "StatusBarPIDs {pids = fromList []}",
      "StatusBarPIDs {getPIDs = fromList []",
      "StatusBarPIDs getPIDs = fromList []}",
      "StatusBarPIDs {getPIDs = fromList []} x",
      "Urgents {fromUrgents = []}",
      "(StatusBarPIDs {getPIDs = fromList []}",
      "",
  };
  for (const auto& t : texts) EXPECT_EQ(read(t), std::nullopt) << t;
}

// ---- processes ---------------------------------------------------------

struct Context {
  XConf conf;
  XState state = freshState();
  X x{conf, state};
  // The child makes its session itself, just after the fork; until then a
  // signal to its group would find no group.
  ProcessID spawn(const std::string& command) {
    spawnStatusBar(x, command);
    // at throws when the command was not recorded, so a start that left no entry fails here.
    const ProcessID pid = pids().at(command);
    // getsid gives the process's own id only once it leads a session, and a session leader also
    // leads its process group.
    EXPECT_TRUE(waitUntil([pid] { return ::getsid(pid) == pid; }, 5s));
    return pid;
  }
  std::map<std::string, ProcessID> pids() {
    // Returns a copy of the map, so a result held by a test does not change with later starts and
    // stops.
    return ES::gets<StatusBarPIDs>(x, [](const StatusBarPIDs& v) { return v.getPIDs; });
  }
  // Replaces the whole record by one entry, which lets a test plant an id that no start has
  // produced.
  void record(const std::string& command, ProcessID pid) { ES::put(x, StatusBarPIDs{{{command, pid}}}); }
};

// How the child ended: the signal that stopped it, 0 for exit status 0
// (and 256 + the status for another), -1 while it still runs.
int ending(pid_t pid, Millis timeout = 5s) {
  int status = 0;
  // With WNOHANG waitpid returns 0 at once while the child runs, so only a child that has ended
  // matches. A child can be collected once: asking again for the same id runs into the timeout and
  // gives -1.
  const bool done = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
  if (!done) return -1;
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  // The 256 keeps exit statuses apart from signal numbers: status 15 gives 271, while SIGTERM
  // gives 15.
  return WEXITSTATUS(status) ? 256 + WEXITSTATUS(status) : 0;
}

// Its output goes nowhere: a bar left behind by a failing test must not
// hold the test's output open.
const std::string sleeper = "exec sleep 30 >/dev/null 2>&1";

TEST(StatusBarProcess, SpawnRecordsTheGroupLeaderAndKillEndsIt) {
  Context c;
  const ProcessID pid = c.spawn(sleeper);
  ASSERT_EQ(c.pids().size(), 1u);
  EXPECT_EQ(::getpgid(pid), pid) << "the bar leads a process group of its own";
  killStatusBar(c.x, sleeper);
  // killStatusBar leaves the ended child uncollected, so the test can still ask how it ended.
  EXPECT_EQ(ending(pid), SIGTERM);
  EXPECT_TRUE(c.pids().empty());
}

// Live (not zombie) processes of the group.
int liveMembers(pid_t group) {
  // Directories in /proc whose names are all digits are processes. The fields read are the state
  // letter, the parent's id and the group's id. If the text for a process is empty, pgrp stays 0
  // and matches none of the groups asked about. Zombies are left out because a child that has
  // ended stays listed until it is waited for.
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream fields(Kestil::Test::statFields(std::stoi(name)));
    char state = 0;
    long parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z' && state != 'X') ++n;
  }
  return n;
}

TEST(StatusBarProcess, TheSignalReachesTheWholeGroup) {
  Context c;
  // One sleep in the background and one in the shell's place make a group of two.
  const std::string command = "exec >/dev/null 2>&1; sleep 30 & exec sleep 31";
  const ProcessID shell = c.spawn(command);
  // Both have to be running before the signal; otherwise a count of 0 afterwards would say nothing
  // about the background one.
  ASSERT_TRUE(waitUntil([&] { return liveMembers(shell) == 2; }, 5s));
  killStatusBar(c.x, command);
  EXPECT_EQ(ending(shell), SIGTERM);
  // The background sleep is not the test's own child, so waitpid cannot tell of its end and /proc
  // is asked.
  EXPECT_TRUE(waitUntil([&] { return liveMembers(shell) == 0; }, 5s)) << "a member of the group is left";
}

TEST(StatusBarProcess, TwoStartsLeaveTwoBarsAndTheLaterRecord) {
  Context c;
  const ProcessID first = c.spawn(sleeper);
  // The record is keyed by the command, so this start overwrites the first id.
  const ProcessID second = c.spawn(sleeper);
  EXPECT_NE(first, second);
  killStatusBar(c.x, sleeper);
  EXPECT_EQ(ending(second), SIGTERM);
  // The wait is meant to run out, hence the short limit.
  EXPECT_EQ(ending(first, 200ms), -1) << "the earlier bar is not signalled";
  ::kill(first, SIGKILL);
  EXPECT_EQ(ending(first), SIGKILL);
}

TEST(StatusBarProcess, NothingRecordedSendsNothingAndKeepsTheOthers) {
  Context c;
  // The id is made up. It has to stay recorded and unsignalled, since the stop below names another
  // command.
  c.record("other", 4242);
  killStatusBar(c.x, "mine");
  EXPECT_EQ(c.pids(), (std::map<std::string, ProcessID>{{"other", 4242}}));
}

TEST(StatusBarProcess, AGoneBarIsForgotten) {
  Context c;
  const pid_t gone = ::fork();
  // _exit skips the exit handlers and stream buffers that the child has copied from the test.
  if (gone == 0) ::_exit(0);
  // Collects the child first, so the planted id no longer names a child of this process.
  ASSERT_EQ(ending(gone), 0);
  c.record("bar", gone);
  killStatusBar(c.x, "bar");
  EXPECT_TRUE(c.pids().empty());
}

// A group leader that is some other process's child (here a sibling's,
// whose parent has already gone): it looks like a bar, but is none of ours.
TEST(StatusBarProcess, AGroupLeaderThatIsNoChildOfOursIsNotSignalled) {
  int ids[2];
  // fork tells the leader's id only to the process in the middle; the pipe carries it on to the
  // test.
  ASSERT_EQ(::pipe(ids), 0);
  const pid_t parent = ::fork();
  if (parent == 0) {
    const pid_t leader = ::fork();
    if (leader == 0) {
      ::setsid();
      ::close(ids[0]);
      ::close(ids[1]);
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    (void)!::write(ids[1], &leader, sizeof leader);
    ::_exit(0);
  }
  ::close(ids[1]);
  pid_t leader = -1;
  ASSERT_EQ(::read(ids[0], &leader, sizeof leader), static_cast<ssize_t>(sizeof leader));
  ::close(ids[0]);
  // With the process in the middle gone, the leader has no link to the test's own children.
  ASSERT_EQ(ending(parent), 0);
  // Before its setsid the process leads no group and would be turned down for that reason, not for
  // being a stranger.
  ASSERT_TRUE(waitUntil([&] { return ::getsid(leader) == leader; }, 5s));
  Context c;
  c.record("bar", leader);
  killStatusBar(c.x, "bar");
  EXPECT_TRUE(c.pids().empty());
  // Waits the full 300 ms for something that must not happen; the leader has to be alive at the
  // end of it.
  EXPECT_FALSE(waitUntil([&] { return liveMembers(leader) == 0; }, 300ms)) << "the stranger was signalled";
  ::kill(leader, SIGKILL);
}

// Run in a child that leads a group of its own, so that a wrong signal
// ends only the child: its exit status tells which ids it survived.
TEST(StatusBarProcess, IdsThatWouldHitTheManagerAreDroppedUnsignalled) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    // Used as a target for kill, 0 means the caller's own group and -1 every process it may
    // signal; an id of 1 becomes -1 when negated to name a group. INT_MIN has no positive
    // counterpart in int. The first two ids are the child itself and the group it leads.
    const std::vector<ProcessID> ids{::getpid(), ::getpgrp(), 0, 1, -1, -7, INT_MIN};
    int bad = 0;
    for (ProcessID id : ids) {
      Context c;
      c.record("bar", id);
      killStatusBar(c.x, "bar");
      // Notes a record that was kept and goes on, so the remaining ids are tried as well. The
      // parent then sees 256 + 3 = 259, or the signal's number if the child was hit.
      if (!c.pids().empty()) bad = 1;
    }
    ::_exit(bad ? 3 : 0);
  }
  EXPECT_EQ(ending(child), 0) << "the child was signalled, or kept a record";
}

// ---- the wrapper ---------------------------------------------------------

TEST(WithSB, OrdersTheHooksAndCopiesTheRest) {
  std::vector<std::string> log;
  // Makes an action that writes its name into log. It holds log by reference, so log is declared
  // before the records that keep such actions.
  auto note = [&log](std::string s) { return [&log, s](X&) { log.push_back(s); }; };
  XConfig<Layout> conf = bareConfig();
  conf.workspaces = {"a", "b"};
  conf.modifierMask = 0x40;
  conf.borderThickness = 3;
  conf.terminalCommand = "term";
  conf.startupAction = note("own start-up");
  conf.afterRefreshHook = note("own refresh");
  // The members are given in the order log, start, kill, which is not the order they run in.
  const StatusBarConfig bar{note("log"), note("start"), note("kill")};
  const XConfig<Layout> wrapped = withSB(bar, conf);

  XConf xc;
  XState st = freshState();
  X x(xc, st);
  wrapped.startupAction(x);
  // The record's own hook runs first. The kill comes before the start, so that a bar still
  // recorded is ended before its successor takes over the entry.
  EXPECT_EQ(log, (std::vector<std::string>{"own start-up", "kill", "start"}));
  log.clear();
  wrapped.afterRefreshHook(x);
  EXPECT_EQ(log, (std::vector<std::string>{"own refresh", "log"}));
  EXPECT_EQ(wrapped.workspaces, conf.workspaces);
  EXPECT_EQ(wrapped.modifierMask, 0x40u);
  EXPECT_EQ(wrapped.borderThickness, 3u);
  EXPECT_EQ(wrapped.terminalCommand, "term");
  EXPECT_EQ(wrapped.layoutDefinition.description(), "Full");

  // Without hooks of its own only the bar's run; a failing member stops the chain.
  log.clear();
  const XConfig<Layout> bare = bareConfig();
  // The kill throws, so the start after it must not run; the log at the end holds only the
  // refresh.
  const StatusBarConfig failing{note("log"), note("start"), [](X&) -> void { throw Failure("no kill"); }};
  const XConfig<Layout> w2 = withSB(failing, bare);
  EXPECT_THROW(w2.startupAction(x), Failure);
  w2.afterRefreshHook(x);
  EXPECT_EQ(log, (std::vector<std::string>{"log"}));
}

TEST(WithSB, DefaultToggleKey) {
  XConfig<Layout> conf = bareConfig();
  conf.modifierMask = 0x40;
  // The modifier is taken from the record, while the key stays the same whatever the record says.
  EXPECT_EQ(defToggleStrutsKey(conf), (Key{0x40, 0x62}));
}

}  // namespace

namespace {

TEST(WithEasySB, BindsTheToggleKey) {
  struct Case {
    std::string name;
    Key answer;
    KeyMask mask;
    Key bound;
  };
  const std::vector<Case> cases{
      {"(0, 0) means the default key of the final record", {0, 0}, 0x8, {0x8, 0x62}},
      {"a key without modifiers", {0, 0x71}, 0x40, {0, 0x71}},
      {"a mask with key 0 is used as it is", {0x4, 0}, 0x40, {0x4, 0}},
      {"the default key", {0x40, 0x62}, 0x40, {0x40, 0x62}},
  };
  for (const auto& c : cases) {
    auto conf = configWith(Kestil::Test::Full());
    bool oldRan = false;
    conf.keyBindings = [&oldRan](const XConfig<Layout>& r) {
      KeyActionMap keys;
      // This binding sits on the default toggle key. A bar key equal to it replaces the entry, and
      // a different one is added beside it.
      keys[{r.modifierMask, 0x62}] = [&oldRan](X&) { oldRan = true; };
      keys[{0, 0x61}] = [](X&) {};
      return keys;
    };
    const StatusBarConfig bar{[](X&) {}, [](X&) {}, [](X&) {}};
    const auto wrapped = withEasySB(bar, [&c](const XConfig<Layout>&) { return c.answer; }, conf);
    XConfig<Layout> final = boxLayout(wrapped);
    // The mask changes after the wrapping, so the default key has to be worked out from the record
    // that keyBindings is given: the answer (0, 0) with mask 0x8 binds {0x8, 0x62}.
    final.modifierMask = c.mask;
    const KeyActionMap keys = final.keyBindings(final);
    EXPECT_TRUE(keys.count(c.bound)) << c.name;
    EXPECT_TRUE(keys.count({0, 0x61})) << c.name << ": the record's own keys stay";
    // Two keys of the record's own, and a third when the toggle does not fall on one of them.
    EXPECT_EQ(keys.size(), (c.bound == Key{c.mask, 0x62} ? 2u : 3u)) << c.name;
  }
}

TEST(WithEasySB, TheToggleKeyReplacesTheRecordsBinding) {
  auto conf = configWith(Kestil::Test::Full());
  conf.modifierMask = 0x40;
  bool oldRan = false;
  conf.keyBindings = [&oldRan](const XConfig<Layout>&) {
    return KeyActionMap{{{0x40, 0x62}, [&oldRan](X&) { oldRan = true; }}};
  };
  const StatusBarConfig bar{[](X&) {}, [](X&) {}, [](X&) {}};
  const XConfig<Layout> final = boxLayout(withEasySB(bar, defToggleStrutsKey, conf));
  const KeyActionMap keys = final.keyBindings(final);
  ASSERT_EQ(keys.size(), 1u);
  // The toggle sends a message to the current layout; with a layout that
  // answers nothing no refresh (and no server) is needed.
  XConf xc;
  XState st = freshState();
  X x(xc, st);
  keys.begin()->second(x);
  // The single entry left could be the old action or the new one; running it is what tells them
  // apart.
  EXPECT_FALSE(oldRan);
}

TEST(WithEasySB, StrutAvoidanceIsTheOutermostLayer) {
  auto conf = configWith(Kestil::Test::Full(), {"x"});
  conf.borderThickness = 2;
  const StatusBarConfig bar{[](X&) {}, [](X&) {}, [](X&) {}};
  const auto wrapped = withEasySB(bar, defToggleStrutsKey, conf);
  // The description does not show the added layer, so the text form is checked for it.
  EXPECT_EQ(wrapped.layoutDefinition.description(), "Full");
  std::string text;
  wrapped.layoutDefinition.showsPrec(text, 0);
  // rfind from position 0 can match only at the start, which makes this a test for the prefix: the
  // layer named first is the outermost.
  EXPECT_EQ(text.rfind("ModifiedLayout (AvoidStruts", 0), 0u) << text;
  EXPECT_EQ(wrapped.workspaces, conf.workspaces);
  EXPECT_EQ(wrapped.borderThickness, 2u);
  // These hooks must be callable in the wrapped record, since an empty std::function throws when
  // it is called.
  EXPECT_TRUE(wrapped.newWindowHook && wrapped.extraEventHook && wrapped.startupAction && wrapped.afterRefreshHook);
}

}  // namespace

// Directories and child processes, in-process: every outside tool is a
// small shell script the test writes itself.
#include <gmock/gmock.h>

#include "Kestil/LifeCycle/Fixture.hpp"

using namespace Kestil::Core;
using namespace Kestil::LifeCycle;
using namespace Kestil::Test::LifeCycleFixture;

namespace {
// ---------------------------------------------------------------- paths ----

TEST(LifeCyclePaths, JoinAndDerivedNames) {
  EXPECT_EQ(joinPath("", "kestil"), "kestil");
  // A trailing slash is not doubled, and an absolute second part replaces the directory entirely,
  // so "a" with "/abs" gives "/abs".
  EXPECT_EQ(joinPath("a/", "kestil"), "a/kestil");
  EXPECT_EQ(joinPath("a", "kestil"), "a/kestil");
  EXPECT_EQ(joinPath("a", "/abs"), "/abs");
  const Directories d{"/d", "/c/", ""};
  // The error and state files are placed under the first member, the data directory.
  EXPECT_EQ(errorFileName(d), "/d/kestil.errors");
  EXPECT_EQ(stateFileName(d), "/d/kestil.state");
  EXPECT_EQ(binFileName(d), "kestil-x86_64-linux");
  EXPECT_EQ(buildDirectoryName(d), "build-x86_64-linux");
}

TEST(LifeCyclePaths, Extension) {
  // Only the last path component counts, so the dot in "a.b" is ignored, and only its last dot
  // starts the extension. Unlike std::filesystem, a name such as ".h" is all extension.
  EXPECT_EQ(pathExtension("lib/a.b/c"), "");
  EXPECT_EQ(pathExtension("lib/x.tar.hpp"), ".hpp");
  EXPECT_EQ(pathExtension("lib/.h"), ".h");
  EXPECT_EQ(pathExtension("kestil"), "");
}

TEST(LifeCyclePaths, ListFilesRecursive) {
  TempDir t;
  EXPECT_TRUE(listFilesRecursive(t / "missing").empty());
  writeFile(t / "a", "");
  writeFile(t / ".hidden", "");
  writeFile(t / "s/b", "");
  writeFile(t / "s/deeper/c", "");
  fs::create_symlink("nowhere", t / "dangling");
  // A link back up: listing must still end, each file once.
  fs::create_directory_symlink("..", t / "s/up");
  auto files = listFilesRecursive(t.path());
  // For a path that is absent, pos returns files.size(), which is 5 here. Five distinct paths each
  // below 5 in a list of five therefore prove that nothing is missing, repeated or extra, and that
  // the link "s/up" itself is not listed.
  const auto pos = [&](const std::string& p) { return std::find(files.begin(), files.end(), p) - files.begin(); };
  ASSERT_EQ(files.size(), 5u);
  for (const auto& p : {t / "a", t / ".hidden", t / "dangling", t / "s/b", t / "s/deeper/c"})
    EXPECT_LT(pos(p), 5) << p;
  // A directory's own files come before those of its subdirectories.
  EXPECT_LT(pos(t / "a"), pos(t / "s/b"));
  EXPECT_LT(pos(t / "s/b"), pos(t / "s/deeper/c"));
}

TEST(LifeCyclePaths, ModificationTime) {
  TempDir t;
  EXPECT_EQ(modificationTimeOrNothing(t / "missing"), std::nullopt);
  writeFile(t / "f", "x");
  setMtime(t / "f", 1000);
  EXPECT_EQ(modificationTimeOrNothing(t / "f"), (FileTime{1000, 0}));
  // No time sorts before any real time, so a missing file compares as older than an existing one.
  EXPECT_LT(ModificationTime{}, modificationTimeOrNothing(t / "f"));
}

// ---------------------------------------------------------- directories ----

struct DirEnv {
  // A member left at nullopt makes EnvVar unset that variable, so the caller's own environment
  // cannot leak into a test.
  std::optional<std::string> data = {}, config = {}, cache = {}, xdgData = {}, xdgConfig = {}, xdgCache = {};
};

class LifeCycleDirectories : public ::testing::Test {
 protected:
  Directories run(const DirEnv& e) {
    // These objects live until the result has been built, then put the old values back. HOME
    // points into the temporary directory, so defaults are created there and not in the real home.
    EnvVar h("HOME", home.path()), d("KESTIL_DATA_DIR", e.data), c("KESTIL_CONFIG_DIR", e.config),
        k("KESTIL_CACHE_DIR", e.cache), xd("XDG_DATA_HOME", e.xdgData), xc("XDG_CONFIG_HOME", e.xdgConfig),
        xk("XDG_CACHE_HOME", e.xdgCache);
    return getDirectories();
  }
  Directories xdgDefaults() const {
    return {home / ".local/share/kestil", home / ".config/kestil", home / ".cache/kestil"};
  }
  TempDir home;
};

TEST_F(LifeCycleDirectories, AllThreeVariablesAreTakenVerbatim) {
  // With all three set, the values come back unchanged, even a relative one, and no directory is
  // created.
  EXPECT_EQ(run({"/no/data", "/no/config", "rel/cache"}), (Directories{"/no/data", "/no/config", "rel/cache"}));
  EXPECT_FALSE(fs::exists("/no/data"));
  EXPECT_EQ(run({"", "", ""}), (Directories{"", "", ""}));
  EXPECT_FALSE(fs::exists(home / ".config"));
}

TEST_F(LifeCycleDirectories, PartialVariablesAreIgnored) {
  // One unset variable is enough to discard the other two, and the defaults chosen instead are
  // created on disk.
  EXPECT_EQ(run({"/no/data", "/no/config", std::nullopt}), xdgDefaults());
  for (const auto& dir : {xdgDefaults().dataDirectory, xdgDefaults().configDirectory, xdgDefaults().cacheDirectory})
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
}

TEST_F(LifeCycleDirectories, LegacyDirectory) {
  const std::string legacy = home / ".kestil";
  fs::create_directories(legacy + "/kestil");  // a directory does not count
  EXPECT_EQ(run({}), xdgDefaults());
  writeFile(legacy + "/build", "");  // not even executable
  // The run above has already created the default directories, yet the legacy one still wins and
  // serves as all three.
  EXPECT_EQ(run({}), (Directories{legacy, legacy, legacy}));
  // Both entries must go, so that the next run can depend only on "kestil" being a plain file.
  fs::remove(legacy + "/build");
  fs::remove(legacy + "/kestil");
  writeFile(legacy + "/kestil", "");
  EXPECT_EQ(run({}), (Directories{legacy, legacy, legacy}));
}

TEST_F(LifeCycleDirectories, XdgVariables) {
  TempDir x;
  // The doubled slash and the "." are normalised away, giving x/data/kestil, while a relative
  // value is ignored in favour of the default under HOME.
  const Directories d = run({.xdgData = x.path() + "//data/./", .xdgConfig = "relative", .xdgCache = ""});
  EXPECT_EQ(d, (Directories{x / "data/kestil", home / ".config/kestil", home / ".cache/kestil"}));
  EXPECT_TRUE(fs::is_directory(x / "data/kestil"));
}

TEST_F(LifeCycleDirectories, FileInTheWayFails) {
  writeFile(home / ".config/kestil", "not a directory");
  EXPECT_THROW(run({}), std::exception);
  // Directories are made in the order data, config, cache, so a failure at the second leaves the
  // first behind and never reaches the third.
  EXPECT_TRUE(fs::is_directory(home / ".local/share/kestil"));
  EXPECT_FALSE(fs::exists(home / ".cache/kestil"));
}

// ------------------------------------------------------------ processes ----

class LifeCycleProcesses : public ::testing::Test {
 protected:
  void SetUp() override { installSignalHandlers(); }
  // Signal dispositions belong to the whole process. Left ignored, SIGCHLD would make later waits
  // for a child fail with ECHILD.
  void TearDown() override { restoreSignalHandlers(); }
  // Runs command through spawnPID and waits for the file it writes last.
  std::string spawnAndRead(const std::string& command, const std::string& done) {
    // spawnPID does not wait for the command, so the command must create the done file only after
    // its last write to done.out.
    spawnPID(command);
    EXPECT_TRUE(waitUntil([&] { return fs::exists(done); }));
    return readFile(done + ".out");
  }
  TempDir t;
};

TEST_F(LifeCycleProcesses, SignalDispositions) {
  EXPECT_TRUE(ignored(SIGPIPE));
  EXPECT_TRUE(ignored(SIGCHLD));
  restoreSignalHandlers();
  EXPECT_FALSE(ignored(SIGPIPE));
  EXPECT_FALSE(ignored(SIGCHLD));
  // This also makes SIGPIPE ignored again, which the write below depends on.
  installSignalHandlers();  // no children at all: still fine
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  EXPECT_EQ(::write(fds[1], "x", 1), -1);  // an error, not the end of us
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
}

TEST_F(LifeCycleProcesses, InstallCollectsEndedChildrenOnly) {
  // Ended children stay as zombies only while SIGCHLD has its default disposition; if it were
  // ignored, the wait for 'Z' would time out.
  restoreSignalHandlers();
  std::vector<pid_t> ended;
  for (int i = 0; i < 2; ++i) {
    const pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ended.push_back(p);
  }
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  for (pid_t p : ended) ASSERT_TRUE(waitUntil([&] { return procState(p) == 'Z'; }));
  // Ignoring SIGCHLD does not remove zombies that already exist, so the install has to collect
  // them itself, without blocking on the child that is still paused.
  installSignalHandlers();
  for (pid_t p : ended) EXPECT_EQ(procState(p), std::nullopt);
  EXPECT_NE(procState(running), std::nullopt);
  ::kill(running, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return !procState(running); }));  // reaped by the system
}

TEST_F(LifeCycleProcesses, SpawnedChildThroughTheShell) {
  const std::string f = t / "r";
  // $$ is the shell's own pid, so these entries describe the spawned shell and not the readlink or
  // cat it runs.
  const std::string out = spawnAndRead(
      "echo one > " + f + ".out; echo \"$0\" >> " + f + ".out; cat >> " + f + ".out; readlink /proc/$$/fd/0 >> " +
          f + ".out; cat /proc/$$/status >> " + f + ".out; cat /proc/$$/stat >> " + f + ".out; touch " + f,
      f);
  const auto ls = lines(out);
  ASSERT_GE(ls.size(), 4u);
  EXPECT_EQ(ls[0], "one");
  EXPECT_EQ(ls[1], "/bin/sh");
  EXPECT_EQ(ls[2], "/dev/null");  // and cat read end-of-file at once
  // Ignored signals stay ignored across exec, so they must be reset in the child before the shell
  // starts. SIGPIPE is 13, so it would show as bit 12 of the mask.
  const auto ign = ignoredIn(out);
  EXPECT_EQ(std::count(ign.begin(), ign.end(), SIGPIPE), 0);
  EXPECT_EQ(std::count(ign.begin(), ign.end(), SIGCHLD), 0);
  // pid, (comm), state, ppid, pgrp, session
  std::istringstream stat(out.substr(out.rfind(") ") + 2));
  char state;
  long ppid, pgrp, session;
  stat >> state >> ppid >> pgrp >> session;
  // The last " (" lies in the stat line, after the status text with its own parentheses, and the
  // newline before it marks where the pid starts.
  const long pid = std::stol(out.substr(out.rfind('\n', out.rfind(" (")) + 1));
  EXPECT_EQ(pgrp, pid);
  // A session id equal to the pid means the child leads a session of its own, detached from the
  // test's.
  EXPECT_EQ(session, pid);
}

TEST_F(LifeCycleProcesses, SpawnPidIsTheSessionAndLeavesNoZombie) {
  const std::string f = t / "r";
  // The rename makes the file appear only once it is complete, so its existence is enough to wait
  // for.
  const pid_t pid = spawnPID("cat /proc/$$/stat > " + f + ".out; mv " + f + ".out " + f);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(f); }));
  std::string stat = readFile(f);
  EXPECT_EQ(std::stol(stat), pid);
  EXPECT_TRUE(waitUntil([&] { return !procState(pid); }));
}

TEST_F(LifeCycleProcesses, ChildOfAManagerWithoutStdin) {
  // With descriptor 0 closed, the next open can return 0 itself, a case where closing the "spare"
  // descriptor after a dup2 would lose standard input.
  const int saved = ::dup(0);
  ::close(0);
  const std::string f = t / "r";
  spawnPID("readlink /proc/$$/fd/0 > " + f + ".out; touch " + f);
  ::dup2(saved, 0);
  ::close(saved);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(f); }));
  EXPECT_EQ(readFile(f + ".out"), "/dev/null\n");
}

TEST_F(LifeCycleProcesses, XforkReportsAFailureOfTheAction) {
  const std::string f = t / "err", g = t / "unknown";
  // The action runs in a child, so reopening stderr there leaves the test's own stderr alone.
  xfork([&] {
    ::freopen(f.c_str(), "w", stderr);
    throw Failure("the action failed");
  });
  xfork([&] {
    ::freopen(g.c_str(), "w", stderr);
    throw 7;
  });
  // The content is polled, not mere existence, because freopen creates the file empty before the
  // message is written.
  EXPECT_TRUE(waitUntil([&] { return readFile(f) == "the action failed\n"; }));
  EXPECT_TRUE(waitUntil([&] { return readFile(g) == "unknown exception\n"; })) << readFile(g);
}

TEST_F(LifeCycleProcesses, Xmessage) {
  const std::string fontSet =
      "*fontSet:-*-fixed-medium-r-normal-*-18-*-*-*-*-*-*-*,-*-fixed-*-*-*-*-18-*-*-*-*-*-*-*,"
      "-*-*-*-*-*-*-18-*-*-*-*-*-*-*";
  {
    const std::string box = recorder(t, "box");
    EnvVar e("KESTIL_XMESSAGE", box);
    xmessage("two\nlines");
    EXPECT_THAT(recordedArgs(box + ".args"), ElementsAre(box, "-default", "okay", "-xrm", "*international:true",
                                                          "-xrm", fontSet, "two\nlines"));
  }
  {
    recorder(t, "xmessage");
    EnvVar e("KESTIL_XMESSAGE", std::nullopt);
    EnvVar p("PATH", t.path() + ":" + std::getenv("PATH"));
    xmessage("found on the path");
    const auto args = recordedArgs(t / "xmessage.args");
    // Program, six option words and the message make eight; stopping here on a mismatch keeps the
    // indexing below in range.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[0], t / "xmessage");  // the script's path: found on PATH
    EXPECT_EQ(args[7], "found on the path");
  }
}

}  // namespace

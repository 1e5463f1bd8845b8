// A build ended by a signal, killed outright, or waiting for another.
#include "Kestil/LifeCycle/BuildSignals.hpp"

#include "Kestil/LifeCycle/Fixture.hpp"

using namespace Kestil::Core;
using namespace Kestil::LifeCycle;
using namespace Kestil::Test::LifeCycleFixture;

namespace {

// Ctrl-C reaches the whole group, so the command may end by it before the
// wait looks: the command has ended and the signal is held when the wait
// begins. The signal counts as come, not the command's end.
TEST(LifeCycleBuildSignals, ASignalThatComesWithTheCommandsEndCountsAsCome) {
  for (const int sig : endingSignals) {
    SCOPED_TRACE(sig);
    BuildSignals during;
    const pid_t command = ::fork();
    if (command == 0) ::_exit(0);
    ASSERT_TRUE(waitUntil([&] { return procState(command) == 'Z'; }));
    ::kill(::getpid(), sig);
    int ended = 0;
    try {
      during.waitFor(command);
    } catch (const BuildEnded& e) {
      ended = e.signal;
    }
    EXPECT_EQ(ended, sig);
    EXPECT_EQ(during.end(), sig);
    ::waitpid(command, nullptr, WNOHANG);
  }
  restoreSignalHandlers();
}

// The names left in the cache directory.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// recompile in a child of its own process group, with the ending signals
// at their defaults and its standard error in errFile; its pid.
pid_t recompileInChild(const Directories& dirs, const std::string& errFile, bool force = true) {
  ::signal(SIGCHLD, SIG_DFL);  // the test waits for it
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 2);
    recompile(dirs, force);
    ::_exit(0);
  }
  ::setpgid(pid, pid);
  return pid;
}

bool gone(pid_t pid) { return !procState(pid) || *procState(pid) == 'Z'; }

std::vector<pid_t> pidsIn(const std::string& file) {
  std::vector<pid_t> pids;
  std::istringstream in(readFile(file));
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

// Ctrl-C in the terminal (to the whole group), the terminal closed, or a
// signal to kestil alone, while the linker or the build script writes: the
// commands and what they started end (a command that catches the signal
// gets it), the last program is as it was, and kestil ends by that signal.
TEST_F(LifeCycleBuild, ASignalEndsTheBuildAndKeepsTheLastProgram) {
  // The stand-in empties its output and starts a helper (which, in the
  // background, ignores SIGINT); both write once told to go on.
  const std::string body =
      "out=$1\n" + std::string(findOutput) +
      "trap 'echo \"$$\" > \"$CAUGHT\"; exit 1' TERM\n"
      ": > \"$out\"\n"
      "sh -c 'until [ -e \"$GO\" ]; do sleep 0.01; done; echo > \"$HELPED\"' &\n"
      "echo $$ $! > \"$PIDS.tmp\"; mv \"$PIDS.tmp\" \"$PIDS\"\n"
      "until [ -e \"$GO\" ]; do sleep 0.01; done\n"
      "echo new > \"$out\"\n";
  const std::string linker = tool("cc", body);
  EnvVar ghc("KESTIL_GHC", linker), go("GO", t / "go"), helped("HELPED", t / "helped"), pids("PIDS", t / "pids"),
      caught("CAUGHT", t / "caught");
  struct Case {
    const char* name;
    int signal;
    bool wholeGroup;
    bool script;
  };
  int n = 0;
  for (const auto& c : std::vector<Case>{{"Ctrl-C", SIGINT, true, false},
                                         {"terminal closed", SIGHUP, true, false},
                                         {"kestil alone", SIGTERM, false, false},
                                         {"kestil alone, build script", SIGTERM, false, true}}) {
    SCOPED_TRACE(c.name);
    // A cache directory of its own: nothing of one case reaches the next.
    Directories own = dirs;
    own.cacheDirectory = t / ("cache-" + std::to_string(n++));
    fs::create_directories(own.cacheDirectory);
    for (const auto& f : {"go", "helped", "pids", "caught"}) fs::remove(t / f);
    fs::remove(cfg("build"));
    if (c.script) writeFile(cfg("build"), "#!/bin/sh\n" + body, true);
    writeFile(binFileName(own), "old program\n");
    ::chmod(binFileName(own).c_str(), 0751);
    setMtime(binFileName(own), 1000);
    const pid_t kestil = recompileInChild(own, t / "stderr");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(t / "pids"); }));
    const auto started = pidsIn(t / "pids");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(readFile(binFileName(own)), c.script ? "" : "old program\n");
    ::kill(c.wholeGroup ? -kestil : kestil, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(kestil, &status, 0), kestil);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    // Passed on, not only killed later.
    if (c.signal == SIGTERM) {
      EXPECT_EQ(pidsIn(t / "caught"), std::vector<pid_t>{started[0]});
    }
    // A build that went on would now write its program.
    writeFile(t / "go", "");
    EXPECT_TRUE(waitUntil([&] { return gone(started[0]) && gone(started[1]); }));
    EXPECT_EQ(readFile(binFileName(own)), "old program\n");
    EXPECT_FALSE(fs::exists(t / "helped"));
    struct stat st;
    ASSERT_EQ(::stat(binFileName(own).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(modificationTimeOrNothing(binFileName(own)), (FileTime{1000, 0}));
    std::vector<std::string> left = {"kestil-x86_64-linux"};
    if (!c.script) left.insert(left.begin(), "build-x86_64-linux");
    EXPECT_EQ(entries(own.cacheDirectory), left);
    // Interrupted, not failed: the next start builds again.
    for (const auto& f : {own.cacheDirectory + "/build-x86_64-linux/failed", dirs.dataDirectory + "/kestil.failed"})
      EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_THAT(readFile(t / "stderr"),
                HasSubstr("Kestil recompilation ended by signal " + std::to_string(c.signal) + " ("));
  }
}

// kestil killed outright while a forced build runs that will fail to link:
// the compiler goes on, a start runs meanwhile, and once the compiler has
// ended (removing its output, as a linker that fails does) the program is
// still the one that last built, and runs.
TEST_F(LifeCycleBuild, AKilledBuildsCompilerCannotTouchTheProgram) {
  const std::string program = "#!/bin/sh\necho last program\n";
  writeFile(binFileName(dirs), program, true);
  setMtime(binFileName(dirs), 1000);
  EnvVar ghc("KESTIL_GHC", tool("cc", std::string(findOutput) +
                                          "echo $$ > \"$PIDS.tmp\"; mv \"$PIDS.tmp\" \"$PIDS\"\n"
                                          "until [ -e \"$GO\" ]; do sleep 0.01; done\n"
                                          "rm -f \"$out\"; echo 'undefined reference' >&2; exit 1\n"));
  EnvVar go("GO", t / "go"), pids("PIDS", t / "pids");
  const pid_t kestil = recompileInChild(dirs, t / "stderr");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(t / "pids"); }));
  const pid_t compiler = pidsIn(t / "pids").at(0);
  ::kill(kestil, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(kestil, &status, 0), kestil);
  {
    // The next start, while the compiler still runs.
    CapturedStderr err;
    EXPECT_TRUE(recompile(dirs, false));
  }
  writeFile(t / "go", "");
  ASSERT_TRUE(waitUntil([&] { return gone(compiler); }));
  EXPECT_EQ(readFile(binFileName(dirs)), program);
  EXPECT_THAT(entries(dirs.cacheDirectory), ElementsAre("build-x86_64-linux", "kestil-x86_64-linux"));
  ::signal(SIGCHLD, SIG_DFL);
  EXPECT_EQ(std::system((binFileName(dirs) + " > " + t / "ran").c_str()), 0);
  EXPECT_EQ(readFile(t / "ran"), "last program\n");
}

// The commands run with the signal mask kestil was given, not with what it
// holds back while they run. The build script is a plain program (a shell
// would clear its mask itself), cat of the program's path, a pipe that
// holds it until the test opens the pipe.
TEST_F(LifeCycleBuild, CommandsRunWithTheCallersSignalMask) {
  fs::copy_file("/bin/cat", cfg("build"));
  ::chmod(cfg("build").c_str(), 0755);
  ASSERT_EQ(::mkfifo(binFileName(dirs).c_str(), 0600), 0);
  const pid_t kestil = recompileInChild(dirs, t / "stderr");
  pid_t command = 0;
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::istringstream fields(Kestil::Test::statFields(std::stoi(name)));
      char state;
      pid_t parent = 0;
      if (fields >> state >> parent && parent == kestil && readFile(e.path() / "comm") == "build\n")
        command = std::stoi(name);
    }
    return command != 0;
  }));
  const std::string status = readFile("/proc/" + std::to_string(command) + "/status");
  EXPECT_EQ(status.substr(status.find("SigBlk:"), 24), "SigBlk:\t0000000000000000");
  ::close(::open(binFileName(dirs).c_str(), O_WRONLY | O_CLOEXEC));
  int wait = 0;
  ASSERT_EQ(::waitpid(kestil, &wait, 0), kestil);
  EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0) << wait << readFile(t / "stderr");
}

// A build script killed outright leaves the last program set aside, and
// any build hidden files beside it: the next build, or start, puts the
// program back and removes the rest.
TEST_F(LifeCycleBuild, WhatAKilledBuildLeftIsPutBackOrRemoved) {
  writeFile(binFileName(dirs), "old program\n");
  ::chmod(binFileName(dirs).c_str(), 0751);
  setMtime(binFileName(dirs), 1000);
  writeFile(cfg("build"), "#!/bin/sh\n: > \"$1\"; kill -9 $PPID\n", true);
  const pid_t kestil = recompileInChild(dirs, t / "stderr");
  int status = 0;
  ASSERT_EQ(::waitpid(kestil, &status, 0), kestil);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_EQ(readFile(binFileName(dirs)), "");
  fs::remove(cfg("build"));
  writeFile(joinPath(dirs.cacheDirectory, ".kestil-x86_64-linux.aB3dE9"), "partial output");
  writeFile(cfg("kestil"), "");
  EnvVar ghc("KESTIL_GHC", tool("cc", "echo ran >> \"$RECORD\"; exit 1\n")), rec("RECORD", t / "record");
  CapturedStderr err;
  // A start: the program is back with its times, so the source is newer.
  EXPECT_FALSE(recompile(dirs, false));
  EXPECT_EQ(readFile(t / "record"), "ran\n");
  EXPECT_EQ(readFile(binFileName(dirs)), "old program\n");
  EXPECT_THAT(entries(dirs.cacheDirectory), ElementsAre("build-x86_64-linux", "kestil-x86_64-linux"));
  EXPECT_EQ(lines(err.text()).front(), "Kestil put back the last compiled program " + quote(binFileName(dirs)) +
                                           ", which a build that was killed had set aside.");
}

// A second start while a build runs waits for it, and says so.
TEST_F(LifeCycleBuild, AStartThatWaitsForAnotherBuildSaysSo) {
  // The lock as a build holds it, in a process of its own: the lock stays
  // with every process that shares the descriptor.
  ::signal(SIGCHLD, SIG_DFL);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int lock = ::open(dirs.cacheDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::flock(lock, LOCK_EX);
    writeFile(t / "locked", "");
    waitUntil([&] { return fs::exists(t / "go"); }, std::chrono::seconds(30));
    ::_exit(0);
  }
  ASSERT_TRUE(waitUntil([&] { return fs::exists(t / "locked"); }));
  EnvVar ghc("KESTIL_GHC", tool("cc", "echo ran >> \"$RECORD\"\n" + writesProgram)), rec("RECORD", t / "record");
  const pid_t kestil = recompileInChild(dirs, t / "stderr");
  const std::string waiting = "Kestil is waiting for another build in " + quote(dirs.cacheDirectory) + " to end.\n";
  EXPECT_TRUE(waitUntil([&] { return readFile(t / "stderr") == waiting; })) << readFile(t / "stderr");
  EXPECT_FALSE(fs::exists(t / "record"));
  writeFile(t / "go", "");
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_EQ(::waitpid(kestil, &status, 0), kestil);
  EXPECT_EQ(readFile(t / "record"), "ran\n");
  EXPECT_EQ(lines(readFile(t / "stderr")).front() + "\n", waiting);
}

}  // namespace

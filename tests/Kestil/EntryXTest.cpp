// The program's command line, run as a process: the answers, the requests to
// a running manager, the hand-over to the compiled configuration and, once,
// a real build of a configuration against the installed library.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Kestil/Core.hpp"
#include "Kestil/LifeCycle.hpp"
#include "support/Bus.hpp"
#include "support/Files.hpp"
#include "support/Records.hpp"
#include "Kestil/Main.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

// Xlib last: its macros clash with GoogleTest.
#include <X11/Xlib.h>
#include <poll.h>

namespace Kestil::Test {

using namespace std::chrono_literals;
namespace {

namespace fs = std::filesystem;

const std::string usage =
    "Usage: kestil [OPTION]\n"
    "Options:\n"
    "  --help                       Print this message\n"
    "  --version                    Print the version number\n"
    "  --recompile                  Recompile your kestil\n"
    "  --replace                    Replace the running window manager with kestil\n"
    "  --restart                    Request a running kestil process to restart\n";

struct Exit {
  int status = -1;  // -1: did not end by itself
  std::string out, err;
};

class EntryXTest : public testing::Test {
 protected:
  // The stock program speaks to a session bus before anything else.
  EntryXTest() : home_(std::make_shared<TempDir>()) { setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1); }
  std::pair<std::string, std::string> busVariable() const { return {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}; }

  std::string home() const { return home_->path(); }
  std::string config() const { return home() + "/config"; }
  std::string cache() const { return home() + "/cache"; }
  std::string data() const { return home() + "/data"; }
  std::string bin() const { return cache() + "/kestil-x86_64-linux"; }
  Kestil::Core::Directories dirs() const { return {data(), config(), cache()}; }

  // The program under a name of our choosing (a link to the built one).
  std::string as(const std::string& name) {
    const std::string link = home() + "/bin/" + name;
    fs::create_directories(home() + "/bin");
    if (!fs::exists(link)) fs::create_symlink(programPath("kestil"), link);
    return link;
  }

  // Runs the program in the temporary home to its end.
  // A build of the whole stock configuration under the sanitizers, on a
  // machine busy with other tests, has been seen to take 90 s.
  Exit run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
           const std::string& program = "", const std::string& display = "") {
    // Defaults first: a test's own setting wins.
    env.insert(env.begin(), {{"KESTIL_XMESSAGE", "/bin/true"}, busVariable()});
    Runner r(program.empty() ? programPath("kestil") : program, display, home_,
             {.args = std::move(args), .env = std::move(env), .pathPrefix = {}});
    const auto status = r.waitExit(300s);
    Exit e;
    if (status && WIFEXITED(*status)) e.status = WEXITSTATUS(*status);
    e.out = r.stdoutText();
    e.err = r.stderrText();
    return e;
  }

  std::string handOverLine(const std::string& name = "kestil") const {
    return "Kestil is recompiling and replacing itself with another Kestil process because the current process "
           "is called \"" +
           name + "\" but the compiled configuration should be called \"kestil-x86_64-linux\"\n";
  }
  std::string noneLine() const {
    const auto q = [&](const char* f) { return "\"" + config() + "/" + f + "\""; };
    return "Kestil will use ghc to recompile, because none of " + q("build") + ", " + q("stack.yaml") + ", " +
           q("flake.nix") + ", " + q("default.nix") + " exist.\n";
  }

  // The built tree installed into prefix.
  void install(const std::string& prefix) {
    const auto r = runCommand({"cmake", "--install", KESTIL_BUILD_DIR, "--prefix", prefix}, "", 120s);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  Bus bus_;
  std::shared_ptr<TempDir> home_;
};

void setMtime(const std::string& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

const std::string skipping =
    "Kestil skipping recompile because it is not forced (e.g. via --recompile), and neither kestil nor any "
    "*.cpp / *.hpp / *.h files in lib/ have been changed.\n";

TEST_F(EntryXTest, Help) {
  const Exit e = run({"--help"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, usage);  // through a path, the name alone
  EXPECT_EQ(e.err, "");
  for (const auto& line : {"  --help", "  --version", "  --recompile", "  --replace", "  --restart"}) {
    const auto at = usage.find(line);
    EXPECT_EQ(usage.find_first_not_of(' ', at + std::string(line).size()) - usage.rfind('\n', at) - 1, 31u);
  }
}

TEST_F(EntryXTest, Versions) {
  Exit e = run({"--version"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, "kestil 0.18.0.9\n");
  e = run({"--verbose-version"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, "kestil 0.18.0.9 compiled by g++ " + std::to_string(__GNUC__) + "." +
                       std::to_string(__GNUC_MINOR__) + " for x86_64-linux \nXinerama: True\n");
}

TEST_F(EntryXTest, EveryInvocationResolvesTheDirectories) {
  // Without the KESTIL_* variables: the XDG directories, created.
  ProcessOptions o;
  o.args = {"--version"};
  o.env = {{"HOME", home()}, {"XDG_CACHE_HOME", home() + "/xdg-cache"}};
  o.unsetEnv = {"KESTIL_DATA_DIR", "KESTIL_CONFIG_DIR", "KESTIL_CACHE_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
  Process p(programPath("kestil"), o);
  const auto status = p.waitExit(30s);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << p.stderrText();
  for (const auto& d : {"/.local/share/kestil", "/.config/kestil", "/xdg-cache/kestil"})
    EXPECT_TRUE(fs::is_directory(home() + d)) << d;
}

TEST_F(EntryXTest, UnknownArgumentsBeforeAnyDisplay) {
  // No display at all: the refusal comes first. "--help" with more is no
  // usage request.
  for (const auto& [args, printed] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--help", "now"}, R"(["--help","now"])"},
           {{"--restart", "x"}, R"(["--restart","x"])"},
           {{"-v"}, R"(["-v"])"}}) {
    const Exit e = run(args, {}, as("kestil-x86_64-linux"));
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "kestil-x86_64-linux: user error (unrecognized flags:" + printed + ")\n");
  }
}

TEST_F(EntryXTest, HandOverToTheCompiledProgram) {
  writeFile(bin(), "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" \"$MARK\" > " + home() + "/record\n", true);
  const Exit e = run({"--foo", "two words"}, {{"MARK", "env passed on"}});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, handOverLine() + noneLine() + skipping);
  EXPECT_EQ(readFile(home() + "/record"), bin() + "\n--foo\ntwo words\nenv passed on\n");
}

TEST_F(EntryXTest, HandOverRebuildsWhenStale) {
  writeFile(config() + "/kestil", "source");
  const std::string cc =
      "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
      "printf '#!/bin/sh\\necho \"compiled $*\" > " + home() + "/record\\n' > \"$out\"; chmod +x \"$out\"\n";
  writeFile(home() + "/cc", cc, true);
  const Exit e = run({"--replace-not", "x"}, {{"KESTIL_GHC", home() + "/cc"}});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, handOverLine() + noneLine() + "Kestil recompiling because some files have changed.\n" +
                       "Kestil recompilation process exited with success!\n");
  EXPECT_EQ(readFile(home() + "/record"), "compiled --replace-not x\n");
}

TEST_F(EntryXTest, FailedHandOverStartsInThisProcess) {
  writeFile(config() + "/kestil", "source");
  writeFile(home() + "/cc", "#!/bin/sh\necho 'kestil:1:1: error: broken' >&2\nexit 1\n", true);
  const Exit e = run({"--foo"}, {{"KESTIL_GHC", home() + "/cc"}});
  EXPECT_EQ(e.status, 1);
  const std::string expected =
      handOverLine() + noneLine() + "Kestil recompiling because some files have changed.\n" +
      "Errors detected while compiling kestil config: " + config() + "/kestil\n$ " + home() + "/cc";
  EXPECT_EQ(e.err.substr(0, expected.size()), expected);
  const std::string tail = "kestil:1:1: error: broken\n\nPlease check the file for errors.\n\n"
                           "executeFile: " + bin() + ": No such file or directory\n"
                           "kestil: user error (unrecognized flags:[\"--foo\"])\n";
  ASSERT_GE(e.err.size(), tail.size());
  EXPECT_EQ(e.err.substr(e.err.size() - tail.size()), tail);
}

TEST_F(EntryXTest, Recompile) {
  struct Case {
    const char* name;
    std::string compiler;
    int status;
    const char* last;
  };
  for (const auto& c : std::vector<Case>{
           {"success", "#!/bin/sh\nfor a; do [ \"$prev\" = -o ] && echo built > \"$a\"; prev=$a; done\n", 0,
            "Kestil recompilation process exited with success!\n"},
           {"failure", "#!/bin/sh\nexit 2\n", 1, "Please check the file for errors.\n\n"}}) {
    SCOPED_TRACE(c.name);
    writeFile(home() + "/cc", c.compiler, true);
    // Forced: also when nothing changed.
    const Exit e = run({"--recompile"}, {{"KESTIL_GHC", home() + "/cc"}});
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.err.substr(0, noneLine().size() + 29), noneLine() + "Kestil recompiling (forced).\n");
    EXPECT_EQ(e.err.substr(e.err.size() - std::string(c.last).size()), c.last);
  }
  const Exit e = run({"--recompile"}, {{"KESTIL_GHC", home() + "/no-such-compiler"}});
  EXPECT_EQ(e.status, 1);
  const std::string tail = "kestil: runProc: " + home() + "/no-such-compiler: No such file or directory\n\n"
                           "Please check the file for errors.\n\n";
  ASSERT_GE(e.err.size(), tail.size()) << e.err;
  EXPECT_EQ(e.err.substr(e.err.size() - tail.size()), tail);
}

// A compiler that cannot be started is a failed build: the user's last
// program runs, and the box says why it was not rebuilt.
TEST_F(EntryXTest, ACompilerThatCannotStartHandsOverToTheLastProgram) {
  writeFile(bin(), "#!/bin/sh\necho \"last program $*\" > " + home() + "/record\n", true);
  setMtime(bin(), 1000);
  writeFile(config() + "/kestil", "source");
  writeFile(home() + "/box", "#!/bin/sh\nprintf '%s' \"$7\" > " + home() + "/box.tmp; mv " + home() + "/box.tmp " +
                                 home() + "/box.text\n",
            true);
  const Exit e = run({"--foo"}, {{"KESTIL_GHC", home() + "/no-such-compiler"}, {"KESTIL_XMESSAGE", home() + "/box"}});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(readFile(home() + "/record"), "last program --foo\n");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home() + "/box.text"); }));
  const std::string box = readFile(home() + "/box.text");
  EXPECT_EQ(box.rfind("Errors detected while compiling kestil config: " + config() + "/kestil\n$ " + home() +
                          "/no-such-compiler ",
                      0),
            0u)
      << box;
  EXPECT_NE(box.find("\nkestil: runProc: " + home() + "/no-such-compiler: No such file or directory\n"),
            std::string::npos)
      << box;
}

// A cache directory with no room for a second program (a limit on the size
// of the files kestil writes stands in for a full disk): the build fails,
// whether the compiler writes the new program or the program is set aside
// for a build script; the report is on standard error and in the box, the
// last program runs, and the next start does not build again.
TEST_F(EntryXTest, NoRoomForASecondProgramIsAFailedBuild) {
  struct Case {
    const char* name;
    bool script;
  };
  for (const auto& c : std::vector<Case>{{"compiler", false}, {"build script", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache());
    fs::remove_all(config());
    for (const auto& f : {"record", "ran", "box.text"}) fs::remove(home() + "/" + f);
    // A program of 4 MB, over the limit of 1 or 2 MB (the shell's blocks).
    writeFile(bin(), "#!/bin/sh\necho \"last program $*\" >> " + home() + "/ran\nexit 0\n" + std::string(4 << 20, '#'),
              true);
    setMtime(bin(), 1000);
    writeFile(config() + "/kestil", "source");
    const std::string build = "#!/bin/sh\necho ran >> " + home() + "/record\n" +
                              "for a; do [ \"$prev\" = -o ] && { cat " + bin() + " > \"$a\" || exit 1; }; prev=$a; done\n";
    if (c.script)
      writeFile(config() + "/build", build + "cat " + bin() + " > \"$1\"\n", true);
    else
      writeFile(home() + "/cc", build, true);
    writeFile(home() + "/limited",
              "#!/bin/sh\ntrap '' XFSZ\nulimit -f 2048\nexec " + as("kestil") + " \"$@\"\n", true);
    writeFile(home() + "/box", "#!/bin/sh\nprintf '%s' \"$7\" > " + home() + "/box.tmp; mv " + home() +
                                   "/box.tmp " + home() + "/box.text\n",
              true);
    const std::vector<std::pair<std::string, std::string>> env = {{"KESTIL_GHC", home() + "/cc"},
                                                                  {"KESTIL_XMESSAGE", home() + "/box"}};
    Exit e = run({"--foo"}, env, home() + "/limited");
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(readFile(home() + "/ran"), "last program --foo\n");
    EXPECT_NE(e.err.find("\nErrors detected while compiling kestil config: " + config() + "/kestil\n"),
              std::string::npos)
        << e.err;
    // What failed, each file named once.
    const std::string why =
        c.script ? "\nkestil: copyFile: " + bin() + " to " + cache() + "/.kestil-x86_64-linux.kept: " : ": ";
    EXPECT_NE(e.err.find(why + "File too large\n"), std::string::npos) << e.err;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home() + "/box.text"); }));
    EXPECT_EQ(readFile(home() + "/box.text").rfind("Errors detected while compiling kestil config: ", 0), 0u);

    e = run({"--foo"}, env, home() + "/limited");
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(readFile(home() + "/ran"), "last program --foo\nlast program --foo\n");
    EXPECT_EQ(e.err.find("Errors detected"), std::string::npos) << e.err;
    EXPECT_EQ(readFile(home() + "/record"), c.script ? "" : "ran\n");
  }
}

// The program handed over to after a build runs with the signal mask that
// kestil was started with, not the one the build held.
TEST_F(EntryXTest, TheProgramHandedOverToAfterABuildHasTheCallersSignalMask) {
  writeFile(config() + "/kestil", "source");
  writeFile(home() + "/cc", "#!/bin/sh\nfor a; do [ \"$prev\" = -o ] && cp /bin/cat \"$a\"; prev=$a; done\n", true);
  // The compiled program is cat, which prints its own status.
  const Exit e = run({"/proc/self/status"}, {{"KESTIL_GHC", home() + "/cc"}});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("\nSigBlk:\t0000000000000000\n"), std::string::npos) << e.out;
}

TEST_F(EntryXTest, FailureOfAnyKindEndsWithItsLineAndStatusOne) {
  using namespace Kestil::Core;
  // Only the argument handler is reached; it throws what no one expects.
  auto conf = Kestil::Test::configWith(Layout(nullptr, {}), {});
  conf.extraArgsHandler = [](const std::vector<std::string>&, XConfig<Layout>) -> XConfig<Layout> { throw 42; };
  EXPECT_EXIT(
      {
        ::setenv("KESTIL_DATA_DIR", data().c_str(), 1);
        ::setenv("KESTIL_CONFIG_DIR", config().c_str(), 1);
        ::setenv("KESTIL_CACHE_DIR", cache().c_str(), 1);
        Main::kestilEntry(conf);
      },
      testing::ExitedWithCode(1), "\n" + Main::getProgName() + ": unknown exception\n$");
}

class EntryDisplayXTest : public EntryXTest {
 protected:
  EntryDisplayXTest() : conn_(server_.display()) {}
  Xvfb server_;
  XConnection conn_;
};

// True once a KESTIL_RESTART client message reaches the root window.
bool waitRestartMessage(Display* d) {
  const Atom restart = XInternAtom(d, "KESTIL_RESTART", False);
  return waitUntil([&] {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.message_type == restart) return true;
    }
    return false;
  });
}

TEST_F(EntryDisplayXTest, RestartWithNoManager) {
  Display* d = conn_.get();
  XSelectInput(d, conn_.root(), StructureNotifyMask);
  XSync(d, False);
  const Exit e = run({"--restart"}, {}, "", server_.display());
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, "");
  EXPECT_TRUE(waitRestartMessage(d));
  // Without a display there is nobody to ask.
  const Exit none = run({"--restart"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err, "");
}

TEST_F(EntryDisplayXTest, RestartTheRunningManager) {
  // The manager restarts as "kestil" from PATH: the stock program again.
  as("kestil");
  Runner wm(programPath("kestil"), server_.display(), home_,
            {.args = {}, .env = {{"KESTIL_XMESSAGE", "/bin/true"}, busVariable()}, .pathPrefix = home() + "/bin"});
  Client c(server_.display());
  ASSERT_TRUE(conn_.waitWMState(c.window(), 1)) << wm.stderrText();
  const Exit e = run({"--restart"}, {}, "", server_.display());
  EXPECT_EQ(e.status, 0) << e.err;
  // The new image starts from the name "kestil" again: a second hand-over.
  EXPECT_TRUE(waitUntil([&] { return count(wm.stderrText(), handOverLine()) == 2; })) << wm.stderrText();
  EXPECT_TRUE(wm.running());
  // It read and removed the state file the old one wrote, and keeps the window.
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(data() + "/kestil.state"); }));
  EXPECT_TRUE(conn_.waitWMState(c.window(), 1));
  Client later(server_.display());
  EXPECT_TRUE(conn_.waitWMState(later.window(), 1)) << wm.stderrText();
}

TEST_F(EntryDisplayXTest, Replace) {
  ProcessOptions o;
  o.env = {{"DISPLAY", server_.display()}};
  {
    Process owner(programPath("kestil-test-selection-owner"), o);
    ASSERT_TRUE(owner.waitForStdout("window 0x")) << owner.stderrText();
    // The further arguments, without "--replace", reach the handler.
    const Exit e = run({"--replace", "--foo"}, {}, as("kestil-x86_64-linux"), server_.display());
    EXPECT_TRUE(owner.waitForStdout("cleared"));
    EXPECT_TRUE(owner.waitExit().has_value());
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "kestil-x86_64-linux: user error (unrecognized flags:[\"--foo\"])\n");
  }
  Process owner(programPath("kestil-test-selection-owner"), o);
  ASSERT_TRUE(owner.waitForStdout("window 0x")) << owner.stderrText();
  Runner wm(as("kestil-x86_64-linux"), server_.display(), home_,
            {.args = {"--replace"}, .env = {busVariable()}, .pathPrefix = {}});
  EXPECT_TRUE(owner.waitExit().has_value());
  Client c(server_.display());
  EXPECT_TRUE(conn_.waitWMState(c.window(), 1)) << wm.stderrText();
}

TEST_F(EntryDisplayXTest, ReplaceIsHandedOverToo) {
  // No manager to replace; the compiled program gets "--replace" again.
  writeFile(bin(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + home() + "/record\n", true);
  const Exit e = run({"--replace", "--x"}, {}, "", server_.display());
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(readFile(home() + "/record"), "--replace\n--x\n");
}

// The stock configuration as a user starts one: a copy of config/Main.cpp
// with one gap and one key changed and a helper under lib/, built by the
// installed program with the plain compiler, then run.
TEST_F(EntryXTest, RecompileWithTheRealCompiler) {
  const std::string prefix = home() + "/prefix";
  ASSERT_NO_FATAL_FAILURE(install(prefix));
  ASSERT_TRUE(fs::exists(prefix + "/" KESTIL_INSTALL_INCLUDEDIR "/kestil/Kestil/Core.hpp"));
  std::string source = readFile(std::string(KESTIL_SOURCE_DIR) + "/config/Main.cpp");
  const auto change = [&](const std::string& from, const std::string& to) {
    const auto at = source.find(from);
    if (at != std::string::npos) source.replace(at, from.size(), to);
    return at != std::string::npos;
  };
  ASSERT_TRUE(change("const Sp::Border ten{10, 10, 10, 10};", "const Sp::Border ten{6, 6, 6, 6};"));
  ASSERT_TRUE(change("{\"M-r\", run(\"rofi -show drun\")}", "{\"M-p\", run(\"rofi -show drun\")}"));
  ASSERT_TRUE(change(".terminalCommand = \"wezterm\"", ".terminalCommand = myTerminal()"));
  ASSERT_TRUE(change("namespace Main {", "#include \"terminal.hpp\"\n\nnamespace Main {"));
  writeFile(config() + "/kestil", source);
  writeFile(config() + "/lib/terminal.hpp", "#pragma once\n#include <string>\nstd::string myTerminal();\n");
  writeFile(config() + "/lib/terminal.cpp",
            "#include \"terminal.hpp\"\nstd::string myTerminal() { return \"xterm\"; }\n");

  const auto started = std::chrono::steady_clock::now();
  const Exit e = run({"--recompile"}, {}, prefix + "/bin/kestil");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("kestil --recompile of the changed stock configuration: %.1f s\n", took.count());
  ASSERT_EQ(e.status, 0) << e.err << readFile(data() + "/kestil.errors");
  EXPECT_EQ(e.err, noneLine() + "Kestil recompiling (forced).\nKestil recompilation process exited with success!\n");
  ASSERT_TRUE(fs::exists(bin()));
  EXPECT_TRUE(fs::is_directory(cache() + "/build-x86_64-linux"));

  // Under its own name: no hand-over.
  Exit v = run({"--version"}, {}, bin());
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "kestil 0.18.0.9\n");
  v = run({"--bad"}, {}, bin());
  EXPECT_EQ(v.err, "kestil-x86_64-linux: user error (unrecognized flags:[\"--bad\"])\n");
  // Started by name, the installed program hands over to it: up to date now.
  v = run({"--bad"}, {}, prefix + "/bin/kestil");
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.err, handOverLine() + noneLine() + skipping +
                       "kestil-x86_64-linux: user error (unrecognized flags:[\"--bad\"])\n");
}

// A small configuration of the tests' own, quick to build: after the
// declarations given, main prints the text that said gives, then answers
// the command line with the default argument handler.
std::string smallConfig(const std::string& declarations, const std::string& said) {
  return "#include <cstdio>\n#include <exception>\n#include <string>\n\n"
         "#include \"Kestil/Config.hpp\"\n#include \"Kestil/Main.hpp\"\n" +
         declarations +
         "\nint main(int, char** argv) {\n"
         "  std::puts(std::string(" + said + ").c_str());\n"
         "  using namespace Kestil::Core;\n"
         "  const XConfig<Layout> conf{\"\", \"\", \"\", Layout(nullptr, {}), {}, {}, {}, {}, {}, {}, {}, false, false,\n"
         "                             Kestil::Config::defaultExtraArgsHandler, {}};\n"
         "  try {\n"
         "    Kestil::Main::kestilEntry(conf);\n"
         "  } catch (const std::exception& e) {\n"
         "    const std::string name = argv[0];\n"
         "    std::fprintf(stderr, \"%s: %s\\n\", name.substr(name.rfind('/') + 1).c_str(), e.what());\n"
         "    return 1;\n"
         "  }\n"
         "}\n";
}

// An install with a small configuration built from it, that the next
// build of a broken one must leave as it is.
class EntryLastProgramXTest : public EntryXTest {
 protected:
  void SetUp() override {
    EntryXTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(install(prefix));
    writeFile(config() + "/kestil", smallConfig("", "\"first build\""));
    const Exit e = run({"--recompile"}, {}, prefix + "/bin/kestil");
    ASSERT_EQ(e.status, 0) << e.err << readFile(data() + "/kestil.errors");
    built = readFile(bin());
    ASSERT_FALSE(built.empty());
  }

  const std::string prefix = home() + "/prefix";
  std::string built;
};

TEST_F(EntryXTest, ALibHelperIsCompiledAndCalled) {
  const std::string prefix = home() + "/prefix";
  ASSERT_NO_FATAL_FAILURE(install(prefix));
  writeFile(config() + "/kestil", smallConfig("#include \"greeting.hpp\"\n", "greeting()"));
  writeFile(config() + "/lib/greeting.hpp", "#pragma once\n#include <string>\nstd::string greeting();\n");
  writeFile(config() + "/lib/sub/greeting.cpp",
            "#include \"greeting.hpp\"\nstd::string greeting() { return \"hello from lib\"; }\n");
  const Exit e = run({"--recompile"}, {}, prefix + "/bin/kestil");
  ASSERT_EQ(e.status, 0) << e.err << readFile(data() + "/kestil.errors");
  const Exit v = run({"--version"}, {}, bin());
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "hello from lib\nkestil 0.18.0.9\n");
}

// The linker removes its output when it fails: the program that last built
// must survive that, and the next start must still run it.
TEST_F(EntryLastProgramXTest, ALinkErrorKeepsTheLastProgram) {
  writeFile(config() + "/kestil", smallConfig("std::string missing();\n", "missing()"));
  Exit e = run({"--recompile"}, {}, prefix + "/bin/kestil");
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(readFile(data() + "/kestil.errors").find("undefined reference"), std::string::npos)
      << readFile(data() + "/kestil.errors");
  EXPECT_TRUE(readFile(bin()) == built) << "the compiled program changed";

  // The start after it (the restart key's) does not try the same sources
  // again: it runs the last program, not the stock one, at once.
  e = run({"--bad"}, {}, prefix + "/bin/kestil");
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "first build\n");
  EXPECT_EQ(e.err, handOverLine() + noneLine() + skipping +
                       "kestil-x86_64-linux: user error (unrecognized flags:[\"--bad\"])\n");
}

// The processes whose working directory is dir: a build's commands.
std::vector<pid_t> processesIn(const std::string& dir) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(e.path() / "cwd", ec) == dir && !ec) found.push_back(std::stoi(name));
  }
  return found;
}

// kestil killed outright during a forced build that fails to link: the
// compiler it started goes on, a start runs meanwhile, and once the linker
// has failed (removing its output) the program is the one that last built,
// and runs.
TEST_F(EntryLastProgramXTest, AKilledBuildsLinkerCannotRemoveTheProgram) {
  writeFile(config() + "/kestil", smallConfig("std::string missing();\n", "missing()"));
  Runner kestil(prefix + "/bin/kestil", "", home_,
                {.args = {"--recompile"}, .env = {{"KESTIL_XMESSAGE", "/bin/true"}, busVariable()}, .pathPrefix = {}});
  ASSERT_TRUE(waitUntil([&] { return !processesIn(config()).empty(); }, 60s));
  ::kill(kestil.pid(), SIGKILL);
  ASSERT_TRUE(kestil.waitExit(10s));
  // The compiler held while the start runs, so that it fails after.
  for (int round = 0; round < 3; ++round)
    for (const pid_t p : processesIn(config())) ::kill(p, SIGSTOP);
  const Exit e = run({"--bad"}, {}, prefix + "/bin/kestil");
  EXPECT_EQ(e.out, "first build\n") << e.err;
  for (const pid_t p : processesIn(config())) ::kill(p, SIGCONT);
  ASSERT_TRUE(waitUntil([&] { return processesIn(config()).empty(); }, 90s));
  EXPECT_TRUE(readFile(bin()) == built) << "the compiled program changed";
  EXPECT_EQ(run({"--version"}, {}, bin()).out, "first build\nkestil 0.18.0.9\n");
}

// The compiled program builds against the install it came from, and a
// newer library there makes the next start rebuild the program.
TEST_F(EntryXTest, TheCompiledProgramKeepsToItsInstall) {
  const std::string prefix = home() + "/prefix";
  ASSERT_NO_FATAL_FAILURE(install(prefix));
  writeFile(config() + "/kestil", "source");
  // A stand-in compiler that gives the stock program.
  writeFile(home() + "/cc",
            "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\nrm -f \"$out\"; cp " + programPath("kestil") +
                " \"$out\"\n",
            true);
  const std::pair<std::string, std::string> cc{"KESTIL_GHC", home() + "/cc"};
  Exit e = run({"--recompile"}, {cc}, prefix + "/bin/kestil");
  ASSERT_EQ(e.status, 0) << e.err;
  e = run({"--recompile"}, {cc}, bin());
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string log = readFile(data() + "/kestil.errors");
  EXPECT_NE(log.find(" -I" + prefix + "/" KESTIL_INSTALL_INCLUDEDIR "/kestil "), std::string::npos) << log;
  EXPECT_NE(log.find(" -L" + prefix + "/" KESTIL_INSTALL_LIBDIR " "), std::string::npos) << log;

  const std::string refused = "kestil-x86_64-linux: user error (unrecognized flags:[\"--bad\"])\n";
  e = run({"--bad"}, {cc}, prefix + "/bin/kestil");
  EXPECT_EQ(e.err, handOverLine() + noneLine() + skipping + refused);
  // The same build installed again writes the library anew, with the same
  // content: no upgrade.
  struct stat built;
  ASSERT_EQ(::stat(bin().c_str(), &built), 0);
  const std::string library = prefix + "/" KESTIL_INSTALL_LIBDIR "/libkestil.a";
  ASSERT_NO_FATAL_FAILURE(install(prefix));
  setMtime(library, built.st_mtim.tv_sec + 1);
  e = run({"--bad"}, {cc}, prefix + "/bin/kestil");
  EXPECT_EQ(e.err, handOverLine() + noneLine() + skipping + refused);
  // A library whose content is new is.
  std::ofstream(library, std::ios::app) << "new";
  setMtime(library, built.st_mtim.tv_sec + 2);
  e = run({"--bad"}, {cc}, prefix + "/bin/kestil");
  EXPECT_EQ(e.err, handOverLine() + noneLine() + "Kestil recompiling because some files have changed.\n" +
                       "Kestil recompilation process exited with success!\n" + refused);
}

// Each install builds against its own headers and library, wherever it was
// put, and the library it installs for linking has no debug information.
TEST_F(EntryXTest, InstallsInTwoPrefixesBuildAgainstTheirOwn) {
  const std::string first = home() + "/first", second = home() + "/second";
  ASSERT_NO_FATAL_FAILURE(install(first));
  ASSERT_NO_FATAL_FAILURE(install(second));
  writeFile(config() + "/kestil", smallConfig("", "\"built\""));
  for (const auto& prefix : {second, first}) {
    SCOPED_TRACE(prefix);
    const std::string library = prefix + "/" KESTIL_INSTALL_LIBDIR;
    const CommandResult sections = runCommand({"readelf", "-S", "-W", library + "/libkestil.a"});
    EXPECT_EQ(sections.status, 0) << sections.err;
    EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos);
    fs::remove(bin());
    const Exit e = run({"--recompile"}, {}, prefix + "/bin/kestil");
    const std::string log = readFile(data() + "/kestil.errors");
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_NE(log.find(" -I" + prefix + "/" KESTIL_INSTALL_INCLUDEDIR "/kestil "), std::string::npos) << log;
    EXPECT_NE(log.find(" -L" + library + " "), std::string::npos) << log;
    EXPECT_EQ(run({"--version"}, {}, bin()).out, "built\nkestil 0.18.0.9\n");
  }
}

}  // namespace
}  // namespace Kestil::Test

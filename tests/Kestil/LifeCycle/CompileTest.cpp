// The configuration build, in-process: every outside tool is a small shell
// script the test writes itself.
#include <gmock/gmock.h>

#include "Kestil/LifeCycle/Fixture.hpp"

using namespace Kestil::Core;
using namespace Kestil::LifeCycle;
using namespace Kestil::Test::LifeCycleFixture;

namespace {
// ------------------------------------------------------- method choice ----

TEST_F(LifeCycleBuild, ChooseScriptOverStack) {
  // The third argument makes the file executable; the next test writes the same file without it
  // and has the script turned down. The content can stay empty, since the test looks at the choice
  // and does not build.
  writeFile(cfg("build"), "", true);
  writeFile(cfg("stack.yaml"), "");
  std::string err;
  EXPECT_EQ(choose(&err), (CompileMethod{CompileMethod::CompileScript, cfg("build")}));
  EXPECT_EQ(err, "Kestil will use build script at " + quote(cfg("build")) + " to recompile.\n");
}

// A script that cannot be executed does not stop the choice: the reason and a chmod hint are
// reported, and the search goes on to the next method. So the same notice has to stand before both
// outcomes checked here, first with no other build file and then with a stack file.
TEST_F(LifeCycleBuild, ChooseNotExecutableScript) {
  writeFile(cfg("build"), "");
  std::string err;
  EXPECT_EQ(choose(&err).kind, CompileMethod::CompileGhc);
  const std::string notExec = "Kestil will not use build script, because " + quote(cfg("build")) +
                              " is not executable.\nSuggested resolution to use it: chmod u+x " +
                              quote(cfg("build")) + "\n";
  EXPECT_EQ(err, notExec + noneLine());
  TempDir elsewhere;
  writeFile(elsewhere / "stack.yaml", "");
  // The link leads through sub, which does not exist yet; creating a symlink does not look at its
  // target. Once sub is made, the path resolves, and the choice must hold the canonical form
  // without "sub/..", not the link's own path or text.
  fs::create_symlink(elsewhere / "sub/../stack.yaml", cfg("stack.yaml"));
  fs::create_directories(elsewhere / "sub");
  const std::string canonical = fs::canonical(elsewhere / "stack.yaml");
  EXPECT_EQ(choose(&err), (CompileMethod{CompileMethod::CompileStackGhc, canonical}));
  EXPECT_EQ(err, notExec + "Kestil will use stack ghc --stack-yaml " + quote(canonical) + " to recompile.\n");
}

// A directory called build is passed over without the "not executable" notice, and a link that
// leads nowhere counts as no stack file, so the text is just the line for finding none.
TEST_F(LifeCycleBuild, ChooseSkipsDirectoriesAndDanglingLinks) {
  fs::create_directories(cfg("build"));
  fs::create_symlink(t / "nowhere", cfg("stack.yaml"));
  std::string err;
  EXPECT_EQ(choose(&err).kind, CompileMethod::CompileGhc);
  EXPECT_EQ(err, noneLine());
}

TEST_F(LifeCycleBuild, ChooseNix) {
  writeFile(cfg("default.nix"), "");
  std::string err;
  EXPECT_EQ(choose(&err).kind, CompileMethod::CompileNixDefault);
  EXPECT_EQ(err, "Kestil will use nix file at " + quote(fs::canonical(cfg("default.nix"))) + " to recompile\n");
  // default.nix is still there, so this half shows that a flake wins when both exist.
  writeFile(cfg("flake.nix"), "");
  EXPECT_EQ(choose(&err).kind, CompileMethod::CompileNixFlake);
  EXPECT_EQ(err, "Kestil will use nix flake at " + quote(fs::canonical(cfg("flake.nix"))) + " to recompile\n");
}

// ------------------------------------------------------------ staleness ----

struct StaleCase {
  const char* name;
  CompileMethod::Kind method;
  // Modification times in seconds. An empty value means that the file is not created at all, which
  // differs from an old file: the cases without a program depend on it.
  std::optional<std::time_t> bin, source, stack;
  std::vector<std::pair<const char*, std::time_t>> lib;
  bool stale;
  const char* line;
  // Of the install the build uses.
  std::time_t library = 1, header = 1;
};

// The two lines that a timestamp comparison can end in. The method-specific reasons, such as a
// custom build script, are spelled out in the table because those methods do not depend on times.
const char* const changed = "Kestil recompiling because some files have changed.\n";
const char* const skipping =
    "Kestil skipping recompile because it is not forced (e.g. via --recompile), and neither kestil nor any "
    "*.cpp / *.hpp / *.h files in lib/ have been changed.\n";

TEST_F(LifeCycleBuild, Staleness) {
  using K = CompileMethod;
  // A file has to be strictly newer than the program: with both at 10 nothing is built, with the
  // source at 11 it is. Trailing values left out keep library and header at 1, older than the
  // program's 10; a 20 there makes the program stale. With no program, a source at 5 is enough to
  // build, but an install at 20 without any source is not.
  const std::vector<StaleCase> cases = {
      {"script", K::CompileScript, 10, 1, {}, {}, true,
       "Kestil recompiling because a custom build script is being used.\n"},
      {"nix", K::CompileNixDefault, 10, 1, {}, {}, true, "Kestil recompiling because nix recompilation is being used.\n"},
      {"flake", K::CompileNixFlake, 10, 1, {}, {}, true,
       "Kestil recompiling because flake recompilation is being used.\n"},
      {"no program, source", K::CompileGhc, {}, 5, {}, {}, true, changed},
      {"no program, nothing", K::CompileGhc, {}, {}, {}, {}, false, skipping},
      {"same time", K::CompileGhc, 10, 10, {}, {}, false, skipping},
      {"newer source", K::CompileGhc, 10, 11, {}, {}, true, changed},
      {"newer non-source in lib", K::CompileGhc, 10, 5, {}, {{"lib/notes.txt", 20}}, false, skipping},
      {"newer header deep in lib", K::CompileGhc, 10, 5, {}, {{"lib/a.cpp", 5}, {"lib/x/y.h", 20}}, true, changed},
      {"newer hidden files in lib", K::CompileGhc, 10, 5, {}, {{"lib/.a.cpp", 20}, {"lib/.git/b.hpp", 20}}, false,
       skipping},
      {"newer stack file", K::CompileStackGhc, 10, 5, 20, {}, true, changed},
      {"older stack file, newer lib", K::CompileStackGhc, 10, 5, 5, {{"lib/m.hpp", 20}}, true, changed},
      {"stack, nothing newer", K::CompileStackGhc, 10, 5, 5, {{"lib/m.hpp", 5}}, false, skipping},
      // A program built against an older install is rebuilt.
      {"newer installed library", K::CompileGhc, 10, 5, {}, {}, true, changed, 20},
      {"newer installed header", K::CompileStackGhc, 10, 5, 5, {}, true, changed, 1, 20},
      {"newer install, no program", K::CompileGhc, {}, {}, {}, {}, false, skipping, 20, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directories are emptied for each case, as a header left at time 20 would make the
    // following cases stale. The install lies outside them and has its files rewritten with the
    // case's own times below.
    fs::remove_all(dirs.configDirectory);
    fs::remove_all(dirs.cacheDirectory);
    fs::create_directories(dirs.configDirectory);
    fs::create_directories(dirs.cacheDirectory);
    // Writing a file stamps it with the current time, so the time has to be set after the write.
    // Without a time the file stays absent.
    const auto put = [](const std::string& p, std::optional<std::time_t> time) {
      if (!time) return;
      writeFile(p, "");
      setMtime(p, *time);
    };
    put(binFileName(dirs), c.bin);
    put(cfg("kestil"), c.source);
    put(cfg("stack.yaml"), c.stack);
    for (const auto& [p, time] : c.lib) put(cfg(p), time);
    put(t / "install/lib/libkestil.a", c.library);
    put(t / "install/include/kestil/Kestil/Core.hpp", c.header);
    // Newer than any program in the table, which is at 10 where there is one. If files other than
    // headers counted in the install, the cases that expect a skip with a program present would
    // build instead.
    put(t / "install/include/kestil/Kestil/notes.txt", 30);
    recordInstall(t / "install");
    CapturedStderr err;
    // The stack method looks at the stack file itself, not at the path it holds.
    EXPECT_EQ(needsRecompile(dirs, {c.method, "/ignored"}), c.stale);
    EXPECT_EQ(err.text(), c.line);
  }
}

// ---------------------------------------------------------------- build ----

// A stand-in compiler that records where and with what it ran.
const std::string recordingCompiler =
    "pwd > \"$RECORD\"; echo \"$TMPDIR\" >> \"$RECORD\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$RECORD\"\n" +
    writesProgram;

// What the last build's compiler was given to write: a hidden name in the
// cache directory, never the program itself, and gone once the build ended.
std::string loggedOutput(const Directories& d) {
  // The output name differs from build to build, so it cannot be written into the expectations; it
  // is read back from the command line that the build puts at the head of its log.
  const std::string log = readFile(errorFileName(d));
  const auto at = log.find(" -o ");
  if (at == std::string::npos) {
    ADD_FAILURE() << log;
    return {};
  }
  // Takes the word after " -o ". In "$ cc -o /c/x -x" the match is at 4, the word starts at 8 and
  // the next space is at 12, so the length is 12 - 4 - 4 = 4. This relies on the path having no
  // space in it, as the log does not quote its words.
  const std::string output = log.substr(at + 4, log.find(' ', at + 4) - at - 4);
  // With 0 as the last position to try, rfind can match just at the start, which makes this a test
  // for the prefix.
  EXPECT_EQ(output.rfind(joinPath(d.cacheDirectory, ".kestil-x86_64-linux."), 0), 0u) << output;
  EXPECT_FALSE(fs::exists(output));
  return output;
}

// The expected list comes from compilerArguments, the program's own function, given the output
// name found in the log. Comparing a run against it shows that the arguments arrived whole and in
// order; the checks below test the list itself, so that a wrong order there is not simply
// confirmed by itself. It needs a finished build whose log is still in place.
std::vector<std::string> expectedCompilerArgs(const Directories& d) {
  const auto args = compilerArguments(d, loggedOutput(d));
  const auto at = [&](const std::string& word) { return std::find(args.begin(), args.end(), word) - args.begin(); };
  // The source as C++, the library.
  EXPECT_EQ(at("-x") + 2, at("kestil"));
  // The source is called kestil, with no suffix to tell its language, and a compiler driver hands
  // such a file to the linker. The language option therefore has to come directly before it.
  EXPECT_EQ(args[at("-x") + 1], "c++");
  EXPECT_LT(at("-Ilib"), at("-lkestil"));
  // A linker goes through libraries from left to right and fills what a static library leaves open
  // from those named after it, so libkestil.a has to precede X11.
  EXPECT_LT(at("-lkestil"), at("-lX11"));
  return args;
}

// The form in which the build logs a command: words joined by single spaces with no quoting, so
// "stack" with "build" and "--silent" gives "$ stack build --silent" and a newline.
std::string logLine(const std::string& program, const std::vector<std::string>& args) {
  std::string l = "$ " + program;
  for (const auto& a : args) l += " " + a;
  return l + "\n";
}

TEST_F(LifeCycleBuild, CompilerSuccess) {
  const std::string cc = tool("cc", recordingCompiler + "echo 'a note' >&2\n");
  EnvVar ghc("KESTIL_GHC", cc), rec("RECORD", t / "record");
  // A source and no program: this alone makes the unforced build below run.
  writeFile(cfg("kestil"), "");
  CapturedStderr err;
  EXPECT_TRUE(recompile(dirs, false));
  EXPECT_EQ(err.text(), noneLine() + changed + "Kestil recompilation process exited with success!\n");
  const auto args = expectedCompilerArgs(dirs);
  // What the compiler writes to standard error goes to the error file after the command line. The
  // check above shows that a successful build does not repeat it on kestil's own standard error.
  EXPECT_EQ(readFile(errorFileName(dirs)), logLine(cc, args) + "a note\n");
  auto recorded = lines(readFile(t / "record"));
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.front(), dirs.configDirectory);
  recorded.erase(recorded.begin());
  // Where the compiler keeps its intermediate files, whichever compiler it is.
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.front(), buildDirectoryName(dirs));
  recorded.erase(recorded.begin());
  EXPECT_EQ(recorded, args);
  EXPECT_TRUE(fs::is_directory(buildDirectoryName(dirs)));
  // The command ran with these signals at their defaults, so recompile has to set them to ignored
  // again before it returns.
  EXPECT_TRUE(ignored(SIGCHLD) && ignored(SIGPIPE));
  EXPECT_EQ(readFile(binFileName(dirs)), "built\n");
}

// Every source under lib/, at any depth, is compiled with the configuration;
// headers and other files are not handed to the compiler, nor what editors
// leave (lock links, hidden files), nor links that lead nowhere or to no
// regular file.
TEST_F(LifeCycleBuild, LibSourcesAreCompiledWithTheConfiguration) {
  for (const char* f : {"lib/util.cpp", "lib/deep/er/b.cpp", "lib/util.hpp", "lib/c.h", "lib/notes.txt",
                        "lib/old.cpp.orig", "lib/.hidden.cpp", "lib/.state/kept.cpp"})
    writeFile(cfg(f), "");
  writeFile(t / "elsewhere.cpp", "");
  // A link to a regular file does count as a source, and it is passed under the link's name in
  // lib/, not under the target's.
  fs::create_symlink(t / "elsewhere.cpp", cfg("lib/linked.cpp"));
  fs::create_symlink("user@host.4242:1700000000", cfg("lib/.#util.cpp"));
  fs::create_symlink(t / "nowhere.cpp", cfg("lib/dangling.cpp"));
  fs::create_directories(cfg("lib/dir.cpp"));
  // A real compiler would block when opening a pipe that nobody writes to, so the suffix alone
  // must not be enough to pick a file.
  ASSERT_EQ(::mkfifo(cfg("lib/pipe.cpp").c_str(), 0600), 0);
  EnvVar ghc("KESTIL_GHC", tool("cc", recordingCompiler)), rec("RECORD", t / "record");
  CapturedStderr err;
  EXPECT_TRUE(recompile(dirs, true));
  const auto args = lines(readFile(t / "record"));
  // The further sources stand between the configuration itself and -Ilib, so those two words mark
  // the ends of the range to compare.
  const auto source = std::find(args.begin(), args.end(), "kestil");
  ASSERT_NE(source, args.end());
  // Relative to the working directory, in one order whatever the listing's.
  EXPECT_EQ(std::vector<std::string>(source + 1, std::find(source, args.end(), "-Ilib")),
            (std::vector<std::string>{"lib/deep/er/b.cpp", "lib/linked.cpp", "lib/util.cpp"}));
}

// With no value in KESTIL_GHC the log shows the bare name c++, which is looked up on PATH, where
// tool puts its scripts.
TEST_F(LifeCycleBuild, DefaultCompilerIsCxx) {
  tool("c++", std::string(recordingCompiler));
  EnvVar ghc("KESTIL_GHC", std::nullopt), rec("RECORD", t / "record");
  CapturedStderr err;
  EXPECT_TRUE(recompile(dirs, true));
  EXPECT_EQ(err.text(), noneLine() + "Kestil recompiling (forced).\n" +
                            "Kestil recompilation process exited with success!\n");
  EXPECT_EQ(readFile(errorFileName(dirs)), logLine("c++", expectedCompilerArgs(dirs)));
}

TEST_F(LifeCycleBuild, UpToDateRunsNothing) {
  const std::string cc = tool("cc", "touch \"$RECORD\"\n");
  EnvVar ghc("KESTIL_GHC", cc), rec("RECORD", t / "record");
  writeFile(cfg("kestil"), "");
  // Far older than the program, which is written next and keeps the current time.
  setMtime(cfg("kestil"), 5);
  writeFile(binFileName(dirs), "");
  writeFile(errorFileName(dirs), "old errors");
  CapturedStderr err;
  // True although nothing ran: the result says that no build failed, not that one took place. The
  // old log must survive too, since only a build that starts may write it anew.
  EXPECT_TRUE(recompile(dirs, false));
  EXPECT_EQ(err.text(), noneLine() + skipping);
  EXPECT_FALSE(fs::exists(t / "record"));
  EXPECT_EQ(readFile(errorFileName(dirs)), "old errors");
}

TEST_F(LifeCycleBuild, CommandsRunWithDefaultSignalsAndOurStdin) {
  // $$ is the shell that kestil started, so its status shows the signal settings it was given, and
  // descriptor 0 shows which standard input it got.
  const std::string cc =
      tool("cc", "cat /proc/$$/status > \"$RECORD\"; readlink /proc/$$/fd/0 >> \"$RECORD\"\n" + writesProgram);
  EnvVar ghc("KESTIL_GHC", cc), rec("RECORD", t / "record");
  CapturedStderr err;
  EXPECT_TRUE(recompile(dirs, true));
  const std::string status = readFile(t / "record");
  const auto ign = ignoredIn(status);
  // An ignored signal stays ignored across exec, unlike a handler. As kestil ignores both of
  // these, it has to put them back to the default before it starts a command, or the whole
  // compiler run would inherit that.
  EXPECT_EQ(std::count(ign.begin(), ign.end(), SIGPIPE), 0);
  EXPECT_EQ(std::count(ign.begin(), ign.end(), SIGCHLD), 0);
  // readlink does not terminate what it writes; the zeroed buffer and the one byte held back make
  // sure that the text ends.
  char ours[4096] = {};
  ASSERT_GT(::readlink("/proc/self/fd/0", ours, sizeof ours - 1), 0);
  EXPECT_EQ(lines(status).back(), ours);
}

// A build can succeed and still call for the message box: the deprecation report takes the place
// of the success line on standard error, and the result stays true.
TEST_F(LifeCycleBuild, DeprecationReport) {
  const std::string cc =
      tool("cc", "echo \"kestil:3:5: warning: 'f' is deprecated [-Wdeprecated-declarations]\" >&2\n" + writesProgram);
  EnvVar ghc("KESTIL_GHC", cc);
  recorder(t, "box");
  CapturedStderr err;
  EXPECT_TRUE(recompile(dirs, true));
  const std::string report = "Deprecations detected while compiling kestil config: " + cfg("kestil") + "\n" +
                             logLine(cc, expectedCompilerArgs(dirs)) +
                             "kestil:3:5: warning: 'f' is deprecated [-Wdeprecated-declarations]\n\n"
                             "Please correct them or silence using -Wno-deprecated-declarations.\n";
  const auto box = recordedArgs(t / "box.args");
  // The message is the last of the box's eight arguments; what comes before it is not checked
  // here.
  ASSERT_EQ(box.size(), 8u);
  EXPECT_EQ(box[7], report);
  EXPECT_EQ(err.text(), noneLine() + "Kestil recompiling (forced).\n" + report + "\n");
}

TEST_F(LifeCycleBuild, FailureReport) {
  // The output deliberately ends without a newline. The report must still have exactly one empty
  // line before its closing sentence, the same as when the compiler ends its last line properly.
  const std::string cc = tool("cc", "printf 'kestil:1:1: error: no\\nlast line without newline' >&2; exit 3\n");
  EnvVar ghc("KESTIL_GHC", cc);
  recorder(t, "box");
  writeFile(cfg("kestil"), "");
  CapturedStderr err;
  EXPECT_FALSE(recompile(dirs, false));
  const std::string report = "Errors detected while compiling kestil config: " + cfg("kestil") + "\n" +
                             logLine(cc, expectedCompilerArgs(dirs)) +
                             "kestil:1:1: error: no\nlast line without newline\n\nPlease check the file for errors.\n";
  EXPECT_EQ(err.text(), noneLine() + changed + report + "\n");
  const auto box = recordedArgs(t / "box.args");
  ASSERT_EQ(box.size(), 8u);
  EXPECT_EQ(box[7], report);
}

// After a failed build a start runs the last program: it does not build
// again until a file of the build has changed since that build began, or
// the build is forced.
TEST_F(LifeCycleBuild, AFailedBuildIsNotTriedAgainUntilAFileChanges) {
  const std::string failing = tool("cc", "echo ran >> \"$RECORD\"; exit 1\n");
  EnvVar rec("RECORD", t / "record");
  struct Case {
    const char* name;
    std::string script;   // a build script, or the compiler
    std::string changed;  // the file changed afterwards
    std::string skipLine;
  };
  // A build script normally runs at every start, so the ordinary line about unchanged files would
  // not explain why it is skipped. The compiler cases keep that ordinary line.
  const std::string alwaysSkip =
      "Kestil skipping recompile because the last build failed and none of its files have changed since "
      "(--recompile forces it).\n";
  for (const auto& c : std::vector<Case>{
           {"compiler, source", "", "kestil", skipping},
           {"compiler, lib header", "", "lib/a.hpp", skipping},
           {"build script, source", "build", "kestil", alwaysSkip},
           {"build script, itself", "build", "build", alwaysSkip},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dirs.configDirectory);
    fs::remove_all(dirs.cacheDirectory);
    fs::remove(t / "record");
    writeFile(cfg("kestil"), "");
    writeFile(cfg("lib/a.hpp"), "");
    // copy_file carries the permissions over, so the copy is an executable build script. It is
    // then chosen ahead of the compiler, though KESTIL_GHC is set in these cases as well.
    if (!c.script.empty()) fs::copy_file(failing, cfg(c.script));
    EnvVar ghc("KESTIL_GHC", failing);
    writeFile(binFileName(dirs), "last");
    // The program is much older than the sources, so by times alone the next start would build.
    // Only the remembered failure can account for the skip.
    setMtime(binFileName(dirs), 1000);
    recorder(t, "box");
    CapturedStderr err;
    EXPECT_FALSE(recompile(dirs, true));
    const std::string afterFailure = err.text();
    // True, because a skipped build lets the start go on with the last program.
    EXPECT_TRUE(recompile(dirs, false));
    EXPECT_EQ(err.text().substr(afterFailure.size()), (c.script.empty() ? noneLine() : "Kestil will use build script at " + quote(cfg("build")) + " to recompile.\n") + c.skipLine);
    EXPECT_EQ(readFile(t / "record"), "ran\n");
    EXPECT_EQ(readFile(binFileName(dirs)), "last");
    // A time well in the future is later than the failed build's start however coarse the file
    // system's clock is. Setting the time is enough; the content does not change.
    setMtime(cfg(c.changed), std::time(nullptr) + 100);
    EXPECT_FALSE(recompile(dirs, false));
    EXPECT_EQ(readFile(t / "record"), "ran\nran\n");
    // Forced, it builds whatever changed.
    EXPECT_FALSE(recompile(dirs, true));
    EXPECT_EQ(readFile(t / "record"), "ran\nran\nran\n");
  }
}

TEST_F(LifeCycleBuild, KilledBySignal) {
  EnvVar ghc("KESTIL_GHC", tool("cc", "kill -9 $$\n"));
  CapturedStderr err;
  // While SIGCHLD is ignored the system discards the status of children that end, and waiting for
  // one fails. compileConfig called on its own therefore needs the defaults back first, and the
  // test process gets its handlers again afterwards.
  restoreSignalHandlers();  // as recompile does
  // A death by signal is given as the negated signal number, which keeps it apart from an exit
  // status: -9 for SIGKILL, 1 for a plain failure.
  EXPECT_EQ(compileConfig(dirs, {}), -9);
  installSignalHandlers();
  EXPECT_EQ(showExitFailure(-9), "ExitFailure (-9)");
  EXPECT_EQ(showExitFailure(1), "ExitFailure 1");
  // With nothing in the error file the status stands in for its lines.
  writeFile(errorFileName(dirs), "");
  recorder(t, "box");
  reportCompileFailure(dirs, -9);
  EXPECT_EQ(err.text(), "Errors detected while compiling kestil config: " + cfg("kestil") +
                            "\nExitFailure (-9)\n\nPlease check the file for errors.\n\n");
}

TEST_F(LifeCycleBuild, ReportKeepsEveryByteOfTheErrorFile) {
  // The null byte is appended as a character, since a string literal converted to std::string
  // would stop there. Reading or printing the file as a C string would lose the rest of the line.
  const std::string text = std::string("kestil:1:1: error: stray '") + '\0' + "' in program\n";
  writeFile(errorFileName(dirs), text);
  recorder(t, "box");
  CapturedStderr err;
  reportCompileFailure(dirs, 1);
  EXPECT_EQ(err.text(), "Errors detected while compiling kestil config: " + cfg("kestil") + "\n" + text +
                            "\nPlease check the file for errors.\n\n");
  recordedArgs(t / "box.args");  // the message box is done with the directory
}

// g++ in a UTF-8 locale quotes with typographic marks, which the box's fonts
// garble: the box gets ASCII, while the error file and standard error keep
// every byte the compiler wrote.
TEST_F(LifeCycleBuild, BoxShowsOnlyWhatItsFontsCan) {
  // In the second line the ellipsis becomes one "?", the bytes ff e2 80 become three because they
  // form no character, the four-byte emoji one, and the escape and the carriage return one each.
  // The tab and the newlines stay, and the curly quotes of the first line turn into straight ones.
  const std::string said =
      "kestil:3:1: error: expected \u2018;\u2019 before \u201creturn\u201d\n"
      "\tnote: \u2026 \xff\xe2\x80 \xf0\x9f\x98\x80 \x1b[0m\r\n";
  writeFile(t / "said", said);
  EnvVar ghc("KESTIL_GHC", tool("cc", "cat \"$SAID\" >&2; exit 1\n")), file("SAID", t / "said");
  recorder(t, "box");
  CapturedStderr err;
  EXPECT_FALSE(recompile(dirs, true));
  const std::string log = logLine(t / "bin/cc", expectedCompilerArgs(dirs));
  EXPECT_EQ(readFile(errorFileName(dirs)), log + said);
  EXPECT_THAT(err.text(), HasSubstr(log + said + "\nPlease check"));
  const auto box = recordedArgs(t / "box.args");
  ASSERT_EQ(box.size(), 8u);
  for (const unsigned char c : box[7]) EXPECT_TRUE(c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
  // A whole character is one "?"; a broken sequence, one per byte.
  EXPECT_THAT(box[7], HasSubstr("\nkestil:3:1: error: expected ';' before \"return\"\n\tnote: ? ??? ? ?[0m?\n\n"));
}

// A compiler that cannot be started is a failed build like any other:
// the reason in the error file after the command line, the report, the box.
TEST_F(LifeCycleBuild, CompilerThatCannotStartIsAFailedBuild) {
  // Written without the executable flag, so starting it is refused though the file exists. The
  // third name has no slash and is searched for on PATH instead.
  writeFile(t / "not-executable", "#!/bin/sh\n");
  for (const auto& [compiler, reason] : std::vector<std::pair<std::string, std::string>>{
           {t / "no-such-compiler", "No such file or directory"},
           {t / "not-executable", "Permission denied"},
           {"no-such-compiler-on-path", "No such file or directory"}}) {
    SCOPED_TRACE(compiler);
    // Otherwise the arguments recorded in the previous case could be taken for this one's.
    fs::remove(t / "box.args");
    EnvVar ghc("KESTIL_GHC", compiler);
    recorder(t, "box");
    CapturedStderr err;
    EXPECT_FALSE(recompile(dirs, true));
    EXPECT_TRUE(ignored(SIGCHLD) && ignored(SIGPIPE));
    // The command line is logged before the start is tried, so the reason comes second and names
    // the compiler as it was configured.
    const std::string log = logLine(compiler, expectedCompilerArgs(dirs)) + "kestil: runProc: " + compiler + ": " +
                            reason + "\n";
    EXPECT_EQ(readFile(errorFileName(dirs)), log);
    const std::string report = "Errors detected while compiling kestil config: " + cfg("kestil") + "\n" + log +
                               "\nPlease check the file for errors.\n";
    EXPECT_EQ(err.text(), noneLine() + "Kestil recompiling (forced).\n" + report + "\n");
    const auto box = recordedArgs(t / "box.args");
    ASSERT_EQ(box.size(), 8u);
    EXPECT_EQ(box[7], report);
  }
}

// A build that fails keeps the program that last worked, whatever the
// failing compiler did to its output (the linker removes it); its mode and
// times too, so the sources still count as changed. Only a successful build
// replaces it, and no copy is left behind either way.
TEST_F(LifeCycleBuild, FailedBuildKeepsTheLastProgram) {
  struct Case {
    const char* name;
    std::string compiler;  // after the loop that finds "$out"
    bool succeeds;
    std::string program;   // afterwards
  };
  const std::string old = "old program\n";
  // Exit status 0 is not enough: the two cases that end well but leave no new program are failures
  // and keep the old one. The program changes in the last case alone.
  for (const auto& c : std::vector<Case>{
           {"output removed, then failure", "rm -f \"$out\"; exit 1\n", false, old},
           {"output written over in place, then failure", "echo partial > \"$out\"; exit 1\n", false, old},
           {"killed after writing", "echo partial > \"$out\"; kill -9 $$\n", false, old},
           {"no such compiler", "", false, old},
           {"success, nothing written", ":\n", false, old},
           {"success, output removed", "rm -f \"$out\"\n", false, old},
           {"success", "rm -f \"$out\"; echo new > \"$out\"\n", true, "new\n"},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dirs.cacheDirectory);
    writeFile(binFileName(dirs), old);
    ::chmod(binFileName(dirs).c_str(), 0751);
    setMtime(binFileName(dirs), 1000);
    // An empty compiler text stands for one that does not exist; otherwise the text is run after
    // the lines that set $out to the output's path.
    EnvVar ghc("KESTIL_GHC", c.compiler.empty() ? t / "no-such-compiler" : tool("cc", findOutput + c.compiler));
    CapturedStderr err;
    EXPECT_EQ(recompile(dirs, true), c.succeeds);
    EXPECT_EQ(readFile(binFileName(dirs)), c.program);
    if (!c.succeeds) {
      struct stat st;
      ASSERT_EQ(::stat(binFileName(dirs).c_str(), &st), 0);
      // The mask drops the file type bits and leaves the permissions. 0751 is an unusual mode, so
      // a program written anew with a default mode would be noticed.
      EXPECT_EQ(st.st_mode & 07777, 0751u);
      EXPECT_EQ(modificationTimeOrNothing(binFileName(dirs)), (FileTime{1000, 0}));
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dirs.cacheDirectory)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre("build-x86_64-linux", "kestil-x86_64-linux"));
  }
}

// A step of kestil's own that fails fails the build like a command: the
// reason in the error file where it can be written, the report, the box;
// the last program stays, and the failure is remembered.
TEST_F(LifeCycleBuild, KestilsOwnStepsThatFailAreFailedBuilds) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    std::string reason;  // the report's line after the log
    bool logged;         // in the error file too
  };
  const auto buildDir = [&] { return buildDirectoryName(dirs); };
  // The first case takes away the place of the error file itself, so the reason can be shown only
  // in the report and the box. In the second the error file can be written, but the build
  // directory cannot be made.
  for (const auto& c : std::vector<Case>{
           {"no data directory", [&] { fs::remove_all(dirs.dataDirectory); },
            "kestil: openFile: " + errorFileName(dirs) + ": No such file or directory", false},
           {"a file where the build directory goes", [&] { writeFile(buildDir(), ""); },
            "kestil: createDirectory: " + buildDir() + ": File exists", true},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dirs.dataDirectory);
    fs::remove_all(dirs.cacheDirectory);
    fs::create_directories(dirs.dataDirectory);
    fs::create_directories(dirs.cacheDirectory);
    fs::remove(t / "box.args");
    writeFile(binFileName(dirs), "last");
    setMtime(binFileName(dirs), 1000);
    writeFile(cfg("kestil"), "");
    // Has to run after the directories are made afresh and before the build, as it damages exactly
    // what was just set up.
    c.breakIt();
    EnvVar ghc("KESTIL_GHC", tool("cc", "echo ran >> \"$RECORD\"\n" + writesProgram)), rec("RECORD", t / "record");
    recorder(t, "box");
    CapturedStderr err;
    EXPECT_FALSE(recompile(dirs, false));
    EXPECT_TRUE(ignored(SIGCHLD));
    EXPECT_FALSE(fs::exists(t / "record"));
    EXPECT_EQ(readFile(binFileName(dirs)), "last");
    if (c.logged) {
      EXPECT_EQ(readFile(errorFileName(dirs)), c.reason + "\n");
    }
    const std::string report = "Errors detected while compiling kestil config: " + cfg("kestil") + "\n" + c.reason +
                               "\n\nPlease check the file for errors.\n";
    EXPECT_EQ(err.text(), noneLine() + changed + report + "\n");
    const auto box = recordedArgs(t / "box.args");
    ASSERT_EQ(box.size(), 8u);
    EXPECT_EQ(box[7], report);
    // Remembered: the next start runs the last program without a build.
    fs::create_directories(dirs.dataDirectory);
    CapturedStderr next;
    // The first case had no data directory during the build, and the second had a file where the
    // build directory belongs. The failure must be remembered in both, so its record cannot depend
    // on one of these places alone.
    EXPECT_TRUE(recompile(dirs, false));
    EXPECT_EQ(next.text(), noneLine() + skipping);
  }
}

// A failure counts from the build's start: a file saved while it ran makes
// the next start build again. A build that succeeds then forgets it, so
// the build script runs again at the next start.
TEST_F(LifeCycleBuild, AFailureCountsFromTheBuildsStartUntilABuildSucceeds) {
  EnvVar rec("RECORD", t / "record");
  writeFile(binFileName(dirs), "last");
  setMtime(binFileName(dirs), 1000);
  writeFile(cfg("kestil"), "");
  setMtime(cfg("kestil"), 1000);
  // The compiler runs in the configuration directory, so this touches the source. The pauses on
  // both sides put its new time clearly after the build's start and before its end; a failure
  // dated from the end would hide the change.
  EnvVar ghc("KESTIL_GHC", tool("cc", "echo ran >> \"$RECORD\"; sleep 0.05; touch kestil; sleep 0.05; exit 1\n"));
  recorder(t, "box");
  CapturedStderr err;
  EXPECT_FALSE(recompile(dirs, true));
  EXPECT_FALSE(recompile(dirs, false));
  EXPECT_EQ(readFile(t / "record"), "ran\nran\n");

  fs::remove(t / "record");
  writeFile(cfg("build"), "#!/bin/sh\necho script >> \"$RECORD\"; exit \"$STATUS\"\n", true);
  {
    // Lives in its own block so that the variable is restored before the next one sets it to 0.
    EnvVar status("STATUS", "1");
    EXPECT_FALSE(recompile(dirs, true));
  }
  EnvVar status("STATUS", "0");
  EXPECT_TRUE(recompile(dirs, true));
  EXPECT_TRUE(recompile(dirs, false));
  // One line for the forced failure, one for the forced success and one for the unforced start.
  // Had the success not cleared the failure, the last start would have been skipped and left two.
  EXPECT_EQ(readFile(t / "record"), "script\nscript\nscript\n");
}

// With no program to hand over to, every start that skips the failed
// build says where its log is.
TEST_F(LifeCycleBuild, WithoutAProgramAFailedBuildIsNamedAtEveryStart) {
  writeFile(cfg("kestil"), "");
  EnvVar ghc("KESTIL_GHC", tool("cc", "exit 1\n"));
  recorder(t, "box");
  {
    CapturedStderr err;
    EXPECT_FALSE(recompile(dirs, false));
  }
  CapturedStderr err;
  // The return value is true even though there is no program to run, so the message is the one
  // sign of the earlier failure.
  EXPECT_TRUE(recompile(dirs, false));
  EXPECT_EQ(err.text(), noneLine() + skipping +
                            "Kestil has no compiled configuration to hand over to: it did not build (the log is in " +
                            quote(errorFileName(dirs)) + ").\n");
}

TEST_F(LifeCycleBuild, Stack) {
  writeFile(cfg("stack.yaml"), "");
  const std::string yaml = fs::canonical(cfg("stack.yaml"));
  // One script plays both steps: called with build it ends with the status in FIRST, and called
  // with ghc it goes on to write the program.
  tool("stack", "echo \"$1\" >> \"$RECORD\"; [ \"$1\" = build ] && exit \"$FIRST\"\n" + writesProgram);
  EnvVar rec("RECORD", t / "record");
  {
    EnvVar first("FIRST", "4");
    CapturedStderr err;
    EXPECT_FALSE(recompile(dirs, true));
    EXPECT_EQ(readFile(errorFileName(dirs)), logLine("stack", {"build", "--silent", "--stack-yaml", yaml}));
    // A failed first step ends the build; the ghc step must not have been started.
    EXPECT_EQ(readFile(t / "record"), "build\n");
  }
  {
    EnvVar first("FIRST", "0");
    CapturedStderr err;
    EXPECT_TRUE(recompile(dirs, true));
    std::vector<std::string> second = {"ghc", "--stack-yaml", yaml, "--"};
    // What follows "--" is meant for the compiler, and is the same list that a build without stack
    // would use.
    for (const auto& a : expectedCompilerArgs(dirs)) second.push_back(a);
    EXPECT_EQ(readFile(errorFileName(dirs)),
              logLine("stack", {"build", "--silent", "--stack-yaml", yaml}) + logLine("stack", second));
  }
}

TEST_F(LifeCycleBuild, NixCopiesTheFirstExecutableResult) {
  writeFile(cfg("flake.nix"), "");
  // The directory dir has its execute bits set as well, so a test for permission alone could pick
  // it, and README is a regular file that is not executable. Only prog is both.
  tool("nix",
       "mkdir -p result/bin; echo data > result/bin/README; echo '#!/bin/sh' > result/bin/prog;"
       " chmod +x result/bin/prog; mkdir -p result/bin/dir\n");
  CapturedStderr err;
  EXPECT_TRUE(recompile(dirs, false));
  EXPECT_EQ(readFile(errorFileName(dirs)), "$ nix build\n");
  EXPECT_EQ(readFile(binFileName(dirs)), "#!/bin/sh\n");
  EXPECT_EQ(::access(binFileName(dirs).c_str(), X_OK), 0);
  // Nothing but the program is left in the cache directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dirs.cacheDirectory), fs::directory_iterator()), 1);
}

TEST_F(LifeCycleBuild, NixWithoutExecutableResultFails) {
  writeFile(cfg("default.nix"), "");
  tool("nix-build", "mkdir -p result/bin; echo data > result/bin/README; echo built >&2\n");
  recorder(t, "box");
  CapturedStderr err;
  // The command itself ended well; the build fails because its result holds nothing that could be
  // copied as the program.
  EXPECT_FALSE(recompile(dirs, false));
  EXPECT_EQ(readFile(errorFileName(dirs)), "$ nix-build\nbuilt\n");
  EXPECT_THAT(err.text(), HasSubstr("\n$ nix-build\nbuilt\n\nPlease check the file for errors.\n"));
}

TEST_F(LifeCycleBuild, ResultReplacesARunningProgram) {
  // The old program keeps running while the new one takes its name.
  fs::copy_file("/bin/sleep", binFileName(dirs));
  const pid_t old = ::fork();
  if (old == 0) {
    ::execl(binFileName(dirs).c_str(), "sleep", "30", nullptr);
    ::_exit(127);
  }
  // Until exec has happened the child still shows the test's own command line, so waiting for the
  // argument 30 makes sure that the program file is really being executed.
  ASSERT_TRUE(waitUntil([&] { return readFile("/proc/" + std::to_string(old) + "/cmdline").find("30") != std::string::npos; }));
  fs::create_directories(cfg("result/bin"));
  writeFile(cfg("result/bin/kestil"), "new", true);
  // Linux refuses to open a running program's file for writing, so the copy succeeds only if the
  // name is given to a new file and the old one is left to the process.
  EXPECT_EQ(copyResultBinary(dirs), 0);
  EXPECT_EQ(readFile(binFileName(dirs)), "new");
  ::kill(old, SIGKILL);
}

TEST_F(LifeCycleBuild, ScriptInARelativeOrEmptyConfigDirectory) {
  const char* script = "#!/bin/sh\npwd > \"$RECORD\"; echo \"$1\" >> \"$RECORD\"\n";
  const fs::path cwd = fs::current_path();
  fs::current_path(t.path());
  EnvVar rec("RECORD", t / "record");
  const Directories relative{"data", "config", "cache"};
  writeFile(t / "config/build", script, true);
  {
    CapturedStderr err;
    EXPECT_TRUE(recompile(relative, false));
    // The script runs in the configuration directory, where a relative program path would lead
    // elsewhere. Both paths must therefore be made absolute against the directory kestil was
    // started in.
    EXPECT_EQ(readFile(t / "record"), t / "config" + "\n" + t / "cache/kestil-x86_64-linux" + "\n");
    EXPECT_THAT(readFile(t / "data/kestil.errors"), HasSubstr("$ " + t / "config/build "));
  }
  // All three empty: everything is in the working directory, and "build" on
  // PATH must not be the one that runs.
  fs::current_path(t / "config");
  // A bare "build" would be searched for on PATH and find this one, which records "wrong" in place
  // of the two expected lines.
  tool("build", "echo wrong > \"$RECORD\"\n");
  {
    CapturedStderr err;
    EXPECT_TRUE(recompile({"", "", ""}, false));
    EXPECT_EQ(readFile(t / "record"), t / "config" + "\n" + t / "config/kestil-x86_64-linux" + "\n");
  }
  // The working directory belongs to the whole process, so the tests that follow need it back.
  fs::current_path(cwd);
}

// ------------------------------------------------------------- install ----

// The headers and library are those of the install the program lies in,
// when it has both; otherwise the configured ones.
TEST(LifeCycleInstall, PathsBesideTheRunningProgram) {
  TempDir t;
  const std::string bin = std::string(KESTIL_INSTALL_BINDIR) + "/kestil";
  const std::string include = t / KESTIL_INSTALL_INCLUDEDIR "/kestil", lib = t / KESTIL_INSTALL_LIBDIR;
  const InstallPaths configured{KESTIL_INCLUDE_DIR, KESTIL_LIB_DIR}, own{include, lib};
  struct Case {
    const char* name;
    std::vector<std::string> present;  // below t; a name ending in "/" is a directory
    std::string program;
    InstallPaths expected;
  };
  const std::string libFile = std::string(KESTIL_INSTALL_LIBDIR) + "/libkestil.a";
  // The closing slash tells the loop below to make a directory. One case cuts it off, which puts a
  // plain file where the headers should be.
  const std::string includeDir = std::string(KESTIL_INSTALL_INCLUDEDIR) + "/kestil/";
  for (const auto& c : std::vector<Case>{
           {"headers and library beside", {includeDir, libFile}, t / bin, own},
           {"no library", {includeDir}, t / bin, configured},
           {"no headers", {libFile}, t / bin, configured},
           {"headers a file, not a directory", {includeDir.substr(0, includeDir.size() - 1), libFile}, t / bin,
            configured},
           {"program outside the install's bin", {includeDir, libFile}, t / "kestil", configured},
           {"no directory at all", {}, "kestil", configured},
       }) {
    SCOPED_TRACE(c.name);
    // The answer depends on what exists on disk, so files from the previous case would make an
    // incomplete install look complete.
    fs::remove_all(t.path());
    fs::create_directories(t.path());
    for (const auto& p : c.present)
      if (p.back() == '/')
        fs::create_directories(t / p);
      else
        writeFile(t / p, "");
    EXPECT_EQ(installPaths(c.program), c.expected);
  }
}

}  // namespace

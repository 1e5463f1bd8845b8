// The configuration build: choosing the method, the staleness test, the
// commands and their reports.
#include "Kestil/LifeCycle.hpp"

#include "Kestil/LifeCycle/BuildFiles.hpp"
#include "Kestil/LifeCycle/BuildSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Kestil::LifeCycle {

using namespace Kestil::Core;
using namespace detail;

namespace {

bool isExecutableFile(const std::string& p) {
  return fileExists(p) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::string> canonicalPath(const std::string& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string s(r);
  std::free(r);
  return s;
}

Directories absoluteDirectories(const Directories& d) {
  return {absolutePath(d.dataDirectory), absolutePath(d.configDirectory), absolutePath(d.cacheDirectory)};
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while ((i = text.find_first_not_of(' ', i)) != std::string_view::npos) {
    const std::size_t j = std::min(text.find(' ', i), text.size());
    words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// The commands of the method, each logged in errorFd; the build's status.
ExitCode runBuildCommands(const Directories& d, const CompileMethod& m, int errorFd);

template <std::size_t N>
bool hasSuffixIn(std::string_view path, const std::string_view (&suffixes)[N]) {
  return std::find(std::begin(suffixes), std::end(suffixes), pathExtension(path)) != std::end(suffixes);
}

bool isRegularFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The configuration's files under lib/ with a source suffix, as paths
// relative to the configuration directory (the build's working directory),
// in a fixed order. Editors keep lock links, backups and state under
// hidden names, and a link may dangle: only regular files, links followed,
// with no hidden name on the way count.
std::vector<std::string> libFiles(const Directories& d) {
  const std::string lib = joinPath(d.configDirectory, "lib");
  std::vector<std::string> files;
  for (const auto& f : listFilesRecursive(lib)) {
    const std::string relative = "lib" + f.substr(lib.size());
    if (hasSuffixIn(f, configSourceSuffixes) && relative.find("/.") == std::string::npos && isRegularFile(f))
      files.push_back(relative);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Those that are compiled, not included.
std::vector<std::string> libSources(const Directories& d) {
  std::vector<std::string> sources = libFiles(d);
  std::erase_if(sources, [](const std::string& f) { return isHeader(f); });
  return sources;
}

// The configuration's files a build of method m reads, as far as a start
// can tell: the method's own file and the sources.
std::vector<std::string> buildInputs(const Directories& d, const CompileMethod& m) {
  std::vector<std::string> files;
  switch (m.kind) {
    case CompileMethod::CompileScript: files.push_back(joinPath(d.configDirectory, "build")); break;
    case CompileMethod::CompileStackGhc: files.push_back(joinPath(d.configDirectory, "stack.yaml")); break;
    case CompileMethod::CompileNixFlake: files.push_back(joinPath(d.configDirectory, "flake.nix")); break;
    case CompileMethod::CompileNixDefault: files.push_back(joinPath(d.configDirectory, "default.nix")); break;
    case CompileMethod::CompileGhc: break;
  }
  files.push_back(joinPath(d.configDirectory, "kestil"));
  for (const auto& f : libFiles(d)) files.push_back(joinPath(d.configDirectory, f));
  return files;
}

// Unicode quotation marks as the ASCII ones; other code points, and bytes
// that are not UTF-8, as "?".
char asciiFor(std::uint32_t c) {
  switch (c) {
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032:
      return '\'';
    case 0x201C: case 0x201D: case 0x201E: case 0x2033:
      return '"';
    default:
      return '?';
  }
}

// On standard error as the commands wrote it; in the box as it can show it.
void showReport(const std::string& report) {
  writeLine(report);
  xmessage(boxText(report));
}

// The failure report around what the build said.
void showFailure(const Directories& d, const std::string& said) {
  showReport("Errors detected while compiling kestil config: " + joinPath(d.configDirectory, "kestil") + "\n" + said +
             "\nPlease check the file for errors.\n");
}

// A text's lines, each ended by a newline.
std::string asLines(const std::string& text) {
  return text.empty() || text.back() == '\n' ? text : text + "\n";
}

}  // namespace

CompileMethod chooseCompileMethod(const Directories& d) {
  const std::string script = joinPath(d.configDirectory, "build");
  const std::string stack = joinPath(d.configDirectory, "stack.yaml");
  const std::string flake = joinPath(d.configDirectory, "flake.nix");
  const std::string nix = joinPath(d.configDirectory, "default.nix");
  if (fileExists(script)) {
    if (isExecutableFile(script)) {
      writeLine("Kestil will use build script at " + quoted(script) + " to recompile.");
      return {CompileMethod::CompileScript, script};
    }
    writeLine("Kestil will not use build script, because " + quoted(script) + " is not executable.");
    writeLine("Suggested resolution to use it: chmod u+x " + quoted(script));
  }
  const auto canonicalFile = [](const std::string& p) {
    return fileExists(p) ? canonicalPath(p) : std::nullopt;
  };
  if (const auto c = canonicalFile(stack)) {
    writeLine("Kestil will use stack ghc --stack-yaml " + quoted(*c) + " to recompile.");
    return {CompileMethod::CompileStackGhc, *c};
  }
  if (const auto c = canonicalFile(flake)) {
    writeLine("Kestil will use nix flake at " + quoted(*c) + " to recompile");
    return {CompileMethod::CompileNixFlake, {}};
  }
  if (const auto c = canonicalFile(nix)) {
    writeLine("Kestil will use nix file at " + quoted(*c) + " to recompile");
    return {CompileMethod::CompileNixDefault, {}};
  }
  writeLine("Kestil will use ghc to recompile, because none of " + quoted(script) + ", " + quoted(stack) +
            ", " + quoted(flake) + ", " + quoted(nix) + " exist.");
  return {CompileMethod::CompileGhc, {}};
}

std::string boxText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += (b >= 0x20 && b < 0x7f) || b == '\t' || b == '\n' ? char(b) : '?';
      ++i;
      continue;
    }
    const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    std::uint32_t c = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    std::size_t n = 1;
    while (n < length && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
      c = c << 6 | (static_cast<unsigned char>(text[i + n++]) & 0x3F);
    if (length == 0 || n < length) {
      out += '?';
      ++i;
    } else {
      out += asciiFor(c);
      i += length;
    }
  }
  return out;
}

bool needsRecompile(const Directories& d, const CompileMethod& m) {
  const ModificationTime binTime = modificationTimeOrNothing(binFileName(d));
  // A build that failed is not tried again until one of its files has
  // changed since it began: a start right after it runs the last program.
  const ModificationTime failed = lastFailure(d);
  const auto changedSince = [&](ModificationTime since) {
    for (const auto& f : buildInputs(d, m))
      if (modificationTimeOrNothing(f) > since) return true;
    return binTime && installChangedSince(d, since);
  };
  const auto always = [&](const char* line) {
    if (failed && !changedSince(failed)) {
      writeLine("Kestil skipping recompile because the last build failed and none of its files have changed "
                "since (--recompile forces it).");
      return false;
    }
    writeLine(line);
    return true;
  };
  switch (m.kind) {
    case CompileMethod::CompileScript:
      return always("Kestil recompiling because a custom build script is being used.");
    case CompileMethod::CompileNixDefault:
      return always("Kestil recompiling because nix recompilation is being used.");
    case CompileMethod::CompileNixFlake:
      return always("Kestil recompiling because flake recompilation is being used.");
    case CompileMethod::CompileStackGhc:
    case CompileMethod::CompileGhc:
      break;
  }
  if (changedSince(std::max(binTime, failed))) {
    writeLine("Kestil recompiling because some files have changed.");
    return true;
  }
  std::string patterns;
  for (const auto s : configSourceSuffixes) {
    if (!patterns.empty()) patterns += " / ";
    patterns += "*";
    patterns += s;
  }
  writeLine("Kestil skipping recompile because it is not forced (e.g. via --recompile), and neither kestil nor any " +
            patterns + " files in lib/ have been changed.");
  return false;
}

bool recompile(const Directories& d, bool force) {
  BuildLock lock(d);
  removeLeftovers(d);
  const CompileMethod method = chooseCompileMethod(d);
  if (force) {
    writeLine("Kestil recompiling (forced).");
  } else if (!needsRecompile(d, method)) {
    if (lastFailure(d) && !fileExists(binFileName(d)))
      writeLine("Kestil has no compiled configuration to hand over to: it did not build (the log is in " +
                quoted(errorFileName(d)) + ").");
    return true;
  }
  // A source saved before now has this time or an earlier one, whatever
  // the grain of its file system's stamps.
  struct timespec started;
  ::clock_gettime(CLOCK_REALTIME, &started);
  ExitCode status = 1;
  std::optional<std::string> unlogged;
  int signal = 0;
  {
    BuildSignals during;
    try {
      status = compileConfig(d, method);
    } catch (const BuildEnded&) {
    } catch (const Failure& e) {
      unlogged = e.what();
    }
    signal = during.end();
  }
  if (signal) {
    // The commands have ended and the last program is back: kestil ends
    // as the signal asks.
    writeLine("Kestil recompilation ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ").");
    std::fflush(nullptr);
    ::raise(signal);
    throw Failure("recompile: ended by signal " + std::to_string(signal));
  }
  // The report's box is a child of ours, which must not hold up the next build.
  if (status == 0 && !unlogged) {
    forgetFailure(d);
    lock.release();
    reportCompileWarnings(d);
    return true;
  }
  rememberFailure(d, started);
  lock.release();
  if (unlogged)
    showFailure(d, "kestil: " + *unlogged + "\n");
  else
    reportCompileFailure(d, status);
  return false;
}

ExitCode compileConfig(const Directories& given, const CompileMethod& m) {
  const Directories d = absoluteDirectories(given);
  const std::string errorFile = errorFileName(d);
  const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw ioError("openFile: " + errorFile, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  try {
    return runBuildCommands(d, m, fd);
  } catch (const Failure& e) {
    // A step of kestil's own (no room for a file, a directory that cannot
    // be made) fails the build as a command would, in the same log.
    try {
      writeAll(fd, "kestil: " + std::string(e.what()) + "\n", errorFile);
    } catch (const Failure&) {
      throw e;
    }
    return 1;
  }
}

namespace {

ExitCode runBuildCommands(const Directories& d, const CompileMethod& m, int fd) {
  const std::string& dir = d.configDirectory;
  switch (m.kind) {
    case CompileMethod::CompileGhc:
    case CompileMethod::CompileStackGhc: {
      if (m.kind == CompileMethod::CompileStackGhc)
        if (const ExitCode s = runProc(dir, fd, "stack", {"build", "--silent", "--stack-yaml", m.path})) return s;
      createDirectoryTree(buildDirectoryName(d));
      const InstallPaths installed = buildInstallPaths(d);
      const std::string digest = installDigest(installed);
      NewProgram output(d);
      std::vector<std::string> args;
      if (m.kind == CompileMethod::CompileStackGhc) args = {"ghc", "--stack-yaml", m.path, "--"};
      for (auto& a : compilerArguments(d, output.path())) args.push_back(std::move(a));
      const std::string compiler =
          m.kind == CompileMethod::CompileStackGhc ? "stack" : lookupEnv("KESTIL_GHC").value_or("c++");
      if (const ExitCode s = runProc(dir, fd, compiler, args, buildDirectoryName(d))) return s;
      output.install();
      rememberInstall(d, installed, digest);
      return 0;
    }
    case CompileMethod::CompileNixFlake:
      if (const ExitCode s = runProc(dir, fd, "nix", {"build"})) return s;
      return copyResultBinary(d);
    case CompileMethod::CompileNixDefault:
      if (const ExitCode s = runProc(dir, fd, "nix-build", {})) return s;
      return copyResultBinary(d);
    case CompileMethod::CompileScript: {
      KeptProgram kept(d);
      // Always with a "/", so the script is never looked up on the search path.
      const ExitCode s = runProc(dir, fd, absolutePath(m.path), {binFileName(d)});
      if (s == 0) kept.buildSucceeded();
      return s;
    }
  }
  return 1;
}

}  // namespace

// The source as C++20 against the installed headers and library. Only
// words g++ and clang++ both take: the intermediate files go to the build
// directory through TMPDIR (see runBuildCommands), not through -dumpdir.
// -O2, as the library is built: a configuration's own layouts and hooks
// run on every event.
std::vector<std::string> compilerArguments(const Directories& d, const std::string& output) {
  const InstallPaths installed = buildInstallPaths(d);
  std::vector<std::string> args = {"-std=c++20", "-O2", "-x", "c++", "kestil"};
  for (auto& s : libSources(d)) args.push_back(std::move(s));
  args.insert(args.end(), {"-Ilib", "-I" + installed.includeDirectory, "-o", output,
                           "-L" + installed.libraryDirectory, "-lkestil"});
  for (auto& w : splitWords(KESTIL_LINK_FLAGS)) args.push_back(std::move(w));
  return args;
}

ExitCode runProc(const std::string& dir, int errorFd, const std::string& program,
                 const std::vector<std::string>& args, const std::string& tmpDir) {
  std::string line = "$ " + program;
  for (const auto& a : args) line += " " + a;
  writeAll(errorFd, line + "\n", "runProc");

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
  std::fflush(nullptr);
  pid_t pid;
  std::vector<std::string> envStrings;
  std::vector<char*> env;
  if (!tmpDir.empty()) {
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 7) != "TMPDIR=") envStrings.emplace_back(*e);
    envStrings.push_back("TMPDIR=" + tmpDir);
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  BuildSignals* const during = BuildSignals::current;
  if (during) {
    posix_spawnattr_setsigmask(&attributes, &during->callerMask());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                tmpDir.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    // As a shell says it and with the status a shell gives: the report then
    // shows it, and the build has failed like any other.
    writeAll(errorFd, "kestil: " + std::string(ioError("runProc: " + program, rc).what()) + "\n", "runProc");
    return rc == ENOENT ? 127 : 126;
  }

  if (during) during->waitFor(pid);
  int status;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw ioError("runProc: waitForProcess", errno);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

ExitCode copyResultBinary(const Directories& d) {
  const std::string outputDir = joinPath(joinPath(d.configDirectory, "result"), "bin");
  for (const auto& name : listDirectory(outputDir)) {
    const std::string path = joinPath(outputDir, name);
    if (isExecutableFile(path)) {
      copyOver(path, binFileName(d), d, 0755);
      return 0;
    }
  }
  return 1;
}

void reportCompileWarnings(const Directories& d) {
  std::string text;
  try {
    text = readWholeFile(errorFileName(d));
  } catch (const Failure&) {
  }
  if (text.find("-Wdeprecated") == std::string::npos) {
    writeLine("Kestil recompilation process exited with success!");
    return;
  }
  const std::string report = "Deprecations detected while compiling kestil config: " +
                             joinPath(d.configDirectory, "kestil") + "\n" + asLines(text) + "\n" +
                             "Please correct them or silence using -Wno-deprecated-declarations.\n";
  showReport(report);
}

void reportCompileFailure(const Directories& d, ExitCode code) {
  std::string text;
  try {
    text = readWholeFile(errorFileName(d));
  } catch (const Failure& e) {
    text = "kestil: " + std::string(e.what()) + "\n";
  }
  showFailure(d, text.empty() ? showExitFailure(code) + "\n" : asLines(text));
}

}  // namespace Kestil::LifeCycle

// The program's life outside X: its directories and files, child
// processes, and the build of the user's configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::LifeCycle {

using Core::Directories;
using Core::ExitCode;
using Core::X;

// ---- program identity ----
inline constexpr std::string_view version = "0.18.0.9";
// Part of the compiled configuration's name and of its build directory.
inline constexpr std::string_view architecture = "x86_64-linux";

// ---- texts and files ----
// The text in double quotes with every escape of the text form.
std::string quoted(std::string_view s);
// Present and not a directory, links followed; any failure counts as absent.
bool fileExists(const std::string& path);
// The whole remaining content of an open descriptor; fails on a read error,
// or once more than cap bytes have come.
std::string readWholeHandle(int fd, std::size_t cap = SIZE_MAX);
// The whole content of the file at path; fails when it cannot be opened or read.
std::string readWholeFile(const std::string& path);

// ---- directories and the files in them ----
// dir + "/" + name; the name alone when dir is empty, no second "/".
std::string joinPath(const std::string& dir, const std::string& name);
// From KESTIL_*_DIR (all three set), else ~/.kestil when it holds a
// configuration, else the XDG directories (created). Fails only there.
Directories getDirectories();
std::string errorFileName(const Directories& d);
std::string stateFileName(const Directories& d);
std::string binFileName(const Directories& d);
std::string buildDirectoryName(const Directories& d);

// Every non-directory below dir, entries of a directory before those of its
// subdirectories; links are followed, each directory visited once. Never fails.
std::vector<std::string> listFilesRecursive(const std::string& dir);

struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  auto operator<=>(const FileTime&) const = default;
};
// Absent sorts before every time.
using ModificationTime = std::optional<FileTime>;
ModificationTime modificationTimeOrNothing(const std::string& path);

inline constexpr std::string_view configSourceSuffixes[] = {".cpp", ".hpp", ".h"};
// From the last "." of the last component; empty without one.
std::string_view pathExtension(std::string_view path);

// ---- processes ----
using ProcessID = std::int32_t;

// SIGPIPE and SIGCHLD ignored (so children are reaped by the system); also
// collects children that ended meanwhile.
void installSignalHandlers();
void restoreSignalHandlers();

// Runs action in a child with /dev/null as stdin, default signal
// dispositions and a session of its own; the parent never waits for it.
ProcessID xfork(const std::function<void()>& action);
// command through "/bin/sh" "-c".
ProcessID spawnPID(const std::string& command);
void spawn(const std::string& command);
inline ProcessID xfork(X&, const std::function<void()>& action) { return xfork(action); }
inline ProcessID spawnPID(X&, const std::string& command) { return spawnPID(command); }
inline void spawn(X&, const std::string& command) { spawn(command); }
// Shows message in $KESTIL_XMESSAGE (default "xmessage"); does not wait.
void xmessage(const std::string& message);

// ---- the configuration build (LifeCycle/Compile.cpp; its files in LifeCycle/BuildFiles) ----
struct CompileMethod {
  enum Kind { CompileGhc, CompileStackGhc, CompileNixFlake, CompileNixDefault, CompileScript };
  Kind kind = CompileGhc;
  std::string path;  // CompileStackGhc: canonical stack file; CompileScript: the script
  bool operator==(const CompileMethod&) const = default;
};


CompileMethod chooseCompileMethod(const Directories& d);
bool needsRecompile(const Directories& d, const CompileMethod& m);
// Builds when forced or stale; true when the build succeeded or was not due.
// Any failure of the build, kestil's own steps included, is reported and
// remembered: stale after it only once a file of it changed since. The
// program is replaced only by a build that succeeded. SIGINT, SIGTERM or
// SIGHUP during the build end its commands, and then the process by that
// signal.
bool recompile(const Directories& d, bool force);
ExitCode compileConfig(const Directories& d, const CompileMethod& m);
// The compiler's arguments after its name: the configuration source and
// every source file under lib/, against buildInstallPaths, linked to output.
std::vector<std::string> compilerArguments(const Directories& d, const std::string& output);
// Logs the command in errorFd, runs it in dir with errorFd as its stderr
// and waits for it. A program that cannot be started fails with 127 (not
// found) or 126, its reason written to errorFd. A non-empty tmpDir is the
// program's TMPDIR.
ExitCode runProc(const std::string& dir, int errorFd, const std::string& program,
                 const std::vector<std::string>& args, const std::string& tmpDir = {});
ExitCode copyResultBinary(const Directories& d);

struct InstallPaths {
  std::string includeDirectory, libraryDirectory;
  bool operator==(const InstallPaths&) const = default;
};
// The headers and library of the install program (a path) lies in, its
// bin/ beside them; the configured ones when that install lacks either.
InstallPaths installPaths(const std::string& program);
// What a build in d compiles against: the install of the running program;
// run from elsewhere (the compiled program runs from the cache), the one
// the last successful build there used; else the configured one.
InstallPaths buildInstallPaths(const Directories& d);

// text with every byte the message box cannot show replaced: quotation
// marks as ASCII ones, anything else but printable ASCII, tab and newline
// as "?" (a whole UTF-8 sequence as one).
std::string boxText(std::string_view text);
void reportCompileWarnings(const Directories& d);
void reportCompileFailure(const Directories& d, ExitCode code);

// Shared by the life cycle and the configuration build.
namespace detail {
std::optional<std::string> lookupEnv(const char* name);
std::string absolutePath(const std::string& p);
void createDirectoryTree(const std::string& dir);
std::vector<std::string> listDirectory(const std::string& dir);
// A line on standard error, every byte of it (compiler output may hold a NUL).
void writeLine(const std::string& line);
// All of text to fd; fails as what.
void writeAll(int fd, std::string_view text, const std::string& what);
}  // namespace detail

}  // namespace Kestil::LifeCycle

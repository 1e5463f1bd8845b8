// The configuration build: choosing the method, the staleness test, the
// commands and their reports.
#include "Kestil/LifeCycle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <utility>

namespace Kestil::LifeCycle {

using namespace Kestil::Core;
using namespace detail;

namespace {

// All of the bytes: compiler output may hold a NUL.
void writeLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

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

void writeAll(int fd, std::string_view text, const std::string& what) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ioError(what, errno);
    text.remove_prefix(n);
  }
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

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What a build leaves for the next one: the start time of the last build
// when it failed (in the build directory, or beside the error file when
// that cannot be written), and the install it built against.
std::vector<std::string> failedBuildNames(const Directories& d) {
  return {joinPath(buildDirectoryName(d), "failed"), joinPath(d.dataDirectory, "kestil.failed")};
}
std::string installRecordName(const Directories& d) { return joinPath(buildDirectoryName(d), "install"); }
std::string installedLibrary(const InstallPaths& p) { return joinPath(p.libraryDirectory, "libkestil.a"); }

// A fresh hidden name in the cache directory, made from the compiled
// program's, for a file made empty with mode: whatever a build killed
// outright leaves under such a name, the next build or start removes.
std::string reserveBeside(const Directories& d, mode_t mode) {
  const std::string pattern = joinPath(d.cacheDirectory, "." + baseName(binFileName(d)) + ".XXXXXX");
  std::string path = pattern;
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) throw ioError("openFile: " + pattern, errno);
  const int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
  ::close(fd);
  if (err) {
    ::unlink(path.c_str());
    throw ioError("openFile: " + path, err);
  }
  return path;
}

// Renames from over to, or removes from.
void renameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  const int err = errno;
  ::unlink(from.c_str());
  throw ioError("renameFile: " + from + " to " + to, err);
}

// Copies source over target through a reserved name, which takes target's
// only once complete: the old target may be running, and a partial copy
// never has its name. The copy gets mode and, when given, times.
void copyOver(const std::string& source, const std::string& target, const Directories& d, mode_t mode,
              const struct timespec* times = nullptr) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw ioError("copyFile: " + source, errno);
  std::string temp;
  try {
    temp = reserveBeside(d, mode);
  } catch (const Failure&) {
    ::close(in);
    throw;
  }
  const int out = ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);
  int err = out < 0 ? errno : 0;
  if (out >= 0) {
    ssize_t n;
    while ((n = ::sendfile(out, in, nullptr, 1 << 30)) > 0) {
    }
    if (n < 0) err = errno;
    if (!err && times && ::futimens(out, times) != 0) err = errno;
    if (::close(out) != 0 && !err) err = errno;
  }
  ::close(in);
  if (err) {
    ::unlink(temp.c_str());
    throw ioError("copyFile: " + source + " to " + target, err);
  }
  renameOver(temp, target);
}

// Where the last program waits while a build runs: under a fixed name, so
// that the next build or start finds it when a build was killed outright.
std::string keptProgramName(const Directories& d) {
  return joinPath(d.cacheDirectory, "." + baseName(binFileName(d)) + ".kept");
}

// The compiled program as it was before a build script ran, put back unless
// the build succeeded: the script writes the program itself, and may have
// removed or overwritten it when it fails. The copy keeps the times, so the
// sources still count as changed.
class KeptProgram {
 public:
  explicit KeptProgram(const Directories& d) : program_(binFileName(d)) {
    struct stat st;
    if (::stat(program_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    copyOver(program_, keptProgramName(d), d, st.st_mode & 07777, times);
    copy_ = keptProgramName(d);
  }
  KeptProgram(const KeptProgram&) = delete;
  KeptProgram& operator=(const KeptProgram&) = delete;
  void buildSucceeded() {
    if (!copy_.empty()) ::unlink(copy_.c_str());
    copy_.clear();
  }
  ~KeptProgram() {
    if (copy_.empty() || ::rename(copy_.c_str(), program_.c_str()) == 0) return;
    const int err = errno;
    writeLine("Kestil could not put back the last compiled program " + quoted(program_) + ": " +
              std::strerror(err) + "; it is kept as " + quoted(copy_));
  }

 private:
  std::string program_, copy_;
};

// What a build killed outright left in the cache directory: the last
// program is put back, partial copies go.
void recoverKeptProgram(const Directories& d) {
  const std::string program = binFileName(d), kept = keptProgramName(d);
  const std::string hidden = "." + baseName(program) + ".";
  for (const auto& name : listDirectory(d.cacheDirectory.empty() ? "." : d.cacheDirectory)) {
    if (name.compare(0, hidden.size(), hidden) != 0) continue;
    const std::string path = joinPath(d.cacheDirectory, name);
    if (path != kept)
      ::unlink(path.c_str());
    else if (::rename(kept.c_str(), program.c_str()) == 0)
      writeLine("Kestil put back the last compiled program " + quoted(program) + ", which a build that was killed "
                "had set aside.");
  }
}

// One build at a time in a cache directory: two at once would write the
// same program and set aside each other's.
class BuildLock {
 public:
  explicit BuildLock(const Directories& d)
      : fd_(::open(d.cacheDirectory.empty() ? "." : d.cacheDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    writeLine("Kestil is waiting for another build in " + quoted(d.cacheDirectory) + " to end.");
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;
  ~BuildLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// ---- a build ended by a signal ----

// The signals that end kestil from a terminal or a session's end. While the
// build's commands run they are held, and let through only while kestil
// waits for a command, so that none comes between two checks.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t endedBy = 0;
extern "C" void noteEndingSignal(int sig) {
  if (!endedBy) endedBy = sig;
}

struct BuildEnded {
  int signal;
};

// pid to parent pid, of every living process (zombies left out).
std::map<pid_t, pid_t> livingProcesses() {
  std::map<pid_t, pid_t> parents;
  for (const auto& name : listDirectory("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = ::open(("/proc/" + name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) continue;
    buf[n] = '\0';
    // "pid (name) state ppid ...": the name may hold anything but its last ")".
    const char* close = std::strrchr(buf, ')');
    char state;
    int parent;
    if (close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && state != 'Z' && state != 'X')
      parents[std::stoi(name)] = parent;
  }
  return parents;
}

std::set<pid_t> childrenOf(pid_t self, const std::map<pid_t, pid_t>& parents) {
  std::set<pid_t> children;
  for (const auto& [pid, parent] : parents)
    if (parent == self) children.insert(pid);
  return children;
}

// The signal dispositions the build runs with (SIGPIPE and SIGCHLD at the
// default), for as long as it lives; and the ending of the commands when
// kestil is to end. Commands get the caller's signal mask, and what they
// start stays below kestil even when its parent ends first.
class BuildSignals {
 public:
  BuildSignals() : self_(::getpid()) {
    restoreSignalHandlers();
    endedBy = 0;
    sigset_t held;
    sigemptyset(&held);
    ::sigprocmask(SIG_SETMASK, nullptr, &callerMask_);
    for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
      ::sigaction(endingSignals[i], nullptr, &old_[i]);
      // An ignored signal stays ignored: the caller (nohup) wants it so.
      if (old_[i].sa_handler == SIG_IGN) continue;
      struct sigaction sa {};
      sa.sa_handler = noteEndingSignal;
      sigemptyset(&sa.sa_mask);
      ::sigaction(endingSignals[i], &sa, nullptr);
      sigaddset(&held, endingSignals[i]);
      handled_[i] = true;
    }
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper_);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    before_ = childrenOf(self_, livingProcesses());
    current = this;
  }
  BuildSignals(const BuildSignals&) = delete;
  BuildSignals& operator=(const BuildSignals&) = delete;
  ~BuildSignals() { end(); }

  // Everything as it was before; the signal that came meanwhile, or 0.
  int end() {
    if (current != this) return endedBy;
    current = nullptr;
    ::sigprocmask(SIG_SETMASK, &callerMask_, nullptr);  // a held signal is noted now
    for (std::size_t i = 0; i < std::size(endingSignals); ++i)
      if (handled_[i]) ::sigaction(endingSignals[i], &old_[i], nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, subreaper_);
    installSignalHandlers();
    return endedBy;
  }

  static BuildSignals* current;
  const sigset_t& callerMask() const { return callerMask_; }

  // Returns once the command pid has ended, not yet collected. When an
  // ending signal comes first, ends every command of the build and throws.
  void waitFor(pid_t pid) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
      if (endedBy) {
        if (pidfd >= 0) ::close(pidfd);
        endCommands(endedBy);
        throw BuildEnded{endedBy};
      }
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const int r = ::ppoll(&p, 1, nullptr, &callerMask_);
        if (r > 0) noteHeldSignal();
        if (r > 0 && !endedBy) {
          ::close(pidfd);
          return;
        }
        if (r < 0 && errno != EINTR) {
          ::close(pidfd);
          pidfd = -1;
        }
      } else {
        // Without process descriptors a signal just before the wait is seen
        // only once the command ends.
        sigset_t held;
        ::sigprocmask(SIG_SETMASK, &callerMask_, &held);
        siginfo_t info;
        const int r = ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
        ::sigprocmask(SIG_SETMASK, &held, nullptr);
        if (r == 0 && !endedBy) return;
      }
    }
  }

 private:
  // ppoll that finds the command ended returns without running the handler
  // of a signal that came with that end (Ctrl-C reaches the whole group):
  // it is still held, and counts as come.
  void noteHeldSignal() const {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return;
    for (std::size_t i = 0; i < std::size(endingSignals); ++i)
      if (!endedBy && handled_[i] && sigismember(&pending, endingSignals[i])) endedBy = endingSignals[i];
  }

  // The processes the build started: below its commands, or handed to us
  // when their parent ended.
  std::vector<pid_t> buildProcesses() const {
    const auto parents = livingProcesses();
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parents) {
      pid_t top = pid;
      for (std::size_t depth = 0; depth < parents.size(); ++depth) {
        const auto up = parents.find(top);
        if (up == parents.end() || up->second == self_) break;
        top = up->second;
      }
      const auto up = parents.find(top);
      if (up != parents.end() && up->second == self_ && !before_.contains(top)) found.push_back(pid);
    }
    return found;
  }

  // The signal first, to let the commands clean up; what still lives after
  // two seconds is killed, again each round, in case it started more.
  void endCommands(int sig) {
    const auto signalAll = [this](int s) {
      for (const pid_t p : buildProcesses()) ::kill(p, s);
    };
    signalAll(sig);
    for (int round = 0;; ++round) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      if (buildProcesses().empty()) return;
      if (round >= 200) signalAll(SIGKILL);
      if (round == 1200) {
        writeLine("Kestil could not end every command of the build.");
        return;
      }
      const struct timespec tick = {0, 10'000'000};
      ::nanosleep(&tick, nullptr);
    }
  }

  pid_t self_;
  sigset_t callerMask_;
  struct sigaction old_[std::size(endingSignals)];
  bool handled_[std::size(endingSignals)] = {};
  int subreaper_ = 0;
  std::set<pid_t> before_;
};

BuildSignals* BuildSignals::current = nullptr;

// The commands of the method, each logged in errorFd; the build's status.
ExitCode runBuildCommands(const Directories& d, const CompileMethod& m, int errorFd);

constexpr std::string_view headerSuffixes[] = {".hpp", ".h"};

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
  std::erase_if(sources, [](const std::string& f) { return hasSuffixIn(f, headerSuffixes); });
  return sources;
}

// The program this process runs, links resolved; empty when unknown.
std::string runningProgram() {
  char* p = ::realpath("/proc/self/exe", nullptr);
  if (!p) return {};
  std::string s(p);
  std::free(p);
  return s;
}

bool isDirectory(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The install's headers and library, when both are there.
std::optional<InstallPaths> completeInstall(InstallPaths install) {
  if (!isDirectory(install.includeDirectory) || !fileExists(installedLibrary(install))) return std::nullopt;
  return install;
}

// The install whose bin/ the program lies in, with its headers and library.
std::optional<InstallPaths> installBeside(const std::string& program) {
  const std::string bin = KESTIL_INSTALL_BINDIR, include = KESTIL_INSTALL_INCLUDEDIR, lib = KESTIL_INSTALL_LIBDIR;
  const auto relative = [](const std::string& p) { return !p.empty() && p.front() != '/'; };
  if (!relative(bin) || !relative(include) || !relative(lib)) return std::nullopt;
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string dir = program.substr(0, slash), tail = "/" + bin;
  if (dir.size() < tail.size() || dir.compare(dir.size() - tail.size(), tail.size(), tail) != 0) return std::nullopt;
  const std::string prefix = dir.substr(0, dir.size() - tail.size());
  return completeInstall({joinPath(joinPath(prefix, include), "kestil"), joinPath(prefix, lib)});
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t j = std::min(text.find('\n', i), text.size());
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Replaces the file at path with text, its times set to times when given.
// What the build remembers for the next: losing it costs at most a build.
bool rememberInFile(const std::string& path, const std::string& text, const struct timespec* times = nullptr) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool done = true;
  try {
    writeAll(fd, text, path);
    if (times && ::futimens(fd, times) != 0) done = false;
  } catch (const Failure&) {
    done = false;
  }
  return ::close(fd) == 0 && done;
}

// A failed build that began at started, in the first place that takes it.
void rememberFailure(const Directories& d, const struct timespec& started) {
  const struct timespec times[2] = {started, started};
  for (const auto& name : failedBuildNames(d)) {
    try {
      createDirectoryTree(name.substr(0, name.rfind('/')));
    } catch (const Failure&) {
      continue;
    }
    if (rememberInFile(name, "", times)) return;
  }
}

ModificationTime lastFailure(const Directories& d) {
  ModificationTime last;
  for (const auto& name : failedBuildNames(d)) last = std::max(last, modificationTimeOrNothing(name));
  return last;
}

// The install as a build records it: its headers, its library, and a
// digest of their content, which tells a new install from the same one
// written again.
struct InstallRecord {
  InstallPaths paths;
  std::string digest;
};

std::optional<InstallRecord> recordedInstall(const Directories& d) {
  try {
    const auto recorded = lines(readWholeFile(installRecordName(d)));
    if (recorded.size() >= 2) return InstallRecord{{recorded[0], recorded[1]}, recorded.size() > 2 ? recorded[2] : ""};
  } catch (const Failure&) {
  }
  return std::nullopt;
}

// The install's files that a build reads: its library and headers.
std::vector<std::string> installFiles(const InstallPaths& installed) {
  std::vector<std::string> files = {installedLibrary(installed)};
  for (const auto& h : listFilesRecursive(installed.includeDirectory))
    if (hasSuffixIn(h, headerSuffixes)) files.push_back(h);
  return files;
}

// Of every install file's name and content; a file that cannot be read
// counts by its name alone.
std::string installDigest(const InstallPaths& installed) {
  std::uint64_t h = 0xcbf29ce484222325u;
  const auto mix = [&h](std::uint64_t word) { h = (h ^ word) * 0x100000001b3u; };
  std::vector<char> buffer(1 << 16);
  for (const auto& f : installFiles(installed)) {
    for (const char c : f) mix(static_cast<unsigned char>(c));
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::uint64_t size = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      size += n;
      std::size_t i = 0;
      for (; i + 8 <= static_cast<std::size_t>(n); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, buffer.data() + i, 8);
        mix(word);
      }
      for (; i < static_cast<std::size_t>(n); ++i) mix(static_cast<unsigned char>(buffer[i]));
    }
    ::close(fd);
    mix(size);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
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

// Whether the install changed since: a file of it is newer and its content
// is not what the last build recorded (a reinstall of the same build
// writes every file again). Without a compiled program the install alone
// proves nothing.
bool installChangedSince(const Directories& d, ModificationTime since) {
  const InstallPaths installed = buildInstallPaths(d);
  const auto files = installFiles(installed);
  if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return modificationTimeOrNothing(f) > since; }))
    return false;
  const auto recorded = recordedInstall(d);
  return !recorded || recorded->paths != installed || recorded->digest != installDigest(installed);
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

InstallPaths installPaths(const std::string& program) {
  return installBeside(program).value_or(InstallPaths{KESTIL_INCLUDE_DIR, KESTIL_LIB_DIR});
}

InstallPaths buildInstallPaths(const Directories& d) {
  if (const auto own = installBeside(runningProgram())) return *own;
  if (const auto recorded = recordedInstall(d))
    if (const auto install = completeInstall(recorded->paths)) return *install;
  return installPaths(std::string());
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
  recoverKeptProgram(d);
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
    for (const auto& name : failedBuildNames(d)) ::unlink(name.c_str());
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

// The compiler's output, under a name of its own until the build has
// succeeded: a compiler that fails, or goes on after kestil was killed,
// may remove or half write it, and the program must not be that file.
class NewProgram {
 public:
  explicit NewProgram(const Directories& d) : path_(reserveBeside(d, 0755)), program_(binFileName(d)) {}
  NewProgram(const NewProgram&) = delete;
  NewProgram& operator=(const NewProgram&) = delete;
  ~NewProgram() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // After a command that succeeded: the new program takes the old one's name.
  void install() {
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0 || st.st_size == 0)
      throw Failure("the build ended with success but wrote no program to " + path_);
    renameOver(std::exchange(path_, {}), program_);
  }

 private:
  std::string path_, program_;
};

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
      rememberInFile(installRecordName(d),
                     installed.includeDirectory + "\n" + installed.libraryDirectory + "\n" + digest + "\n");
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

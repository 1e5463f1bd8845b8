/*
 * Handles the manager's dealings with the operating system: where its directories lie, how files
 * are read and listed, and how child processes start. getDirectories settles the three
 * directories, and the file name helpers build on its result. Reads, writes and directory creation
 * throw a Failure when they fail, while queries such as fileExists answer false or nothing.
 * spawnPID and xmessage pass xfork a closure that replaces the child with another program; xfork
 * first undoes in the child what installSignalHandlers set.
 */
#include "Kestil/LifeCycle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace Kestil::LifeCycle {

using namespace Kestil::Core;
using namespace detail;

namespace {

// HOME wins whenever it is set, even to an empty text; otherwise the password entry of the
// effective user decides.
std::optional<std::string> homeDirectory() {
  if (auto h = lookupEnv("HOME")) return h;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to give, hence the fallback size.
  std::vector<char> buf(size > 0 ? size : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // A missing entry is not an error for getpwuid_r: it returns 0 and leaves found null.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir)
    return std::nullopt;
  return std::string(pw.pw_dir);
}

// Repeated separators become one, "." components go; ".." stays.
std::string normalise(const std::string& p) {
  // "/a//./b/" becomes "/a/b", and an empty path becomes ".".
  std::string out = !p.empty() && p.front() == '/' ? "/" : "";
  std::size_t i = 0;
  // The bound includes p.size(), where the last part is empty and gets skipped; i then moves past
  // the end and stops the loop.
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out.empty() ? "." : out;
}

// Each directory once: links may lead back to one already listed.
void listInto(const std::string& dir, std::set<std::pair<dev_t, ino_t>>& seen,
              std::vector<std::string>& out) {
  struct stat st;
  // stat follows links, so device and inode identify the real directory; a failed insert is what
  // ends a cycle of links.
  if (::stat(dir.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) return;
  std::vector<std::string> subdirectories;
  for (const auto& name : listDirectory(dir)) {
    std::string path = joinPath(dir, name);
    // A link whose target is missing fails stat and is listed like a file. Subdirectories wait, so
    // a directory's own files come before those further down.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      subdirectories.push_back(std::move(path));
    else
      out.push_back(std::move(path));
  }
  for (const auto& s : subdirectories) listInto(s, seen, out);
}

}  // namespace

namespace detail {

std::optional<std::string> lookupEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Commands run in the configuration directory, so every path handed to
// them, and the directory itself, must not depend on our working directory.
std::string absolutePath(const std::string& p) {
  if (!p.empty() && p.front() == '/') return p;
  // With a null buffer getcwd allocates one itself, which must be freed here.
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) throw ioError("getCurrentDirectory", errno);
  std::string dir(cwd);
  std::free(cwd);
  return p.empty() ? dir : joinPath(dir, p);
}

void createDirectoryTree(const std::string& dir) {
  // The search starts at 1 so that a leading slash yields no empty prefix: "/a/b" makes "/a", then
  // "/a/b".
  for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string prefix = dir.substr(0, end);
    if (::mkdir(prefix.c_str(), 0777) != 0) {
      // Saved at once, because the stat below may overwrite errno. An existing directory, or a
      // link to one, is accepted.
      const int err = errno;
      struct stat st;
      if (err != EEXIST || ::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ioError("createDirectory: " + prefix, err);
    }
    if (end == std::string::npos) return;
  }
}

std::vector<std::string> listDirectory(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list; names come in readdir's order,
  // unsorted.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

void writeLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void writeAll(int fd, std::string_view text, const std::string& what) {
  while (!text.empty()) {
    // write may take only part of the text, so the loop drops what was taken and goes on with the
    // rest.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ioError(what, errno);
    text.remove_prefix(n);
  }
}

}  // namespace detail

std::string quoted(std::string_view s) {
  std::string out;
  TextForm::showString(out, s);
  return out;
}

bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string readWholeHandle(int fd, std::size_t cap) {
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // text never exceeds cap, so the subtraction cannot wrap, while a sum could. With cap 100
      // and 60 bytes held, 40 more pass and 41 throw.
      if (std::size_t(n) > cap - text.size()) throw Failure("larger than " + std::to_string(cap) + " bytes");
      text.append(buf, std::size_t(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      throw ioError("readWholeHandle", errno);
    }
  }
}

std::string readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ioError("openFile: " + path, errno);
  try {
    std::string text = readWholeHandle(fd);
    ::close(fd);
    return text;
  } catch (const Failure& f) {
    ::close(fd);
    // Rethrown with the path in front, since readWholeHandle knows only the descriptor.
    throw Failure(path + ": " + f.what());
  }
}

std::string joinPath(const std::string& dir, const std::string& name) {
  // An absolute name replaces dir altogether.
  if (dir.empty() || (!name.empty() && name.front() == '/')) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

Directories getDirectories() {
  const auto data = lookupEnv("KESTIL_DATA_DIR");
  const auto config = lookupEnv("KESTIL_CONFIG_DIR");
  const auto cache = lookupEnv("KESTIL_CACHE_DIR");
  // The variables count only when all three are set; they are then used as they stand, and no
  // directory is created.
  if (data && config && cache) return {*data, *config, *cache};

  if (const auto home = homeDirectory()) {
    const std::string legacy = joinPath(*home, ".kestil");
    // The legacy directory serves for all three purposes, but only if it holds one of these two as
    // something other than a directory.
    const bool source = fileExists(joinPath(legacy, "kestil"));
    const bool script = fileExists(joinPath(legacy, "build"));
    if (source || script) return {legacy, legacy, legacy};
  }

  const auto xdg = [](const char* variable, const char* fallback) {
    const auto base = lookupEnv(variable);
    std::string dir;
    // An empty or relative base is ignored in favour of the fallback under the home directory.
    if (base && !base->empty() && base->front() == '/') {
      dir = *base;
    } else {
      const auto home = homeDirectory();
      if (!home) throw Failure("getDirectories: no home directory");
      dir = joinPath(*home, fallback);
    }
    dir = normalise(joinPath(dir, "kestil"));
    createDirectoryTree(dir);
    return dir;
  };
  std::string dataDir = xdg("XDG_DATA_HOME", ".local/share");
  std::string configDir = xdg("XDG_CONFIG_HOME", ".config");
  std::string cacheDir = xdg("XDG_CACHE_HOME", ".cache");
  return {std::move(dataDir), std::move(configDir), std::move(cacheDir)};
}

std::string errorFileName(const Directories& d) { return joinPath(d.dataDirectory, "kestil.errors"); }
std::string stateFileName(const Directories& d) { return joinPath(d.dataDirectory, "kestil.state"); }
std::string binFileName(const Directories& d) {
  return joinPath(d.cacheDirectory, "kestil-" + std::string(architecture));
}
std::string buildDirectoryName(const Directories& d) {
  return joinPath(d.cacheDirectory, "build-" + std::string(architecture));
}

std::vector<std::string> listFilesRecursive(const std::string& dir) {
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<std::string> out;
  listInto(dir, seen, out);
  return out;
}

ModificationTime modificationTimeOrNothing(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The result includes the dot and points into path. Only the last component is searched:
// "a.d/b.cpp" gives ".cpp", "a.d/b" gives nothing.
std::string_view pathExtension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : last.substr(dot);
}

void installSignalHandlers() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGCHLD, SIG_IGN);
  // Ignoring SIGCHLD makes the kernel reap children that end from now on; this loop collects those
  // that had already ended.
  int status;
  while (::waitpid(-1, &status, WNOHANG) > 0) {
  }
}

// Ignored signals stay ignored across exec, so a started program would inherit them without this.
void restoreSignalHandlers() {
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGCHLD, SIG_DFL);
}

ProcessID xfork(const std::function<void()>& action) {
  // Text still buffered at the fork would be written by both processes.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw ioError("forkProcess", errno);
  if (pid > 0) return pid;

  // The child: whatever happens, it never returns into the manager.
  std::optional<Failure> heldBack;
  // Standard input is replaced by /dev/null. A failure here is held back so that the action still
  // runs, and is thrown only if the action returns.
  int fd;
  do fd = ::open("/dev/null", O_RDONLY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    heldBack = ioError("openFd: /dev/null", errno);
  else if (::dup2(fd, 0) < 0)
    heldBack = ioError("dupTo", errno);
  else if (fd != 0 && ::close(fd) != 0)
    heldBack = ioError("closeFd", errno);
  restoreSignalHandlers();
  int status = 0;
  try {
    // A new session detaches the child from the manager's terminal and process group.
    if (::setsid() < 0) throw ioError("createSession", errno);
    action();
    if (heldBack) throw *heldBack;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  } catch (const ExitRequest& r) {
    status = r.status;
  } catch (...) {
    std::fputs("unknown exception\n", stderr);
    status = 1;
  }
  // _exit runs no exit handlers or static destructors, which belong to the parent, and does not
  // flush stdio either, so that is done first.
  std::fflush(nullptr);
  ::_exit(status);
}

ProcessID spawnPID(const std::string& command) {
  return xfork([&command] {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    ::execv("/bin/sh", const_cast<char* const*>(argv));
    // Reached only when execv fails, since on success it does not return; xfork prints the error
    // and exits with 1.
    throw ioError("executeFile: /bin/sh", errno);
  });
}

void spawn(const std::string& command) { spawnPID(command); }

void xmessage(const std::string& message) {
  xfork([&message] {
    // execvp searches PATH when the name has no slash, so the variable may hold a bare name or a
    // path.
    const std::string program = lookupEnv("KESTIL_XMESSAGE").value_or("xmessage");
    const char* argv[] = {
        program.c_str(), "-default", "okay", "-xrm", "*international:true", "-xrm",
        "*fontSet:-*-fixed-medium-r-normal-*-18-*-*-*-*-*-*-*,-*-fixed-*-*-*-*-18-*-*-*-*-*-*-*,"
        "-*-*-*-*-*-*-18-*-*-*-*-*-*-*",
        message.c_str(), nullptr};
    ::execvp(program.c_str(), const_cast<char* const*>(argv));
    throw ioError("executeFile: " + program, errno);
  });
}

}  // namespace Kestil::LifeCycle

// What a configuration build keeps in its directories.
#include "Kestil/LifeCycle/BuildFiles.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace Kestil::LifeCycle {

using namespace Kestil::Core;
using namespace detail;

namespace {

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What a build leaves for the next one: the start time of the last build
// when it failed (in the build directory, or beside the error file when
// that cannot be written), and the install it built against.
std::vector<std::string> failedBuildNames(const Directories& d) {
  return {joinPath(buildDirectoryName(d), "failed"), joinPath(d.dataDirectory, "kestil.failed")};
}
std::string installRecordName(const Directories& d) { return joinPath(buildDirectoryName(d), "install"); }
std::string installedLibrary(const InstallPaths& p) { return joinPath(p.libraryDirectory, "libkestil.a"); }

// Where the last program waits while a build script runs: under a fixed
// name, so that the next build or start finds it when a build was killed
// outright.
std::string keptProgramName(const Directories& d) {
  return joinPath(d.cacheDirectory, "." + baseName(binFileName(d)) + ".kept");
}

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

}  // namespace

void copyOver(const std::string& source, const std::string& target, const Directories& d, mode_t mode,
              const struct timespec* times) {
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

KeptProgram::KeptProgram(const Directories& d) : program_(binFileName(d)) {
  struct stat st;
  if (::stat(program_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  copyOver(program_, keptProgramName(d), d, st.st_mode & 07777, times);
  copy_ = keptProgramName(d);
}

void KeptProgram::buildSucceeded() {
  if (!copy_.empty()) ::unlink(copy_.c_str());
  copy_.clear();
}

KeptProgram::~KeptProgram() {
  if (copy_.empty() || ::rename(copy_.c_str(), program_.c_str()) == 0) return;
  const int err = errno;
  writeLine("Kestil could not put back the last compiled program " + quoted(program_) + ": " +
            std::strerror(err) + "; it is kept as " + quoted(copy_));
}

void removeLeftovers(const Directories& d) {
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

BuildLock::BuildLock(const Directories& d)
    : fd_(::open(d.cacheDirectory.empty() ? "." : d.cacheDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  writeLine("Kestil is waiting for another build in " + quoted(d.cacheDirectory) + " to end.");
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void BuildLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

NewProgram::NewProgram(const Directories& d) : path_(reserveBeside(d, 0755)), program_(binFileName(d)) {}

NewProgram::~NewProgram() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void NewProgram::install() {
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0 || st.st_size == 0)
    throw Failure("the build ended with success but wrote no program to " + path_);
  renameOver(std::exchange(path_, {}), program_);
}

namespace {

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
    if (isHeader(h)) files.push_back(h);
  return files;
}

}  // namespace

bool isHeader(std::string_view path) {
  return std::find(std::begin(headerSuffixes), std::end(headerSuffixes), pathExtension(path)) !=
         std::end(headerSuffixes);
}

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

void forgetFailure(const Directories& d) {
  for (const auto& name : failedBuildNames(d)) ::unlink(name.c_str());
}

ModificationTime lastFailure(const Directories& d) {
  ModificationTime last;
  for (const auto& name : failedBuildNames(d)) last = std::max(last, modificationTimeOrNothing(name));
  return last;
}

// A file that cannot be read counts by its name alone.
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

void rememberInstall(const Directories& d, const InstallPaths& installed, const std::string& digest) {
  rememberInFile(installRecordName(d), installed.includeDirectory + "\n" + installed.libraryDirectory + "\n" + digest + "\n");
}

bool installChangedSince(const Directories& d, ModificationTime since) {
  const InstallPaths installed = buildInstallPaths(d);
  const auto files = installFiles(installed);
  if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return modificationTimeOrNothing(f) > since; }))
    return false;
  const auto recorded = recordedInstall(d);
  return !recorded || recorded->paths != installed || recorded->digest != installDigest(installed);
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

}  // namespace Kestil::LifeCycle

// What a configuration build keeps in its directories: the new program
// until the build succeeded, the program set aside for a build script, the
// lock, the failure it remembers and the install it built against.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

#include "Kestil/LifeCycle.hpp"

namespace Kestil::LifeCycle {

// ---- the compiled program ----
// Copies source over target through a hidden name in the cache directory,
// which takes target's only once complete: the old target may be running,
// and a partial copy never has its name. The copy gets mode and, when
// given, times. A failure names each file once.
void copyOver(const std::string& source, const std::string& target, const Directories& d, mode_t mode,
              const struct timespec* times = nullptr);

// The compiler's output, under a hidden name of its own until the build has
// succeeded: a compiler that fails, or goes on after kestil was killed, may
// remove or half write it, and the program must never be that file.
class NewProgram {
 public:
  explicit NewProgram(const Directories& d);
  NewProgram(const NewProgram&) = delete;
  NewProgram& operator=(const NewProgram&) = delete;
  ~NewProgram();
  const std::string& path() const { return path_; }
  // After a command that succeeded: the new program takes the old one's
  // name. Fails when the command wrote none.
  void install();

 private:
  std::string path_, program_;
};

// The compiled program as it was before a build script ran, put back unless
// the build succeeded: the script writes the program itself, and may have
// removed or overwritten it when it fails. The copy keeps the times, so the
// sources still count as changed.
class KeptProgram {
 public:
  explicit KeptProgram(const Directories& d);
  KeptProgram(const KeptProgram&) = delete;
  KeptProgram& operator=(const KeptProgram&) = delete;
  ~KeptProgram();
  void buildSucceeded();

 private:
  std::string program_, copy_;
};

// What a build killed outright left in the cache directory: a program set
// aside is put back, every other hidden file of a build goes.
void removeLeftovers(const Directories& d);

// One build at a time in a cache directory: two at once would write the
// same program and set aside each other's. Waiting for another says so.
class BuildLock {
 public:
  explicit BuildLock(const Directories& d);
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;
  ~BuildLock() { release(); }
  void release();

 private:
  int fd_;
};

// ---- a failed build ----
// Remembers a failed build that began at started: in the build directory,
// or beside the error file when that cannot be written.
void rememberFailure(const Directories& d, const struct timespec& started);
// The start of the last failed build, unless a build succeeded since.
ModificationTime lastFailure(const Directories& d);
void forgetFailure(const Directories& d);

// ---- the install ----
inline constexpr std::string_view headerSuffixes[] = {".hpp", ".h"};
bool isHeader(std::string_view path);
// Of the content of the install's library and headers.
std::string installDigest(const InstallPaths& installed);
// What a successful build against installed leaves for the next.
void rememberInstall(const Directories& d, const InstallPaths& installed, const std::string& digest);
// A file of the install is newer than since and its content is not what
// the last build recorded: a reinstall of the same build writes every file
// again, and is no change.
bool installChangedSince(const Directories& d, ModificationTime since);

}  // namespace Kestil::LifeCycle

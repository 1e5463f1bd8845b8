// The life-cycle tests' fixtures: temporary directories and variables,
// captured standard error, and stand-in tools that record their arguments.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Kestil/LifeCycle.hpp"
#include "support/Files.hpp"
#include "support/ProcessTime.hpp"

namespace Kestil::Test::LifeCycleFixture {

namespace fs = std::filesystem;
using Kestil::Test::readFile;
using Kestil::Test::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class TempDir {
 public:
  TempDir() {
    std::string templ = fs::temp_directory_path().string() + "/kestil-life-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Sets an environment variable (or unsets it) for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Standard error of this process, redirected into a file while it lives.
class CapturedStderr {
 public:
  CapturedStderr() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~CapturedStderr() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(stderr);
    std::string out;
    std::rewind(file_);
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, file_)) out.append(buf, n);
    return out;
  }
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The process's state letter from /proc, or nothing once it is gone.
inline std::optional<char> procState(pid_t pid) {
  const std::string fields = statFields(pid);
  if (fields.size() < 2) return std::nullopt;
  return fields[1];
}

inline void setMtime(const std::string& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline std::string quote(const std::string& s) { return "\"" + s + "\""; }

// A stand-in message box that writes its arguments, one per NUL.
inline std::string recorder(const TempDir& t, const std::string& name) {
  const std::string script = t / name;
  writeFile(script,
            "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + t.path() + "/" + name +
                ".args.tmp\"\nmv \"" + t.path() + "/" + name + ".args.tmp\" \"" + t.path() + "/" + name + ".args\"\n",
            true);
  return script;
}

inline std::vector<std::string> recordedArgs(const std::string& file) {
  std::vector<std::string> args;
  if (!waitUntil([&] { return fs::exists(file); })) return args;
  const std::string text = readFile(file);
  std::size_t i = 0;
  for (std::size_t j; (j = text.find('\0', i)) != std::string::npos; i = j + 1) args.push_back(text.substr(i, j - i));
  return args;
}

inline bool ignored(int sig) {
  struct sigaction sa;
  ::sigaction(sig, nullptr, &sa);
  return sa.sa_handler == SIG_IGN;
}

// The signal numbers a /proc status "SigIgn:" mask lists.
inline std::vector<int> ignoredIn(const std::string& status) {
  const auto at = status.find("SigIgn:");
  const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  std::vector<int> sigs;
  for (int s = 1; s <= 64; ++s)
    if (mask >> (s - 1) & 1) sigs.push_back(s);
  return sigs;
}

using Kestil::Core::Directories;
using Kestil::LifeCycle::buildDirectoryName;
using Kestil::LifeCycle::buildInstallPaths;
using Kestil::LifeCycle::chooseCompileMethod;
using Kestil::LifeCycle::CompileMethod;
using Kestil::LifeCycle::InstallPaths;
using Kestil::LifeCycle::joinPath;

// Shell text that sets $out to the word after -o.
inline const char* const findOutput = "for a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n";

// The end of a stand-in compiler that succeeds: a program written.
inline const std::string writesProgram = std::string(findOutput) + "echo built > \"$out\"\n";

// The configuration build's tests: three directories (the configuration
// under a hidden one, as ~/.config is), stand-in tools on PATH, and a
// stand-in message box.
class LifeCycleBuild : public ::testing::Test {
 protected:
  // Under a hidden directory, as ~/.config is.
  LifeCycleBuild() : dirs{t / "data", t / ".config/kestil", t / "cache"} {
    for (const auto& d : {dirs.dataDirectory, dirs.configDirectory, dirs.cacheDirectory}) fs::create_directories(d);
    fs::create_directories(t / "bin");
  }
  void SetUp() override { Kestil::LifeCycle::installSignalHandlers(); }
  void TearDown() override { Kestil::LifeCycle::restoreSignalHandlers(); }
  std::string cfg(const std::string& name) const { return joinPath(dirs.configDirectory, name); }
  // A stand-in tool on PATH (or anywhere): shell text after "#!/bin/sh".
  std::string tool(const std::string& name, const std::string& body) {
    const std::string path = t / ("bin/" + name);
    writeFile(path, "#!/bin/sh\n" + body, true);
    return path;
  }
  CompileMethod choose(std::string* err) {
    CapturedStderr c;
    auto m = chooseCompileMethod(dirs);
    *err = c.text();
    return m;
  }
  // The install the build in dirs uses, as the last build there recorded it
  // (these tests do not run from an install).
  void recordInstall(const std::string& prefix) {
    writeFile(joinPath(buildDirectoryName(dirs), "install"), prefix + "/include/kestil\n" + prefix + "/lib\n");
    ASSERT_EQ(buildInstallPaths(dirs), (InstallPaths{prefix + "/include/kestil", prefix + "/lib"}));
  }
  std::string noneLine() const {
    return "Kestil will use ghc to recompile, because none of " + quote(cfg("build")) + ", " +
           quote(cfg("stack.yaml")) + ", " + quote(cfg("flake.nix")) + ", " + quote(cfg("default.nix")) +
           " exist.\n";
  }
  TempDir t;
  Directories dirs;
  EnvVar path{"PATH", t.path() + "/bin:" + std::getenv("PATH")};
  EnvVar boxVar{"KESTIL_XMESSAGE", t.path() + "/box"};
};

}  // namespace Kestil::Test::LifeCycleFixture

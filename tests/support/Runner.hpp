// Child processes of a test: a generic process with captured output, the
// manager under test in its own temporary home, and our test client.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Wait.hpp"

namespace Kestil::Test {

// The path of a program built in the build tree (the test programs, kestil).
std::string programPath(const std::string& name);

// A temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct ProcessOptions {
  std::vector<std::string> args{};                         // after the program
  std::vector<std::pair<std::string, std::string>> env{};  // set (replacing)
  std::vector<std::string> unsetEnv{};
};

// A child with stdin writable and stdout and stderr captured by a reader
// thread. The destructor stops it.
class Process {
 public:
  Process(const std::string& program, const ProcessOptions& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  std::string stdoutText() const;
  std::string stderrText() const;
  // True once the stream holds the text (counting from the start).
  bool waitForStdout(const std::string& text, Millis timeout = defaultTimeout) const;
  bool waitForStderr(const std::string& text, Millis timeout = defaultTimeout) const;
  // Writes a line to its standard input.
  void send(const std::string& line);
  void closeStdin();

  bool running();
  // The wait status once it has exited by itself within timeout; its output
  // is complete then.
  std::optional<int> waitExit(Millis timeout = defaultTimeout);
  // SIGTERM, then SIGKILL after timeout; the wait status.
  int stop(Millis timeout = std::chrono::seconds(5));
  // The wait status, once it has ended.
  std::optional<int> status() const { return status_; }

 private:
  void readLoop(int outFd, int errFd);
  void drain();
  bool waitFor(std::string Process::*stream, const std::string& text, Millis timeout) const;

  std::string program_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string out_, err_;
  bool eof_ = false;
  std::thread reader_;
};

struct RunnerOptions {
  std::vector<std::string> args{};
  std::vector<std::pair<std::string, std::string>> env{};
  std::string pathPrefix{};  // put in front of PATH when not empty
};

// The manager under test, with HOME and KESTIL_CONFIG_DIR, KESTIL_DATA_DIR,
// KESTIL_CACHE_DIR in fresh temporary directories (home/config, home/data,
// home/cache) unless options set them. The XDG directories (the runtime one
// too) and DBUS_SESSION_BUS_ADDRESS of the test's own environment are
// removed; set
// them in options.env where a test needs them.
class Runner {
 public:
  Runner(const std::string& program, const std::string& display, RunnerOptions options = {});
  // Another run in the same home (a restart by hand, a second manager).
  Runner(const std::string& program, const std::string& display, std::shared_ptr<TempDir> home,
         RunnerOptions options = {});

  const std::string& home() const { return home_->path(); }
  std::string configDir() const { return home() + "/config"; }
  std::string dataDir() const { return home() + "/data"; }
  std::string cacheDir() const { return home() + "/cache"; }
  std::shared_ptr<TempDir> sharedHome() const { return home_; }

  Process& process() { return *process_; }
  pid_t pid() const { return process_->pid(); }
  std::string stderrText() const { return process_->stderrText(); }
  std::string stdoutText() const { return process_->stdoutText(); }
  bool waitForStderr(const std::string& text, Millis timeout = defaultTimeout) const {
    return process_->waitForStderr(text, timeout);
  }
  bool running() { return process_->running(); }
  std::optional<int> waitExit(Millis timeout = defaultTimeout) { return process_->waitExit(timeout); }
  int stop(Millis timeout = std::chrono::seconds(5)) { return process_->stop(timeout); }

 private:
  std::shared_ptr<TempDir> home_;
  std::unique_ptr<Process> process_;
};

// Our test client (see client/kestil-test-client.cpp for its options and
// commands). The constructor waits for its window id.
class Client {
 public:
  Client(const std::string& display, std::vector<std::string> args = {});
  Window window() const { return window_; }
  Process& process() { return *process_; }
  // Sends a command and waits for its "ok" line. Commands are numbered by
  // the client, so send every command through here.
  bool command(const std::string& line, Millis timeout = defaultTimeout);
  bool waitForLine(const std::string& text, Millis timeout = defaultTimeout) const {
    return process_->waitForStdout(text, timeout);
  }
  std::string output() const { return process_->stdoutText(); }
  // Output lines that start with prefix.
  std::vector<std::string> lines(const std::string& prefix) const;

 private:
  std::unique_ptr<Process> process_;
  Window window_ = 0;
  int commands_ = 0;
};

}  // namespace Kestil::Test

// A private Xorg with the dummy video driver for one test: real RandR
// outputs DUMMY0, DUMMY1, ... that xrandr turns off and on, makes primary,
// gives other modes and moves, each change announced as a real server
// announces it. It picks a free display and reports it through -displayfd,
// so parallel tests never collide. The dummy driver needs no device, so any
// user may run it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/Runner.hpp"

namespace Kestil::Test {

struct XorgOptions {
  // The outputs on at the start, by mode ("1024x768"), side by side from
  // the origin in order: DUMMY0 first, primary.
  std::vector<std::string> outputs{"1024x768", "1024x768"};
};

class Xorg {
 public:
  explicit Xorg(XorgOptions options = {});
  ~Xorg();
  Xorg(const Xorg&) = delete;
  Xorg& operator=(const Xorg&) = delete;

  // ":N", ready for connections, the outputs on.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

  // "DUMMYn".
  static std::string output(int n);
  // xrandr with these arguments; its failure is thrown, with the server's log.
  void xrandr(const std::vector<std::string>& args);
  // Turns output n on in mode, right of output n - 1 (the origin for 0).
  void turnOn(int n, const std::string& mode);

  void stop();

 private:
  TempDir dir_;
  std::string display_;
  pid_t pid_ = -1;
};

}  // namespace Kestil::Test

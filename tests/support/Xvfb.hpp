// A private X server for one test: Xvfb on a free display (it picks the
// number itself and reports it through -displayfd, so parallel tests never
// collide), optionally split into several heads.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Kestil::Test {

struct Head {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

struct XvfbOptions {
  // Size of the one screen; 0 means the bounding box of the heads (or
  // 1024x768 without heads). Later head changes can't exceed it.
  unsigned width = 0, height = 0;
  // Side-by-side heads, made with one RandR monitor each (Xinerama answers
  // from those). Empty: the screen is the one head.
  std::vector<Head> heads{};
  // Two or more: +xinerama with that many equal screens, every one at the
  // origin (the duplicate-heads case). Excludes `heads`.
  int xineramaScreens = 0;
};

// xrandr with these arguments on the display; throws when it fails.
void xrandr(const std::string& display, const std::vector<std::string>& args);
// Ends a server a test started (SIGTERM, then SIGKILL when it lingers) and
// sets pid to -1; nothing when it is not positive.
void stopServer(pid_t& pid);

class Xvfb {
 public:
  explicit Xvfb(XvfbOptions options = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", ready for connections.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

  // Replaces the heads, then changes the screen's mode to their bounding box
  // so that the server sends RRScreenChangeNotify (--setmonitor alone sends
  // no event). When the size stays, the mode flips away and back.
  void setHeads(const std::vector<Head>& heads);

  void stop();

 private:
  void setMonitors(const std::vector<Head>& heads);
  void setMode(unsigned width, unsigned height);

  std::string display_;
  pid_t pid_ = -1;
  std::vector<std::string> monitors_;
  unsigned width_ = 0, height_ = 0;
  int generation_ = 0;
};

}  // namespace Kestil::Test

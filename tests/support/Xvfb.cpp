/*
 * Starts Xvfb servers, splits their screen into heads and ends servers again. The constructor
 * fixes the largest screen size, and setHeads later moves within it: monitors are replaced first,
 * then the mode is changed so that clients get an event. generation_ is shared by monitor and mode
 * names and only grows, which keeps each new name distinct from earlier ones on the same server.
 */
#include "support/Xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/Wait.hpp"

namespace Kestil::Test {

using namespace std::chrono_literals;

namespace {
// 254 / 960 is 25.4 mm per inch at 96 DPI in whole numbers: 1024x768 at the origin gives
// "1024/270x768/203+0+0".
std::string geometryText(const Head& h) {
  // Millimetres only matter for DPI; keep them plausible.
  return std::to_string(h.width) + "/" + std::to_string(h.width * 254 / 960) + "x" +
         std::to_string(h.height) + "/" + std::to_string(h.height * 254 / 960) + "+" + std::to_string(h.x) +
         "+" + std::to_string(h.y);
}
}  // namespace

void xrandr(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xrandr"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = runCommand(argv, display);
  if (r.status != 0) {
    std::string line;
    for (const auto& a : argv) line += a + " ";
    throw std::runtime_error(line + "failed: " + r.err);
  }
}

// Setting pid to -1 makes a second call do nothing, so the destructor may follow an explicit
// stop(). The pid must be a child of this process, or waitpid could not reap it.
void stopServer(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  bool gone = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5s);
  if (!gone) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pid = -1;
}

Xvfb::Xvfb(XvfbOptions options) {
  width_ = options.width;
  height_ = options.height;
  for (const auto& h : options.heads) {
    // Heads can only enlarge the given size: two of width 1024 at x = 0 and x = 1024 make it 2048.
    width_ = std::max<unsigned>(width_, h.x + h.width);
    height_ = std::max<unsigned>(height_, h.y + h.height);
  }
  if (!width_) width_ = 1024;
  if (!height_) height_ = 768;
  const std::string size = std::to_string(width_) + "x" + std::to_string(height_) + "x24";

  std::vector<std::string> args{"Xvfb", "-displayfd", "{fd}", "-noreset", "-nolisten", "tcp"};
  int screens = std::max(1, options.xineramaScreens);
  if (options.xineramaScreens >= 2) args.push_back("+xinerama");
  for (int i = 0; i < screens; ++i) {
    args.push_back("-screen");
    args.push_back(std::to_string(i));
    args.push_back(size);
  }
  auto [pid, number] = startReporting(args);
  pid_ = pid;
  display_ = ":" + number;
  if (!options.heads.empty()) setMonitors(options.heads);
}

Xvfb::~Xvfb() { stop(); }

void Xvfb::setMonitors(const std::vector<Head>& heads) {
  for (const auto& name : monitors_) xrandr(display_, {"--delmonitor", name});
  monitors_.clear();
  // The first head takes over the output, so the server's own monitor for
  // the whole screen goes away; the others are monitors without output.
  for (size_t i = 0; i < heads.size(); ++i) {
    std::string name = "head" + std::to_string(generation_) + "-" + std::to_string(i);
    xrandr(display_, {"--setmonitor", name, geometryText(heads[i]), i == 0 ? "screen" : "none"});
    monitors_.push_back(name);
  }
  ++generation_;
}

void Xvfb::setMode(unsigned width, unsigned height) {
  // The counter lets one size be used repeatedly, since xrandr refuses a mode name that exists.
  // After construction with heads, the first setHeads to 1024x768 makes "k1024x767-2" and then
  // "k1024x768-3".
  std::string name =
      "k" + std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(generation_++);
  xrandr(display_, {"--newmode", name, "0", std::to_string(width), "0", "0", "0", std::to_string(height), "0",
                    "0", "0"});
  xrandr(display_, {"--addmode", "screen", name});
  xrandr(display_, {"--output", "screen", "--mode", name});
}

void Xvfb::setHeads(const std::vector<Head>& heads) {
  unsigned w = 0, h = 0;
  for (const auto& head : heads) {
    w = std::max<unsigned>(w, head.x + head.width);
    h = std::max<unsigned>(h, head.y + head.height);
  }
  // Checked before anything changes, so a refused call leaves the old heads in place.
  if (w > width_ || h > height_) throw std::invalid_argument("heads beyond the screen Xvfb started with");
  setMonitors(heads);
  // Height 1 goes up to 2, because one less would be a mode without height.
  setMode(w, h == 1 ? 2 : h - 1);  // away first: a mode of the same size sends nothing
  setMode(w, h);
}

void Xvfb::stop() { stopServer(pid_); }

}  // namespace Kestil::Test

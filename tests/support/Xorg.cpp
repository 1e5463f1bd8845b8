/*
 * Starts an Xorg server on the dummy driver from a configuration written into a temporary
 * directory, then lays out its outputs with xrandr. The server's reported number becomes the
 * display name, which the later xrandr calls need. Outputs are turned on in ascending order
 * because each is placed relative to the one before it.
 */
#include "support/Xorg.hpp"

#include <stdexcept>

#include "support/Files.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

namespace Kestil::Test {

namespace {

// No input devices (XTEST's own ones remain), no GL (it only slows the
// start), no console.
const char* const config = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Module"
  Disable "glx"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
  EndSubSection
EndSection
)";

}  // namespace

Xorg::Xorg(XorgOptions options) {
  // The file must exist before the server starts, as it is read during startup.
  writeFile(dir_.path() + "/X.conf", config);
  auto [pid, number] = startReporting({"Xorg", "-config", dir_.path() + "/X.conf", "-configdir", dir_.path(),
                                       "-logfile", dir_.path() + "/log", "-displayfd", "{fd}", "-noreset",
                                       "-nolisten", "tcp", "-novtswitch", "-sharevts"});
  pid_ = pid;
  display_ = ":" + number;
  for (std::size_t n = 0; n < options.outputs.size(); ++n) turnOn(int(n), options.outputs[n]);
}

Xorg::~Xorg() { stop(); }

std::string Xorg::output(int n) { return "DUMMY" + std::to_string(n); }

void Xorg::xrandr(const std::vector<std::string>& args) {
  try {
    Kestil::Test::xrandr(display_, args);
  } catch (const std::runtime_error& e) {
    // The message gains the server's log, since xrandr's own error text seldom tells why the
    // driver refused.
    throw std::runtime_error(e.what() + std::string("\n") + readFile(dir_.path() + "/log"));
  }
}

void Xorg::turnOn(int n, const std::string& mode) {
  // An output that was never on knows no mode; adding one again is harmless.
  xrandr({"--addmode", output(n), mode});
  std::vector<std::string> args{"--output", output(n), "--mode", mode};
  // Output n - 1 should already be on, as its position and width decide where this one begins:
  // after a 1024x768 output at the origin, n = 1 starts at x = 1024.
  if (n > 0) args.insert(args.end(), {"--right-of", output(n - 1)});
  else args.insert(args.end(), {"--pos", "0x0"});
  xrandr(args);
}

void Xorg::stop() { stopServer(pid_); }

}  // namespace Kestil::Test

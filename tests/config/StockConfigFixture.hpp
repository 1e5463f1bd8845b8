// The stock program as a user runs it: a private bus, stand-ins for the
// programs its keys start, the manager started and watched.
#pragma once

#include <gtest/gtest.h>
// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Kestil/DBus.hpp"
#include "support/Bus.hpp"
#include "support/Commands.hpp"
#include "support/Files.hpp"
#include "support/ProcessTime.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

namespace Kestil::Test {

namespace fs = std::filesystem;

// One workspace of the property line, as the status bar gets it.
inline std::string glyphGroup(int index, const std::string& colour, bool withWindows) {
  std::string t = withWindows ? " <fn=2>\uEBB4</fn>\u2009" : " <fn=2>\uEBB5</fn>\u2009";
  for (const auto& [key, button] :
       std::vector<std::pair<std::string, int>>{{std::to_string(index), 1}, {"q", 2}, {"Left", 4}, {"Right", 5}})
    t = "<action=`xdotool key super+" + key + "` button=" + std::to_string(button) + ">" + t + "</action>";
  return "<fc=" + colour + ">" + t + "</fc>";
}

const std::string current = "#8BABF0", hidden = "#555E70";

// The nine workspaces, one of them current, the others empty but for the
// occupied one.
inline std::string glyphRow(int currentIndex, int occupied = 0) {
  std::string row;
  for (int i = 1; i <= 9; ++i)
    row += i == currentIndex ? glyphGroup(i, current, true) : glyphGroup(i, hidden, i == occupied);
  return row;
}

// On a server of type Server (an Xvfb, or an Xorg with real outputs).
template <class Server>
class StockConfigOn : public testing::Test {
 protected:
  StockConfigOn() {
    fs::create_directories(bin());
    // Every program a binding starts records its name and arguments.
    for (const char* name : {"wezterm", "rofi", "firefox", "nautilus", "xkb-switch", "screenshot", "playerctl"})
      stub(name, "echo \"$(basename \"$0\") $*\" >> " + record() + "\n");
    // The scratchpads' programs show a window of their class.
    for (const auto& [name, cls] : std::vector<std::pair<std::string, std::string>>{
             {"vesktop", "vesktop"}, {"telegram-desktop", "TelegramDesktop"}})
      stub(name, "echo \"" + name + " $*\" >> " + record() + "\nexec " + programPath("kestil-test-client") +
                     " --class " + cls + " --title " + name + " </dev/null >/dev/null\n");
    // The status bar stays up until the manager ends it.
    stub("vexbar", "echo \"vexbar $*\" >> " + record() + "\nexec sleep 1000\n");
  }

  std::string bin() const { return dir_.path() + "/bin"; }
  std::string record() const { return dir_.path() + "/record"; }

  void stub(const std::string& name, const std::string& body) {
    writeFile(bin() + "/" + name, "#!/bin/sh\n" + body, true);
  }

  // The manager, up once its status property is there.
  void start(std::vector<std::pair<std::string, std::string>> env = {}) {
    // Under the compiled configuration's own name: no hand-over at start.
    const std::string program = bin() + "/kestil-x86_64-linux";
    if (!fs::exists(program)) fs::create_symlink(programPath("kestil"), program);
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    manager_ = std::make_unique<Runner>(program, x_.display(),
                                        RunnerOptions{.args = {}, .env = std::move(env), .pathPrefix = bin()});
    ASSERT_TRUE(conn_.waitStringProperty(conn_.root(), "_KESTIL_LOG", [](const auto& v) { return v.has_value(); }))
        << manager_->stderrText();
  }

  void key(const std::string& combo) { ASSERT_EQ(runCommand({"xdotool", "key", combo}, x_.display()).status, 0); }

  bool logIs(const std::string& expected) {
    return conn_.waitStringProperty(conn_.root(), "_KESTIL_LOG", [&](const auto& v) { return v == expected; });
  }

  bool currentDesktop(long d) {
    return conn_.waitLongProperty(conn_.root(), "_NET_CURRENT_DESKTOP",
                                  [d](const auto& v) { return v == std::vector<long>{d}; });
  }

  std::vector<long> clients() {
    return conn_.longProperty(conn_.root(), "_NET_CLIENT_LIST").value_or(std::vector<long>{});
  }

  // To workspace 2 and back to 1, each switch waited for.
  void switchAwayAndBack() {
    for (long d : {1, 0}) {
      key("super+" + std::to_string(d + 1));
      ASSERT_TRUE(currentDesktop(d));
    }
  }

  // Whether a passive grab of the combination on the root is another
  // client's: ours is then refused.
  bool grabbedElsewhere(unsigned modifiers, KeySym sym) {
    Display* d = conn_.get();
    static bool refused;
    refused = false;
    XSync(d, False);
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      if (e->error_code == BadAccess) refused = true;
      return 0;
    });
    const KeyCode code = XKeysymToKeycode(d, sym);
    XGrabKey(d, code, modifiers, conn_.root(), True, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    if (!refused) XUngrabKey(d, code, modifiers, conn_.root());
    XSync(d, False);
    XSetErrorHandler(previous);
    return refused;
  }

  Server x_;
  XConnection conn_{x_.display()};
  Bus bus_;
  TempDir dir_;
  std::unique_ptr<Runner> manager_;
};

using StockConfigXTest = StockConfigOn<Xvfb>;

}  // namespace Kestil::Test

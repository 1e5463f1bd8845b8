// The stock program and its bus: a bus that is missing, stopped, taken or
// dies while the manager runs.
#include "config/StockConfigFixture.hpp"

namespace Kestil::Test {

using namespace std::chrono_literals;
namespace {

// The status lines the bus carried, in order, as dbus-monitor shows them.
std::vector<std::string> busLines(const Process& monitor) {
  const std::string text = monitor.stdoutText(), head = "   string \"";
  std::vector<std::string> lines;
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at)) {
    at += head.size();
    const std::size_t end = text.find("\"\n", at);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

std::string lastBusLine(const Process& monitor) {
  const auto lines = busLines(monitor);
  return lines.empty() ? std::string() : lines.back();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The bus is found by the environment before anything else happens; where
// there is none, the program says so in one line, whatever it was asked.
TEST_F(StockConfigXTest, WithoutItsBusTheProgramEndsInOneLine) {
  const std::string run = dir_.path() + "/run";
  fs::create_directories(run);
  Bus runtimeBus("unix:path=" + run + "/bus");
  const std::string invalid = "connectSession: DBUS_SESSION_BUS_ADDRESS is invalid.";
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string error;
  };
  const std::vector<Case> cases{
      {"neither variable", {"--version"}, {}, invalid},
      {"not an address, though the runtime directory has a bus",
       {},
       {{"DBUS_SESSION_BUS_ADDRESS", "no address"}, {"XDG_RUNTIME_DIR", run}},
       invalid},
      {"an empty list", {}, {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", run}}, invalid},
      {"two addresses, the first one dead",
       {},
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + run + "/none;" + bus_.address()}},
       "clientErrorMessage = \"connect: "},
  };
  // Under a name of the user's own: the line names it.
  const std::string program = bin() + "/my-wm";
  fs::create_symlink(programPath("kestil"), program);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Runner r(program, x_.display(), {.args = c.args, .env = c.env, .pathPrefix = bin()});
    const auto status = r.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(r.stdoutText(), "");
    const std::string err = r.stderrText();
    EXPECT_EQ(err.rfind("my-wm: ClientError {", 0), 0u) << err;
    EXPECT_EQ(count(err, "\n"), 1u) << err;
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

// A bus that takes connections but never answers (a stopped daemon): every
// new image gives up after the method-call bound instead of waiting, and a
// restart, which would make one, is abandoned within that bound.
TEST_F(StockConfigXTest, AStoppedBusEndsEachNewImageWithinTheBound) {
  const std::pair<std::string, std::string> bound{"SYSTEMD_BUS_TIMEOUT", "1"};
  // The restart runs "kestil" from the path: the program itself.
  fs::create_symlink(programPath("kestil"), bin() + "/kestil");
  start({bound});
  ASSERT_EQ(::kill(bus_.pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{bus_.pid()};
  const std::string timedOut = "ClientError {clientErrorMessage = \"connect: Connection timed out\"";
  const std::size_t said = manager_->stderrText().size();
  sendRestartRequest(conn_);
  ASSERT_TRUE(waitUntil([&] { return manager_->stderrText().find('\n', said) != std::string::npos; }, 20s))
      << manager_->stderrText();
  EXPECT_TRUE(manager_->running());
  const std::string line = manager_->stderrText().substr(said);
  EXPECT_EQ(count(line, "\n"), 1u) << line;
  EXPECT_NE(line.find(timedOut), std::string::npos) << line;
  EXPECT_NE(line.find("restart abandoned"), std::string::npos) << line;
  switchAwayAndBack();

  const auto endsInOneLine = [&](Runner& r) {
    const auto status = r.waitExit(20s);
    ASSERT_TRUE(status.has_value()) << "still waiting for the bus: " << r.stderrText();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(r.stdoutText(), "");
    const std::string err = r.stderrText();
    EXPECT_EQ(count(err, "\n"), 1u) << err;
    EXPECT_NE(err.find(timedOut), std::string::npos) << err;
  };
  for (const std::string arg : {"--help", "--version"}) {
    SCOPED_TRACE(arg);
    Runner r(programPath("kestil"), x_.display(),
             {.args = {arg}, .env = {bound, {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}, .pathPrefix = bin()});
    endsInOneLine(r);
  }
}

TEST_F(StockConfigXTest, TheBusComesFromTheEnvironment) {
  const std::string run = dir_.path() + "/run";
  fs::create_directories(run);
  Bus runtimeBus("unix:path=" + run + "/bus");
  // Held by a connection that does not let it go.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
  const auto holder = DBus::connect();
  ASSERT_GE(sd_bus_call_method(holder.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "RequestName", nullptr, nullptr, "su", "org.Kestil.DBus", 0u),
            0);
  const char* holderName = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(holder.get(), &holderName), 0);
  const auto owner = [&] {
    return runCommand({"dbus-send", "--bus=" + bus_.address(), "--print-reply=literal", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", "string:org.Kestil.DBus"})
        .out;
  };
  ASSERT_NE(owner().find(holderName), std::string::npos) << owner() << "/" << holderName;

  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> env;
    const Bus& bus;
  };
  const std::vector<Case> cases{
      {"two addresses: the first",
       {{"DBUS_SESSION_BUS_ADDRESS", bus_.address() + ";unix:path=" + run + "/none"}},
       bus_},
      {"the runtime directory's bus", {{"XDG_RUNTIME_DIR", run}}, runtimeBus},
      {"the address before the runtime directory",
       {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}, {"XDG_RUNTIME_DIR", run}},
       bus_},
  };
  const std::string program = bin() + "/kestil-x86_64-linux";
  fs::create_symlink(programPath("kestil"), program);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Process monitor("/usr/bin/dbus-monitor", {.args = {"--address", c.bus.address(), "type='signal',member='Update'"}});
    ASSERT_TRUE(monitor.waitForStdout("NameAcquired"));
    Runner r(program, x_.display(), {.args = {}, .env = c.env, .pathPrefix = bin()});
    EXPECT_TRUE(monitor.waitForStdout("   string \"[1] : Spacing BSP\"\n")) << monitor.stdoutText() << r.stderrText();
    EXPECT_TRUE(r.running()) << r.stderrText();
    EXPECT_EQ(r.stderrText(), "");
    r.stop();
  }
  // The name stayed where it was.
  EXPECT_NE(owner().find(holderName), std::string::npos) << owner();
}

// A client retitles its window, writing both names each time: both lines
// end on its last title, after a burst or a single change, whichever name
// it writes first, and when it writes the EWMH name alone, after its
// WM_NAME was handled.
TEST_F(StockConfigXTest, BothLinesEndOnTheFocusedWindowsLastTitle) {
  Process monitor("/usr/bin/dbus-monitor", {.args = {"--address", bus_.address(), "type='signal',member='Update'"}});
  ASSERT_TRUE(monitor.waitForStdout("NameAcquired"));
  start();
  const auto showTitle = [&](const std::string& title) {
    const std::string bus = "[1] : Spacing BSP : " + title;
    const bool onBus = waitUntil([&] { return lastBusLine(monitor) == bus; });
    const bool logged = logIs(glyphRow(1) + "  <action=`xdotool key super+q` button=2><fc=#8BABF0>" + title +
                              "</fc></action>  ");
    return onBus && logged;
  };
  Client client(x_.display(), {"--title", "first"});
  ASSERT_TRUE(showTitle("first")) << monitor.stdoutText();
  // A burst, then one more title once the lines show the burst's last.
  for (const std::string first : {"wm", "net"}) {
    for (const auto& [n, last] : {std::pair{100, first + "-burst"}, std::pair{0, first + "-final"}}) {
      SCOPED_TRACE(last + ", " + first + " first");
      ASSERT_TRUE(client.command("names " + first + " " + std::to_string(n) + " " + last));
      EXPECT_TRUE(showTitle(last)) << conn_.stringProperty(conn_.root(), "_KESTIL_LOG").value_or("(none)") << "\n"
                                   << lastBusLine(monitor);
    }
  }
  // WM_NAME alone, its refresh of the lines awaited; then the EWMH name.
  const std::size_t before = busLines(monitor).size();
  ASSERT_TRUE(client.command("title wm-only"));
  ASSERT_TRUE(waitUntil([&] { return busLines(monitor).size() > before; }));
  const std::string own = "own-request";
  XChangeProperty(conn_.get(), client.window(), XInternAtom(conn_.get(), "_NET_WM_NAME", False),
                  XInternAtom(conn_.get(), "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(own.data()), int(own.size()));
  XSync(conn_.get(), False);
  EXPECT_TRUE(showTitle(own)) << lastBusLine(monitor);
}

// A toolkit writes WM_NAME and then _NET_WM_NAME for every new title, or
// the other way round: each title is one signal on the bus, not one per name.
TEST_F(StockConfigXTest, EachNewTitleIsOneSignal) {
  Process monitor("/usr/bin/dbus-monitor", {.args = {"--address", bus_.address(), "type='signal',member='Update'"}});
  ASSERT_TRUE(monitor.waitForStdout("NameAcquired"));
  start();
  const auto line = [](const std::string& title) { return "[1] : Spacing BSP : " + title; };
  Client client(x_.display(), {"--title", "first"});
  ASSERT_TRUE(waitUntil([&] { return lastBusLine(monitor) == line("first"); })) << joined(busLines(monitor));
  // What the window's mapping still has queued refreshes before the key's
  // own refresh: none of it can then print a title of those below.
  const std::size_t settled = busLines(monitor).size();
  key("super+1");
  ASSERT_TRUE(waitUntil([&] { return busLines(monitor).size() > settled; })) << joined(busLines(monitor));
  std::vector<std::string> titles;
  for (const std::string first : {"wm", "net"})
    for (int i = 1; i <= 4; ++i) {
      const std::string title = first + "-first-" + std::to_string(i);
      titles.push_back(title);
      ASSERT_TRUE(client.command("names " + first + " 0 " + title));
      ASSERT_TRUE(waitUntil([&] { return lastBusLine(monitor) == line(title); })) << joined(busLines(monitor));
    }
  const auto lines = busLines(monitor);
  for (const std::string& title : titles)
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line(title)), 1) << title << " in\n" << joined(lines);
}

// The bus gone, the manager goes on: the status bar's line still follows,
// standard error hears of it once, and a restart, whose new image could
// not start without the bus, is abandoned with every workspace kept.
TEST_F(StockConfigXTest, DeadBusLeavesTheStatusBarGoing) {
  fs::create_symlink(programPath("kestil"), bin() + "/kestil");
  start();
  Client away(x_.display(), {"--title", "away"});
  ASSERT_TRUE(conn_.waitWMState(away.window(), 1));
  key("super+shift+2");
  ASSERT_TRUE(conn_.waitWMState(away.window(), 3));
  const std::string base = manager_->stderrText();
  const auto said = [&] { return manager_->stderrText().substr(base.size()); };
  const auto titled = [](const std::string& title) {
    return "  <action=`xdotool key super+q` button=2><fc=#8BABF0>" + title + "</fc></action>  ";
  };
  bus_.stop();
  key("super+2");
  ASSERT_TRUE(logIs(glyphRow(2) + titled("away"))) << manager_->stderrText();
  ASSERT_TRUE(waitUntil([&] { return count(said(), "ClientError {") >= 1; })) << manager_->stderrText();
  key("super+1");
  EXPECT_TRUE(logIs(glyphRow(1, 2))) << manager_->stderrText();
  EXPECT_TRUE(manager_->running());

  // Tiling goes on: a new window takes the screen, its title in the log.
  Client client(x_.display(), {"--title", "after"});
  EXPECT_TRUE(conn_.waitGeometry(client.window(), 20, 20, 1024 - 40 - 4, 768 - 40 - 4, 2));
  EXPECT_TRUE(conn_.waitStringProperty(conn_.root(), "_KESTIL_LOG",
                                       [](const auto& v) { return v && v->find("after") != std::string::npos; }));
  for (int i = 0; i < 10; ++i) switchAwayAndBack();
  if (HasFatalFailure()) return;
  // Idle again, the loop waits: a spin on the dead descriptor would burn
  // the whole second.
  const double idle = cpuSeconds(manager_->pid());
  EXPECT_FALSE(waitUntil([&] { return cpuSeconds(manager_->pid()) - idle > 0.3; }, 1s))
      << cpuSeconds(manager_->pid()) - idle << " s";
  EXPECT_TRUE(manager_->running());
  // The one notice that the bus is gone, and the first failed send.
  EXPECT_EQ(count(said(), "\n"), 2u) << said();
  EXPECT_EQ(count(said(), "ClientError {"), 1u) << said();

  const std::size_t before = said().size();
  sendRestartRequest(conn_);
  ASSERT_TRUE(waitUntil([&] { return said().find('\n', before) != std::string::npos; })) << said();
  const std::string line = said().substr(before);
  EXPECT_NE(line.find("clientErrorMessage = \"connect: "), std::string::npos) << line;
  EXPECT_NE(line.find("restart abandoned"), std::string::npos) << line;
  key("super+2");
  EXPECT_TRUE(conn_.waitViewable(away.window())) << said();
  EXPECT_TRUE(logIs(glyphRow(2, 1) + titled("away"))) << said();
  key("super+1");
  EXPECT_TRUE(conn_.waitViewable(client.window())) << said();
  EXPECT_TRUE(manager_->running());
  EXPECT_EQ(count(said(), "\n"), 3u) << said();
}

}  // namespace
}  // namespace Kestil::Test

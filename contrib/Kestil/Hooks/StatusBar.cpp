#include "Kestil/Hooks/StatusBar.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <optional>

#include "Kestil/Operations/Messages.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::Hooks::StatusBar {

namespace ES = Kestil::Util::ExtensibleState;

// ---- wrappers ----------------------------------------------------------

detail::KeyBindings detail::withToggleKey(KeyFunction key, KeyBindings old) {
  return [key = std::move(key), old = std::move(old)](const XConfig<Core::Layout>& conf) {
    Key k = key(conf);
    if (k.first == 0 && k.second == 0) k = defToggleStrutsKey(conf);
    Core::KeyActionMap keys = old ? old(conf) : Core::KeyActionMap{};
    keys.insert_or_assign(k, [](X& x) { Operations::sendMessage(x, Core::SomeMessage(ManageDocks::ToggleStruts{})); });
    return keys;
  };
}

Key defToggleStrutsKey(const XConfig<Core::Layout>& conf) { return {conf.modifierMask, 0x62}; }

StatusBarConfig statusBarPropTo(const std::string& prop, const std::string& command,
                                const Action<PP::PP>& printer) {
  // The line last written, kept outside the manager's state: a guard that
  // rolls the state back cannot take back a write the server has.
  auto written = std::make_shared<std::optional<std::string>>();
  return StatusBarConfig{
      [prop, printer, written](X& x) {
        std::string line = PP::dynamicLogString(x, printer(x));
        // A title that changes off the line (a window behind the focus)
        // would otherwise cost a write, and the bar a read, per change.
        if (*written == line) return;
        kestilPropLog_(x, prop, line);
        *written = std::move(line);
      },
      [command](X& x) { spawnStatusBar(x, command); },
      [command](X& x) { killStatusBar(x, command); },
  };
}

void kestilPropLog_(X& x, const std::string& prop, const std::string& message) {
  const Core::Atom property = Core::getAtom(x, prop);
  const Core::Atom type = Core::getAtom(x, "UTF8_STRING");
  const std::string bytes = PP::toValidUtf8(message);
  Requests::setByteProperty(x, x.conf().rootWindow, property, type, bytes);
}

// ---- the bar process ---------------------------------------------------

namespace {

// Whether pid is a child of this process, asked without reaping it. An
// unreaped child keeps its id from reuse, so its group is still the bar's.
bool isOwnChild(ProcessID pid) {
  if (pid <= 0) return false;
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

}  // namespace

void spawnStatusBar(X& x, const std::string& command) {
  const ProcessID pid = LifeCycle::spawnPID(x, command);
  ES::modifyM<StatusBarPIDs>(x, [&](X&, StatusBarPIDs v) {
    v.getPIDs.insert_or_assign(command, pid);
    return v;
  });
}

void killStatusBar(X& x, const std::string& command) {
  const auto pids = ES::gets<StatusBarPIDs>(x, [](const StatusBarPIDs& v) { return v.getPIDs; });
  if (const auto it = pids.find(command); it != pids.end()) {
    const ProcessID pid = it->second;
    // The record may come from a state file, and a bar that ended leaves its
    // id free for reuse: only a child of ours is still the bar we started
    // (exec keeps our process id, so a restart keeps it our child).
    if (!isOwnChild(pid)) {
      Core::reportFailure("killStatusBar: process id " + std::to_string(pid) + " recorded for \"" + command +
                          "\" is no child of this manager; not signalled");
    } else {
      ::killpg(pid, SIGTERM);
    }
  }
  ES::modifyM<StatusBarPIDs>(x, [&](X&, StatusBarPIDs v) {
    v.getPIDs.erase(command);
    return v;
  });
}

}  // namespace Kestil::Hooks::StatusBar

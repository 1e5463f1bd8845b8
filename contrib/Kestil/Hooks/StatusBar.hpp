// Runs an outside status-bar program beside the manager: stops the bar an
// earlier run left, starts a fresh one, and after every refresh publishes the
// rendered status line in a root-window property for it to read.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Kestil/Core.hpp"
#include "Kestil/LifeCycle.hpp"
#include "Kestil/Hooks/ManageDocks.hpp"
#include "Kestil/Hooks/StatusBar/PP.hpp"
#include "Kestil/Util/ExtensibleState.hpp"

namespace Kestil::Hooks::StatusBar {

using Core::Action;
using Core::KeyMask;
using Core::KeySym;
using LifeCycle::ProcessID;
using Core::X;
using Core::XConfig;

struct StatusBarConfig {
  Action<void> barLogHook;      // after every refresh
  Action<void> barStartupHook;  // starts the bar
  Action<void> barCleanupHook;  // stops it
};

// The process id of the shell started for each bar command. Persistent, so
// that the run after a restart can stop its predecessor's bar. Text form
// StatusBarPIDs {getPIDs = fromList [("vexbar ~/.vexbar/vexbar",812)]}; the
// reader refuses an id outside signed 32 bits rather than wrapping it: cut
// to 32 bits it could name any process, this one included.
struct StatusBarPIDs : Util::ExtensibleState::Persistent<StatusBarPIDs> {
  std::map<std::string, ProcessID> getPIDs;

  StatusBarPIDs(std::map<std::string, ProcessID> pids = {}) : getPIDs(std::move(pids)) {}
  static constexpr Core::TypeId typeId{"Kestil.Hooks.StatusBar", "StatusBarPIDs"};
  static constexpr auto textForm() {
    return TextForm::recordForm<StatusBarPIDs>(
        "StatusBarPIDs",
        TextForm::member("getPIDs", &StatusBarPIDs::getPIDs,
                         TextForm::mapForm(TextForm::stringForm, TextForm::exactIntegerForm<ProcessID>)));
  }
  bool operator==(const StatusBarPIDs&) const = default;
};

inline const std::string kestilDefProp = "_KESTIL_LOG";

using Key = std::pair<KeyMask, KeySym>;
using KeyFunction = std::function<Key(const XConfig<Core::Layout>&)>;

// The configuration's own after-refresh hook, then the bar's log hook; its
// own start-up, then the bar's clean-up, then the bar's start.
template <class L>
XConfig<L> withSB(const StatusBarConfig& bar, XConfig<L> conf);

template <class L>
using EasyLayout = Kestil::Layout::LayoutModifier::ModifiedLayout<ManageDocks::AvoidStruts, L>;

// withSB, and room for the bar: strut avoidance on all sides as the
// outermost layer, a key that toggles it (key's answer, or with (0, 0)
// the default key; it replaces what the record bound there) and the dock
// handling.
template <class L>
XConfig<EasyLayout<L>> withEasySB(const StatusBarConfig& bar, KeyFunction key, const XConfig<L>& conf);

// (modifierMask, the letter b).
Key defToggleStrutsKey(const XConfig<Core::Layout>& conf);

// The bar fed through the root property prop by dynamicLogString of the
// printer's record; command starts it through "/bin/sh -c". The property is
// written when the line differs from the one this bar wrote last.
StatusBarConfig statusBarPropTo(const std::string& prop, const std::string& command,
                                const Action<PP::PP>& printer);

// Replaces the root property prop with message, UTF-8 (ill-formed bytes as
// U+FFFD), type UTF8_STRING, format 8.
void kestilPropLog_(X& x, const std::string& prop, const std::string& message);

// Starts command in a session of its own and records its process id,
// replacing an earlier record for the same command.
void spawnStatusBar(X& x, const std::string& command);
// SIGTERM to the process group of the bar recorded for command, then the
// record is dropped. The group is signalled only while its leader is still
// a child of this process; any other id (a bar that ended, an id from a
// crafted state file) is dropped unsignalled, with one line on stderr.
void killStatusBar(X& x, const std::string& command);

// ---- templates ---------------------------------------------------------

template <class L>
XConfig<L> withSB(const StatusBarConfig& bar, XConfig<L> conf) {
  conf.afterRefreshHook = Core::bothActions(std::move(conf.afterRefreshHook), bar.barLogHook);
  conf.startupAction =
      Core::bothActions(Core::bothActions(std::move(conf.startupAction), bar.barCleanupHook), bar.barStartupHook);
  return conf;
}

namespace detail {
using KeyBindings = std::function<Core::KeyActionMap(const XConfig<Core::Layout>&)>;
KeyBindings withToggleKey(KeyFunction key, KeyBindings old);
}  // namespace detail

template <class L>
XConfig<EasyLayout<L>> withEasySB(const StatusBarConfig& bar, KeyFunction key, const XConfig<L>& conf) {
  auto c = Core::withLayoutDefinition(conf, ManageDocks::avoidStruts(conf.layoutDefinition));
  c.keyBindings = detail::withToggleKey(std::move(key), std::move(c.keyBindings));
  return ManageDocks::docks(withSB(bar, std::move(c)));
}

}  // namespace Kestil::Hooks::StatusBar

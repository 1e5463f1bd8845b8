// EWMH support: announces the supported hints, publishes desktops, client
// lists and the active window after every refresh, and answers the EWMH
// client messages and full-screen requests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Util/WorkspaceCompare.hpp"

namespace Kestil::Hooks::EwmhDesktops {

using Core::Action;
using Core::ManageHook;
using Core::Window;
using Core::WindowStackSet;
using Core::WindowWorkspace;
using Core::X;
using Core::XConfig;
using Core::XEvent;

using Util::WorkspaceCompare::WorkspaceSort;
// (tag, workspace) -> the name the workspace is published under.
using WorkspaceRename = std::function<std::string(const std::string&, const WindowWorkspace&)>;

struct EwmhDesktopsConfig {
  Action<WorkspaceSort> workspaceSortAction;
  Action<WorkspaceRename> workspaceRenameAction;
  ManageHook activationHook;
  std::pair<ManageHook, ManageHook> fullscreenHookPair;  // entering, leaving
  bool manageViewport = true;
  static constexpr Core::TypeId typeId{"Kestil.Hooks.EwmhDesktops", "EwmhDesktopsConfig"};
};

// Sorted by index, names as tags, doFocus, (doFullFloat, doSink), viewports.
EwmhDesktopsConfig defaultEwmhDesktopsConfig();
// The record the running configuration stores, else the default one;
// looked up anew on every use.
EwmhDesktopsConfig ewmhDesktopsConfig(X& x);

// ---- start-up ----
void ewmhDesktopsStartup(X& x);
// Puts _NET_WM_STATE and _NET_WM_STATE_FULLSCREEN in front of the list.
void fullscreenStartup(X& x);

// ---- what is published, and the caches of what was ----
// The desktops: the sort applied to every workspace.
std::vector<WindowWorkspace> publishedWorkspaces(const WindowStackSet& s, const WorkspaceSort& sort);
// The published workspaces' windows in screen order, each once.
std::vector<Window> clientList(const std::vector<WindowWorkspace>& published);
// Bottom to top: hidden, visible, current; each focus last; each window
// at its last place.
std::vector<Window> clientListStacking(const WindowStackSet& s);
// The first desktop holding each window.
std::map<Window, std::int64_t> windowDesktops(const std::vector<WindowWorkspace>& published);
// The current workspace's desktop; none when it is not published.
std::optional<std::int64_t> currentDesktop(const std::vector<WindowWorkspace>& published,
                                           const WindowStackSet& s);
// The tags on the screens, current first.
std::vector<std::string> shownTags(const WindowStackSet& s);
// x, y per desktop: its screen's origin; the current screen's for a
// workspace on no screen, so that every desktop has its pair.
std::vector<long> desktopViewports(const std::vector<WindowWorkspace>& published, const WindowStackSet& s);

// The last value published of one group of properties, live only. The
// initial values never equal a computed one, so a start publishes all.
template <class T, class Tag>
struct PublishedCache {
  T value = Tag::initial();
  static constexpr Core::TypeId typeId{"Kestil.Hooks.EwmhDesktops", Tag::name};
  static PublishedCache initialValue() { return {}; }
  static std::shared_ptr<const Core::ExtensionValue> extensionType(PublishedCache v) {
    return std::make_shared<Core::StateExtension<PublishedCache>>(std::move(v));
  }
  bool operator==(const PublishedCache&) const = default;
};

namespace detail {
struct DesktopNamesTag {
  static constexpr std::string_view name = "DesktopNames";
  static std::vector<std::string> initial() { return {}; }
};
struct ClientListTag {
  static constexpr std::string_view name = "ClientList";
  static std::vector<Window> initial() { return {0}; }
};
struct ClientListStackingTag {
  static constexpr std::string_view name = "ClientListStacking";
  static std::vector<Window> initial() { return {0}; }
};
struct CurrentDesktopTag {
  static constexpr std::string_view name = "CurrentDesktop";
  static std::int64_t initial() { return -1; }
};
struct WindowDesktopsTag {
  static constexpr std::string_view name = "WindowDesktops";
  static std::map<Window, std::int64_t> initial() { return {{0, -1}}; }
};
struct ActiveWindowTag {
  static constexpr std::string_view name = "ActiveWindow";
  static Window initial() { return ~Window{0}; }
};
// The viewport items as written, so that a screen that moves while keeping
// its workspace, or a desktop added, rewrites them. One item is never a
// whole pair.
struct MonitorTagsTag {
  static constexpr std::string_view name = "MonitorTags";
  static std::vector<long> initial() { return {0}; }
};
}  // namespace detail

using DesktopNames = PublishedCache<std::vector<std::string>, detail::DesktopNamesTag>;
using ClientList = PublishedCache<std::vector<Window>, detail::ClientListTag>;
using ClientListStacking = PublishedCache<std::vector<Window>, detail::ClientListStackingTag>;
using CurrentDesktop = PublishedCache<std::int64_t, detail::CurrentDesktopTag>;
using WindowDesktops = PublishedCache<std::map<Window, std::int64_t>, detail::WindowDesktopsTag>;
using ActiveWindow = PublishedCache<Window, detail::ActiveWindowTag>;
using MonitorTags = PublishedCache<std::vector<long>, detail::MonitorTagsTag>;

// Rewrites the root properties (and every client's _NET_WM_DESKTOP) whose
// values changed since they were last published.
void ewmhDesktopsLogHook_(X& x, const EwmhDesktopsConfig& c);
void ewmhDesktopsLogHook(X& x);

// ---- client messages ----
// The data items of a ClientMessage, each as a signed 32-bit integer (five
// for format 32, the low 32 bits of each); none for a bad format.
std::vector<std::int32_t> clientMessageData(const XEvent& e);
// "[9,0,0,0,0]".
std::string showData(const std::vector<std::int32_t>& data);

// Close, switch desktop, move to a desktop, activate.
void ewmhDesktopsEventHook_(X& x, const XEvent& e, const EwmhDesktopsConfig& c);
bool ewmhDesktopsEventHook(X& x, const XEvent& e);
// Full-screen add, remove and toggle of a managed window. Always true.
bool fullscreenStateEventHook(X& x, const XEvent& e);

// ---- configuration wrappers ----
template <class L>
XConfig<L> ewmh(XConfig<L> c);
template <class L>
XConfig<L> ewmhFullscreen(XConfig<L> c);

// ==== template definitions ====

template <class L>
XConfig<L> ewmh(XConfig<L> c) {
  c.startupAction = Core::bothActions(ewmhDesktopsStartup, c.startupAction);
  c.extraEventHook = Core::bothEventHooks(ewmhDesktopsEventHook, c.extraEventHook);
  c.afterRefreshHook = Core::bothActions(ewmhDesktopsLogHook, c.afterRefreshHook);
  return c;
}

template <class L>
XConfig<L> ewmhFullscreen(XConfig<L> c) {
  c.startupAction = Core::bothActions(c.startupAction, fullscreenStartup);
  c.extraEventHook = Core::bothEventHooks(c.extraEventHook, fullscreenStateEventHook);
  return c;
}

}  // namespace Kestil::Hooks::EwmhDesktops

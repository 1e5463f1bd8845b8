/*
 * Publishes workspaces and windows as EWMH properties and turns the client messages that come back
 * into changes of the stack set. Both directions number a desktop by its position in the sorted
 * workspace list, so they agree only while they use the same sort. The log hook works from one
 * snapshot, derives each value with a pure function and compares it with a cached copy before it
 * writes. The event hooks read the message data as 32-bit numbers and act through Operations. The
 * start-up functions announce the supported atoms on the root window.
 */
#include "Kestil/Hooks/EwmhDesktops.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "Kestil/Hooks/ManageHelpers.hpp"
#include "Kestil/Hooks/SetWMName.hpp"
#include "Kestil/ManageHook.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"
#include "Kestil/Util/ExtensibleConf.hpp"
#include "Kestil/Util/ExtensibleState.hpp"

namespace Kestil::Hooks::EwmhDesktops {

using namespace Kestil::Core;
namespace ES = Kestil::Util::ExtensibleState;
using Kestil::ManageHook::getLongProperty;

// ---- settings ----

EwmhDesktopsConfig defaultEwmhDesktopsConfig() {
  EwmhDesktopsConfig c;
  c.workspaceSortAction = Util::WorkspaceCompare::getSortByIndex;
  c.workspaceRenameAction = [](X&) -> WorkspaceRename {
    return [](const std::string& tag, const WindowWorkspace&) { return tag; };
  };
  c.activationHook = Hooks::ManageHelpers::doFocus;
  // The first hook runs when a window enters fullscreen, the second when it leaves;
  // fullscreenStateEventHook unpacks them in that order.
  c.fullscreenHookPair = {Hooks::ManageHelpers::doFullFloat, Hooks::ManageHelpers::doSink};
  c.manageViewport = true;
  return c;
}

// Looks the settings up on each call and falls back to the defaults when none were stored, so the
// hooks work without any configuration.
EwmhDesktopsConfig ewmhDesktopsConfig(X& x) {
  if (auto stored = Util::ExtensibleConf::ask<EwmhDesktopsConfig>(x)) return *stored;
  return defaultEwmhDesktopsConfig();
}

// ---- start-up ----

void ewmhDesktopsStartup(X& x) {
  const Atom supported = getAtom(x, "_NET_SUPPORTED");
  static constexpr const char* names[] = {
      "_NET_WM_STATE_HIDDEN",   "_NET_WM_STATE_DEMANDS_ATTENTION", "_NET_NUMBER_OF_DESKTOPS",
      "_NET_CLIENT_LIST",       "_NET_CLIENT_LIST_STACKING",       "_NET_CURRENT_DESKTOP",
      "_NET_DESKTOP_NAMES",     "_NET_ACTIVE_WINDOW",              "_NET_WM_DESKTOP",
      "_NET_WM_STRUT",          "_NET_WM_STRUT_PARTIAL",           "_NET_DESKTOP_VIEWPORT"};
  std::vector<long> atoms;
  for (const char* n : names) atoms.push_back(static_cast<long>(getAtom(x, n)));
  // This writes the whole list instead of adding to it, so fullscreenStartup, which prepends its
  // atoms, has to run afterwards or its entries would be lost.
  Requests::setLongProperty(x, x.conf().rootWindow, supported, XA_ATOM, atoms);
  SetWMName::setWMName(x, "kestil");
}

void fullscreenStartup(X& x) {
  const Atom supported = getAtom(x, "_NET_SUPPORTED");
  const Atom state = getAtom(x, "_NET_WM_STATE");
  const Atom fullscreen = getAtom(x, "_NET_WM_STATE_FULLSCREEN");
  SetWMName::prependSupported(x, supported, {state, fullscreen});
}

// ---- what is published ----

namespace {

// The up list starts with the window nearest the focus, so it is walked backwards: up [2, 1],
// focus 3 and down [4] are visited as 1, 2, 3, 4. An empty workspace visits nothing.
template <class F>
void forScreenOrder(const WindowWorkspace& w, F&& f) {
  if (!w.stack) return;
  for (auto it = w.stack->up.rbegin(); it != w.stack->up.rend(); ++it) f(*it);
  f(w.stack->focus);
  for (Window v : w.stack->down) f(v);
}

// Format 32 properties are passed to Xlib as longs, even where a long has 64 bits. Going through
// the unsigned 32-bit type keeps an id with its top bit set from being sign-extended.
long item(Window w) { return static_cast<long>(static_cast<std::uint32_t>(w)); }

}  // namespace

// The position in this result is the desktop number used in every property and request here. The
// log hook and the event hook must therefore sort alike, or a pager's request would reach the
// wrong workspace.
std::vector<WindowWorkspace> publishedWorkspaces(const WindowStackSet& s, const WorkspaceSort& sort) {
  return sort(StackSet::workspaces(s));
}

// Desktop by desktop in screen order; a window held by several workspaces is listed once, at its
// first place.
std::vector<Window> clientList(const std::vector<WindowWorkspace>& published) {
  std::vector<Window> out;
  std::unordered_set<Window> seen;
  for (const auto& w : published)
    forScreenOrder(w, [&](Window v) {
      if (seen.insert(v).second) out.push_back(v);
    });
  return out;
}

// Bottom to top, as EWMH wants it: hidden workspaces lowest, then the visible ones, the current
// one last. Within a workspace the focused window comes after the others and so counts as topmost.
std::vector<Window> clientListStacking(const WindowStackSet& s) {
  std::vector<Window> all;
  const auto add = [&](const WindowWorkspace& w) {
    if (!w.stack) return;
    for (auto it = w.stack->up.rbegin(); it != w.stack->up.rend(); ++it) all.push_back(*it);
    for (Window v : w.stack->down) all.push_back(v);
    all.push_back(w.stack->focus);
  };
  for (const auto& w : s.hidden) add(w);
  for (const auto& sc : s.visible) add(sc.workspace);
  add(s.current.workspace);
  // The last place of each window stays: walk from the top.
  std::vector<Window> out;
  std::unordered_set<Window> seen;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (seen.insert(*it).second) out.push_back(*it);
  // With 5, 7, 5 collected, the walk from the top yields 5, 7 and the reversal gives 7, 5, so the
  // window keeps its highest place.
  std::reverse(out.begin(), out.end());
  return out;
}

std::map<Window, std::int64_t> windowDesktops(const std::vector<WindowWorkspace>& published) {
  std::map<Window, std::int64_t> out;
  // emplace leaves an existing entry alone, so a window on desktops 1 and 3 is reported on 1.
  for (std::size_t i = 0; i < published.size(); ++i)
    forScreenOrder(published[i], [&](Window v) { out.emplace(v, static_cast<std::int64_t>(i)); });
  return out;
}

// None when the sort left the current workspace out of the published list.
std::optional<std::int64_t> currentDesktop(const std::vector<WindowWorkspace>& published,
                                           const WindowStackSet& s) {
  const std::string& tag = s.current.workspace.tag;
  for (std::size_t i = 0; i < published.size(); ++i)
    if (published[i].tag == tag) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

std::vector<std::string> shownTags(const WindowStackSet& s) {
  std::vector<std::string> tags{s.current.workspace.tag};
  for (const auto& sc : s.visible) tags.push_back(sc.workspace.tag);
  return tags;
}

std::vector<long> desktopViewports(const std::vector<WindowWorkspace>& published, const WindowStackSet& s) {
  std::map<std::string, std::pair<long, long>> at;
  const auto origin = [](const WindowScreen& sc) {
    const Rectangle& r = sc.screenDetail.screenRect;
    return std::pair<long, long>(r.rect_x, r.rect_y);
  };
  at.emplace(s.current.workspace.tag, origin(s.current));
  for (const auto& sc : s.visible) at.emplace(sc.workspace.tag, origin(sc));
  // A hidden workspace has no screen of its own and takes the origin of the current one. With the
  // current screen at (0, 0), another at (1920, 0) and one hidden workspace, published in that
  // order, the result is 0, 0, 1920, 0, 0, 0.
  for (const auto& w : s.hidden) at.emplace(w.tag, origin(s.current));
  std::vector<long> out;
  for (const auto& w : published) {
    const auto it = at.find(w.tag);
    if (it == at.end()) continue;
    out.push_back(it->second.first);
    out.push_back(it->second.second);
  }
  return out;
}

// ---- the log hook ----

namespace {

// Stores v and answers true when it differs from the cached value.
template <class Cache, class T>
bool changed(X& x, T v) {
  // v is the function's own copy and may be moved from; callers still need their list afterwards
  // for the property itself.
  return ES::modifiedM<Cache>(x, [&v](X&, const Cache&) { return Cache{std::move(v)}; });
}

std::vector<long> items(const std::vector<Window>& ws) {
  std::vector<long> out;
  out.reserve(ws.size());
  for (Window w : ws) out.push_back(item(w));
  return out;
}

}  // namespace

void ewmhDesktopsLogHook_(X& x, const EwmhDesktopsConfig& c) {
  // Holds the stack set for the whole call, since s refers into it.
  const Cow<WindowStackSet> snapshot = x.state().stackSet;
  const WindowStackSet& s = *snapshot;
  const WorkspaceSort sort = c.workspaceSortAction(x);
  const WorkspaceRename rename = c.workspaceRenameAction(x);
  const std::vector<WindowWorkspace> published = publishedWorkspaces(s, sort);
  std::vector<std::string> names;
  for (const auto& w : published) names.push_back(rename(w.tag, w));

  const Window root = x.conf().rootWindow;

  // The count is written along with the names, because adding or dropping a desktop always changes
  // the list of names.
  if (changed<DesktopNames>(x, names)) {
    Requests::setLongProperty(x, root, getAtom(x, "_NET_NUMBER_OF_DESKTOPS"), XA_CARDINAL, {static_cast<long>(names.size())});
    std::string bytes;
    // Each name is ended by a zero byte, the last one too: "web" and "mail" make 9 bytes.
    for (const auto& n : names) bytes += n + '\0';
    const Atom property = getAtom(x, "_NET_DESKTOP_NAMES");
    Requests::setByteProperty(x, root, property, getAtom(x, "UTF8_STRING"), bytes);
  }
  if (auto clients = clientList(published); changed<ClientList>(x, clients))
    Requests::setLongProperty(x, root, getAtom(x, "_NET_CLIENT_LIST"), XA_WINDOW, items(clients));
  if (auto stacking = clientListStacking(s); changed<ClientListStacking>(x, stacking))
    Requests::setLongProperty(x, root, getAtom(x, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW, items(stacking));
  const auto current = currentDesktop(published, s);
  if (changed<CurrentDesktop>(x, current.value_or(0)) && current)
    Requests::setLongProperty(x, root, getAtom(x, "_NET_CURRENT_DESKTOP"), XA_CARDINAL, {static_cast<long>(*current)});
  if (auto desktops = windowDesktops(published); changed<WindowDesktops>(x, desktops) && !desktops.empty()) {
    // One intern for the whole batch: a round trip per window would make a
    // move cost as many waits as there are windows. The record sends only
    // the desktops that changed.
    const Atom property = getAtom(x, "_NET_WM_DESKTOP");
    for (const auto& [w, n] : desktops) Requests::setLongProperty(x, w, property, XA_CARDINAL, {static_cast<long>(n)});
  }
  // An empty workspace publishes 0, which is None in X, so that no stale window stays marked as
  // active.
  const Window active = s.current.workspace.stack ? s.current.workspace.stack->focus : 0;
  if (changed<ActiveWindow>(x, active))
    Requests::setLongProperty(x, root, getAtom(x, "_NET_ACTIVE_WINDOW"), XA_WINDOW, {item(active)});
  // The viewport comes last, so this return skips nothing else.
  if (!c.manageViewport) return;
  auto viewports = desktopViewports(published, s);
  if (!changed<MonitorTags>(x, viewports)) return;
  // Made here, as the other properties' atoms are: the launch's first
  // refresh runs before the start-up that announces it, and that refresh
  // is the one that must publish it.
  Requests::setLongProperty(x, root, getAtom(x, "_NET_DESKTOP_VIEWPORT"), XA_CARDINAL, viewports);
}

void ewmhDesktopsLogHook(X& x) { ewmhDesktopsLogHook_(x, ewmhDesktopsConfig(x)); }

// ---- client messages ----

std::vector<std::int32_t> clientMessageData(const XEvent& e) {
  const XClientMessageEvent& m = e.xclient;
  std::vector<std::int32_t> out;
  switch (m.format) {
    case 8:
      // Whether plain char is signed depends on the platform; the cast makes byte 255 read as -1
      // everywhere.
      for (char b : m.data.b) out.push_back(static_cast<signed char>(b));
      break;
    case 16:
      for (short v : m.data.s) out.push_back(v);
      break;
    case 32:
      // Xlib hands 32-bit items over as longs. Cutting to 32 bits first gives the same number
      // whether or not the long was sign-extended: 0xFFFFFFFF becomes -1.
      for (long v : m.data.l) out.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
      break;
    default:
      break;
  }
  return out;
}

std::string showData(const std::vector<std::int32_t>& data) {
  std::string out = "[";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(data[i]);
  }
  return out + "]";
}

namespace {

// The root, or a window this connection created (the check window, a
// border or helper window): closing it would end our own connection.
bool ours(X& x, Window w) {
  if (w == x.conf().rootWindow) return true;
  const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(x.conf().displayHandle));
  // The server gives each connection a base and a mask for its ids. With base 0x400000 and mask
  // 0x1fffff, 0x400007 reduces to the base and is ours, while 0x600007 reduces to 0x600000 and
  // belongs to another client.
  return (w & ~static_cast<Window>(setup->resource_id_mask)) == setup->resource_id_base;
}

void bad(const char* what, const std::vector<std::int32_t>& data) {
  std::fprintf(stderr, "Bad %s with data=%s\n", what, showData(data).c_str());
  std::fflush(stderr);
}

std::optional<Window> focused(const WindowStackSet& s) {
  if (const auto& st = s.current.workspace.stack) return st->focus;
  return std::nullopt;
}

}  // namespace

void ewmhDesktopsEventHook_(X& x, const XEvent& e, const EwmhDesktopsConfig& c) {
  if (e.type != ClientMessage) return;
  const Cow<WindowStackSet> snapshot = x.state().stackSet;
  const WindowStackSet& s = *snapshot;
  const auto desktops = publishedWorkspaces(s, c.workspaceSortAction(x));
  const Atom currentDesktopAtom = getAtom(x, "_NET_CURRENT_DESKTOP");
  const Atom wmDesktop = getAtom(x, "_NET_WM_DESKTOP");
  const Atom activeWindow = getAtom(x, "_NET_ACTIVE_WINDOW");
  const Atom closeWindow = getAtom(x, "_NET_CLOSE_WINDOW");
  const Window w = e.xclient.window;
  const Atom type = e.xclient.message_type;
  const auto data = clientMessageData(e);
  // The first data item read as a desktop number, or null when it is missing, negative or past the
  // end. It is worked out for every message type, but only the two desktop requests below use it,
  // and both check for null first.
  const auto desktop = [&]() -> const WindowWorkspace* {
    if (data.empty() || data[0] < 0 || static_cast<std::size_t>(data[0]) >= desktops.size()) return nullptr;
    return &desktops[static_cast<std::size_t>(data[0])];
  }();

  // Handled ahead of the findTag test, so a close request also works for a window that no
  // workspace holds.
  if (type == closeWindow) {
    if (ours(x, w)) {
      std::fprintf(stderr, "Ignored _NET_CLOSE_WINDOW for a window of the window manager: 0x%lx\n",
                   static_cast<unsigned long>(w));
      std::fflush(stderr);
      return;
    }
    Operations::killWindow(x, w);
    return;
  }
  if (type == currentDesktopAtom) {
    if (!desktop) return bad("_NET_CURRENT_DESKTOP", data);
    // A request for what already holds ends here and causes no refresh.
    if (s.current.workspace.tag == desktop->tag) return;
    // The change gets its own copy of the tag, independent of the local desktop list.
    const std::string tag = desktop->tag;
    Operations::windows(x, [tag](WindowStackSet t) { return StackSet::view(tag, std::move(t)); });
    return;
  }
  // The requests from here on concern a managed window; for others they are dropped silently.
  const auto held = StackSet::findTag(w, s);
  if (!held) return;
  if (type == wmDesktop) {
    if (!desktop) return bad("_NET_WM_DESKTOP", data);
    if (*held == desktop->tag) return;
    const std::string tag = desktop->tag;
    Operations::windows(x, [tag, w](WindowStackSet t) { return StackSet::shiftWin(tag, w, std::move(t)); });
    return;
  }
  if (type == activeWindow) {
    if (focused(s) == w) return;
    // In EWMH a source indication of 2 means a pager or similar tool, acting directly for the
    // user. Such a request focuses the window at once, while others, including those without an
    // indication, go through the configured activationHook.
    if (!data.empty() && data[0] == 2) {
      Operations::windows(x, [w](WindowStackSet t) { return StackSet::focusWindow(w, std::move(t)); });
      return;
    }
    Operations::windows(x, c.activationHook(x, w));
  }
}

bool ewmhDesktopsEventHook(X& x, const XEvent& e) {
  // Nothing to look up for the events that are not ours.
  if (e.type == ClientMessage) ewmhDesktopsEventHook_(x, e, ewmhDesktopsConfig(x));
  return true;
}

// Answers requests to change a window's fullscreen state by updating _NET_WM_STATE and then
// running the enter or leave hook. It returns true on every path, whether or not it acted.
bool fullscreenStateEventHook(X& x, const XEvent& e) {
  if (e.type != ClientMessage) return true;
  const auto data = clientMessageData(e);
  if (data.empty()) return true;
  const Cow<WindowStackSet> snapshot = x.state().stackSet;
  const auto [enter, leave] = ewmhDesktopsConfig(x).fullscreenHookPair;
  const Atom stateAtom = getAtom(x, "_NET_WM_STATE");
  const Atom fullscreen = getAtom(x, "_NET_WM_STATE_FULLSCREEN");
  const Window w = e.xclient.window;
  if (!StackSet::findTag(w, *snapshot)) return true;
  if (e.xclient.message_type != stateAtom) return true;
  // The message data was cut to signed 32 bits, so the atom is converted the same way before the
  // two are compared.
  const auto fs32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(fullscreen));
  // The search starts after the action in data[0]; the earlier check for empty data is what makes
  // begin() + 1 valid.
  if (std::find(data.begin() + 1, data.end(), fs32) == data.end()) return true;
  // Read only for a message it answers, and through the record: nothing
  // happens between the checks and here that could change the property.
  std::vector<long> state = getLongProperty(x, w, stateAtom).value_or(std::vector<long>{});
  const auto marked = std::find_if(state.begin(), state.end(), [&](long a) {
    return static_cast<Atom>(static_cast<unsigned long>(a)) == fullscreen;
  });
  // Taken before the list is edited, since inserting into the vector would invalidate marked.
  const bool full = marked != state.end();
  const std::int32_t action = data[0];
  // EWMH action codes: 0 removes, 1 adds, 2 toggles. Adding to a window already marked, or
  // removing from one that is not, matches neither branch, so the hook does not run twice for a
  // repeated request.
  if (!full && (action == 1 || action == 2)) {
    state.insert(state.begin(), static_cast<long>(fullscreen));
    Requests::setLongProperty(x, w, stateAtom, XA_ATOM, state);
    Operations::windows(x, enter(x, w));
  } else if (full && (action == 0 || action == 2)) {
    // Only the fullscreen atom goes; the window's other states are written back as they were read.
    state.erase(marked);
    Requests::setLongProperty(x, w, stateAtom, XA_ATOM, state);
    Operations::windows(x, leave(x, w));
  }
  return true;
}

}  // namespace Kestil::Hooks::EwmhDesktops

#include "Kestil/Operations/Messages.hpp"

#include "Kestil/Operations/Refresh.hpp"

#include <X11/Xlib.h>

namespace Kestil::Operations {

using namespace Kestil::Core;

void sendMessageWithNoRefresh(X& x, const SomeMessage& m, const WindowWorkspace& w) {
  // Every event is offered to every workspace: a chain that would decline
  // it costs no guard and no copies.
  if (const XEvent* e = castEvent(m); e && !w.layout.value()->looksAtEvent(e->type)) return;
  // Copies: the handler may replace the window set w lives in.
  const std::string tag = w.tag;
  const Layout layout = w.layout;
  auto next = catchX<std::optional<Layout>>(
      x, [&](X& x) { return layout.handleMessage(x, m); },
      [](X&) { return std::optional<Layout>(); });
  updateLayout(x, tag, std::move(next));
}

void broadcastMessage(X& x, const SomeMessage& m) {
  // A snapshot to walk, as the handlers may replace the window set.
  const Cow<WindowStackSet> s = x.state().stackSet;
  StackSet::forEachWorkspace(*s, [&](const WindowWorkspace& w) {
    sendMessageWithNoRefresh(x, m, w);
    return false;
  });
}

void sendMessage(X& x, const SomeMessage& m) {
  const Cow<WindowStackSet> before = x.state().stackSet;
  const Layout layout = before->current.workspace.layout;
  auto next = catchX<std::optional<Layout>>(
      x, [&](X& x) { return layout.handleMessage(x, m); },
      [](X&) { return std::optional<Layout>(); });
  if (!next) return;
  WindowStackSet after = *x.state().stackSet;
  after.current.workspace.layout = std::move(*next);
  x.state().stackSet = before;
  windows(x, [&after](const WindowStackSet&) { return std::move(after); });
}

void updateLayout(X& x, const std::string& tag, std::optional<Layout> l) {
  if (!l) return;
  WindowStackSet& s = x.state().stackSet.mut();
  auto set = [&](WindowWorkspace& w) {
    if (w.tag == tag) w.layout = *l;
  };
  for (auto& w : s.hidden) set(w);
  set(s.current.workspace);
  for (auto& v : s.visible) set(v.workspace);
}

}  // namespace Kestil::Operations

#include "Kestil/Main/EventLoop.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <malloc.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Kestil/Main/Handlers.hpp"
#include "Kestil/Requests.hpp"

// Xlib's own record of the display, for its spare event cells; its min and
// max macros would hide the standard ones.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace Kestil::Main {

using namespace Kestil::Core;

namespace {

std::optional<std::pair<Position, Position>> pointerOf(const XEvent& e) {
  switch (e.type) {
    case KeyPress:
    case KeyRelease: return std::pair{Position(e.xkey.x_root), Position(e.xkey.y_root)};
    case ButtonPress:
    case ButtonRelease: return std::pair{Position(e.xbutton.x_root), Position(e.xbutton.y_root)};
    case EnterNotify:
    case LeaveNotify: return std::pair{Position(e.xcrossing.x_root), Position(e.xcrossing.y_root)};
    default: return std::nullopt;
  }
}

// The event's own environment, set in place: no copy of the record per event.
void processEventIn(const XEvent& e, XConf& env, XState& state) {
  env.eventInFlight = &e;
  env.pointerPosition = pointerOf(e);
  X x(env, state);
  const Requests::HandlingEvent handling;
  Requests::noteEvent(x, e);
  const auto& hook = env.activeConfig->extraEventHook;
  if (hook) {
    auto answer = userCode<bool>(x, [&e, &hook](X& x) { return hook(x, e); });
    if (answer && !*answer) return;
  }
  handle(x, e);
}

std::vector<EventSource>& eventSources() {
  static std::vector<EventSource> sources;
  return sources;
}

// Serves the other sources until an X event is queued.
void awaitXEvent(Display* d) {
  auto& sources = eventSources();
  std::vector<pollfd> fds;
  while (!sources.empty() && XPending(d) == 0) {
    fds.assign(1, pollfd{ConnectionNumber(d), POLLIN, 0});
    for (const auto& s : sources) fds.push_back({s.descriptor(), s.events(), 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "poll: %s\n", std::strerror(errno));
      return;
    }
    for (std::size_t i = sources.size(); i-- > 0;) {
      const short got = fds[i + 1].revents;
      if (got == 0) continue;
      // A hung-up descriptor stays readable forever: drop it, or the loop spins.
      const bool alive = sources[i].ready() && !(got & (POLLERR | POLLHUP | POLLNVAL));
      if (!alive) {
        std::fprintf(stderr, "%s closed; no longer polled\n", sources[i].name.c_str());
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

}  // namespace

void addEventSource(EventSource source) { eventSources().push_back(std::move(source)); }

std::size_t releaseSpareEventMemory(Display* d) {
  std::size_t spare = 0;
  for (const _XQEvent* c = d->qfree; c && spare <= spareEventCellsKept; c = c->next) ++spare;
  if (spare <= spareEventCellsKept) return 0;
  LockDisplay(d);
  _XQEvent* c = d->qfree;
  d->qfree = nullptr;
  UnlockDisplay(d);
  std::size_t freed = 0;
  for (; c; ++freed) std::free(std::exchange(c, c->next));
  malloc_trim(0);
  return freed;
}

void addEventCells(Display* d, std::size_t n) {
  LockDisplay(d);
  for (std::size_t i = 0; i < n; ++i) {
    auto* c = static_cast<_XQEvent*>(std::malloc(sizeof(_XQEvent)));
    if (!c) break;
    c->next = d->qfree;
    d->qfree = c;
  }
  UnlockDisplay(d);
}

void runEventLoop(Display* d, XEvent* buffer, RandrData randr, const XConf& conf, XState state) {
  XConf env = conf;
  const Cow<std::map<Window, std::int64_t>> noUnmaps;
  // Xlib keeps every event cell it ever needed and hands none back: a burst
  // (a switch of hundreds of windows while further commands wait ahead of
  // its notifications) would keep its peak for good. A cell is queued or
  // spare, and Xlib makes one only when the queue outgrows them all, so
  // `cells` counts them from below: those added here, and never fewer than
  // the longest queue seen since the last release. Below the limit there
  // is nothing to walk. Spares are added in batches ahead of the queue.
  constexpr std::size_t ahead = spareEventCellsKept / 2;
  std::size_t cells = 0;
  for (;;) {
    const auto queued = static_cast<std::size_t>(QLength(d));
    cells = std::max(cells, queued);
    if (queued == 0 && cells > spareEventCellsKept && releaseSpareEventMemory(d) > 0) cells = 0;
    if (cells < queued + ahead) {
      addEventCells(d, queued + 2 * ahead - cells);
      cells = queued + 2 * ahead;
    }
    awaitXEvent(d);
    XNextEvent(d, buffer);
    if (randr) XRRUpdateConfiguration(buffer);
    // Queued before a refresh's synchronisation: removed unhandled.
    if (Requests::isDroppedEnter(conf, *buffer)) continue;
    // A failure no handler caught must not end the manager: report it and
    // carry on from the state before the event. The expected unmaps are
    // kept: they count unmaps really sent, and an UnmapNotify they no longer
    // expected would unmanage a hidden window. Not sharing them also spares
    // every UnmapNotify a copy of the whole table.
    XState before = state;
    before.pendingUnmaps = noUnmaps;
    try {
      processEventIn(*buffer, env, state);
      continue;
    } catch (const ExitRequest&) {
      throw;
    } catch (const std::exception& e) {
      reportFailure(e.what());
    } catch (...) {
      reportFailure("unknown exception");
    }
    before.pendingUnmaps = state.pendingUnmaps;
    state = std::move(before);
  }
}

XState processEvent(const XEvent& e, const XConf& conf, const XState& state) {
  XConf env = conf;
  XState next = state;
  processEventIn(e, env, next);
  return next;
}

}  // namespace Kestil::Main

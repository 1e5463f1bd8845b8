#include "Kestil/Main.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "Kestil/LifeCycle.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"

// Xlib's own record of the display, for its spare event cells; its min and
// max macros would hide the standard ones.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace Kestil::Main {

using namespace Kestil::Core;

using namespace Kestil::LifeCycle;

// ==== entry and command line ====

namespace {

struct ProcessArguments {
  std::string invocationName;
  std::vector<std::string> received;  // as the process got them
  std::vector<std::string> visible;   // what getArgs answers
};

ProcessArguments& processArguments() {
  static ProcessArguments a;
  return a;
}

// glibc hands the initialisers in .init_array the process's argument
// vector, so the entry needs no argc/argv from the configuration's main.
void captureArguments(int argc, char** argv, char**) {
  auto& a = processArguments();
  if (argc > 0 && argv[0]) a.invocationName = argv[0];
  for (int i = 1; i < argc; ++i) a.received.emplace_back(argv[i]);
  a.visible = a.received;
}
[[gnu::used, gnu::section(".init_array")]] void (*const captureArgumentsEntry)(int, char**, char**) =
    captureArguments;

std::string usageText(const std::string& progName) {
  return "Usage: " + progName +
         " [OPTION]\n"
         "Options:\n"
         "  --help                       Print this message\n"
         "  --version                    Print the version number\n"
         "  --recompile                  Recompile your kestil\n"
         "  --replace                    Replace the running window manager with kestil\n"
         "  --restart                    Request a running kestil process to restart\n";
}

std::string shortVersion() { return "kestil " + std::string(version); }

std::string verboseVersion() {
  const std::string compiler = "g++ " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__);
  return shortVersion() + " compiled by " + compiler + " for " + std::string(architecture) + " \nXinerama: True";
}

void startManager(const XConfig<Layout>& conf, const Directories& dirs, const std::vector<std::string>& args) {
  catchIO([&] { buildLaunch(dirs); });
  const XConfig<Layout> chosen = conf.extraArgsHandler(args, conf);
  processArguments().visible.clear();
  launch(chosen, dirs);
}

void answer(const XConfig<Layout>& conf) {
  installSignalHandlers();
  const Directories dirs = getDirectories();
  const std::vector<std::string> args = getArgs();
  const auto only = [&](std::string_view option) { return args.size() == 1 && args[0] == option; };
  if (only("--help")) {
    std::fputs(usageText(getProgName()).c_str(), stdout);
  } else if (only("--recompile")) {
    if (!recompile(dirs, true)) exitWith(1);
  } else if (!args.empty() && args[0] == "--replace") {
    Operations::sendReplace();
    startManager(conf, dirs, {args.begin() + 1, args.end()});
  } else if (only("--restart")) {
    Operations::sendRestart();
  } else if (only("--verbose-version")) {
    std::fputs((verboseVersion() + "\n").c_str(), stdout);
  } else if (only("--version")) {
    std::fputs((shortVersion() + "\n").c_str(), stdout);
  } else {
    startManager(conf, dirs, args);
  }
  std::fflush(stdout);
}

}  // namespace

std::vector<std::string> getArgs() { return processArguments().visible; }

std::string getProgName() {
  const std::string& name = processArguments().invocationName;
  return name.substr(name.rfind('/') + 1);
}

void kestilEntry(const XConfig<Layout>& conf) {
  try {
    answer(conf);
  } catch (const ExitRequest& e) {
    std::exit(e.status);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", getProgName().c_str(), e.what());
    std::exit(1);
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: unknown exception\n", getProgName().c_str());
    std::exit(1);
  }
}

void buildLaunch(const Directories& dirs) {
  const std::string prog = getProgName();
  const std::string bin = binFileName(dirs);
  const std::string name = bin.substr(bin.rfind('/') + 1);
  if (prog == name) return;
  const std::string line =
      "Kestil is recompiling and replacing itself with another Kestil process because the current process is "
      "called " + quoted(prog) + " but the compiled configuration should be called " + quoted(name) + "\n";
  std::fputs(line.c_str(), stderr);
  recompile(dirs, false);
  std::vector<char*> argv{const_cast<char*>(bin.c_str())};
  for (const auto& a : processArguments().received) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(bin.c_str(), argv.data());
  throw Failure("executeFile: " + bin + ": " + std::strerror(errno));
}

// ==== start-up, event loop, handlers, grabs, X error handler ====

// Bindings name the unshifted symbol: index 0 of the core keymap, whatever Xkb thinks of it.
KeySym keysymAt0(Display* d, unsigned keycode) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return XKeycodeToKeysym(d, static_cast<KeyCode>(keycode), 0);
#pragma GCC diagnostic pop
}

namespace {

namespace Ops = Kestil::Operations;

void broadcast(X& x, const XEvent& e) { Ops::broadcastMessage(x, eventMessage(e)); }

bool holds(X& x, Window w) { return StackSet::findTag(w, *x.state().stackSet).has_value(); }

// Mouse actions run unguarded; one about a window that has gone meanwhile
// quietly does nothing, any other failure goes on to the event's guard.
void runMouseAction(X& x, const std::function<void(X&, Window)>& action, Window w) {
  const XState before = x.state();
  try {
    action(x, w);
  } catch (const std::exception&) {
    x.state() = before;
    if (w != 0 && !Ops::readWindowAttributes(x.conf().displayHandle, w)) return;
    throw;
  }
}

void onKey(X& x, const XEvent& e) {
  if (e.type != KeyPress) return broadcast(x, e);
  const KeySym sym = keysymAt0(x.conf().displayHandle, e.xkey.keycode);
  const KeyMask mask = stripLockModifiers(x, e.xkey.state);
  const auto& keys = *x.conf().keyActionMap;
  if (auto it = keys.find({mask, sym}); it != keys.end()) userCode<void>(x, it->second);
}

void onButtonRelease(X& x, const XEvent& e) {
  if (auto drag = x.state().dragHandler) {
    x.state().dragHandler.reset();
    // The pointer is ungrabbed whatever the release action does: a failure
    // must not put the finished drag back, or no drag could start again.
    userCode<void>(x, drag->release);
  } else {
    broadcast(x, e);
  }
}

void onButtonPress(X& x, const XEvent& e) {
  const auto& b = e.xbutton;
  const auto& buttons = *x.conf().buttonActionMap;
  auto it = buttons.find({stripLockModifiers(x, b.state), b.button});
  if (it != buttons.end() && b.window == x.conf().rootWindow) {
    runMouseAction(x, it->second, b.subwindow);
  } else {
    Ops::focus(x, b.window);
    if (!x.conf().activeConfig->clickFocusesOnly)
      XAllowEvents(x.conf().displayHandle, ReplayPointer, CurrentTime);
  }
  broadcast(x, e);
}

void onMotion(X& x, const XEvent& e) {
  if (auto drag = x.state().dragHandler)
    drag->motion(x, e.xmotion.x, e.xmotion.y);
  else
    broadcast(x, e);
}

void onEnter(X& x, const XEvent& e) {
  const auto& c = e.xcrossing;
  if (c.mode != NotifyNormal) return broadcast(x, e);
  if (!x.conf().activeConfig->focusFollowsPointer) return;
  ::Window root, child;
  int rx, ry, wx, wy;
  unsigned mask;
  XQueryPointer(x.conf().displayHandle, x.conf().rootWindow, &root, &child, &rx, &ry, &wx, &wy, &mask);
  if (child == None || child == c.window) Ops::focus(x, c.window);
}

void onLeave(X& x, const XEvent& e) {
  const auto& c = e.xcrossing;
  if (c.window == x.conf().rootWindow && !c.same_screen) Ops::setFocusX(x, x.conf().rootWindow);
}

void onDestroy(X& x, const XEvent& e) {
  const Window w = e.xdestroywindow.window;
  if (holds(x, w)) {
    Ops::unmanage(x, w);
    if (x.state().mappedWindows->count(w)) x.state().mappedWindows.mut().erase(w);
    if (x.state().pendingUnmaps->count(w)) x.state().pendingUnmaps.mut().erase(w);
  }
  broadcast(x, e);
}

void onUnmap(X& x, const XEvent& e) {
  const Window w = e.xunmap.window;
  if (!holds(x, w)) return;
  if (e.xunmap.send_event) return Ops::unmanage(x, w);
  const auto& pending = *x.state().pendingUnmaps;
  const auto it = pending.find(w);
  if (it == pending.end() || it->second <= 0) {
    Ops::unmanage(x, w);
  } else if (it->second == 1) {
    x.state().pendingUnmaps.mut().erase(w);
  } else {
    --x.state().pendingUnmaps.mut()[w];
  }
}

void onMapRequest(X& x, const XEvent& e) {
  const Window w = e.xmaprequest.window;
  withWindowAttributes(x, x.conf().displayHandle, w, [w](X& x, const WindowAttributes& wa) {
    if (!wa.override_redirect && !holds(x, w)) Ops::manage(x, w);
  });
}

void onConfigureRequest(X& x, const XEvent& e) {
  const auto& ev = e.xconfigurerequest;
  Display* d = x.conf().displayHandle;
  const Window w = ev.window;
  const bool managed = holds(x, w);
  if (x.state().stackSet->floating.count(w) || !managed) {
    XWindowChanges wc;
    wc.x = ev.x;
    wc.y = ev.y;
    wc.width = ev.width;
    wc.height = ev.height;
    wc.border_width = static_cast<int>(x.conf().activeConfig->borderThickness);
    wc.sibling = ev.above;
    wc.stack_mode = ev.detail;
    XConfigureWindow(d, w, static_cast<unsigned>(ev.value_mask), &wc);
    Requests::forgetGeometry(x, w);
    if (ev.value_mask & CWStackMode) Requests::forgetStacking(x);
    if (managed) Ops::float_(x, w);
  } else {
    // A tiled window keeps its place; tell the client where it is.
    const int border = ev.border_width;
    withWindowAttributes(x, d, w, [w, border](X& x, const WindowAttributes& wa) {
      Ops::sendConfigureNotify(x.conf().displayHandle, w, wa, border);
    });
  }
  XSync(d, False);
}

void onProperty(X& x, const XEvent& e) {
  if (e.type == PropertyNotify && e.xproperty.atom == XA_WM_NAME) {
    const auto& hook = x.conf().activeConfig->afterRefreshHook;
    if (hook) userCode<void>(x, hook);
  }
  broadcast(x, e);
}

void onClientMessage(X& x, const XEvent& e) {
  if (e.xclient.message_type == getAtom(x, "KESTIL_RESTART"))
    Ops::restart(x, "kestil", true);
  else
    broadcast(x, e);
}

void onMapping(X& x, const XEvent& e) {
  XMappingEvent m{};
  m.type = e.xmapping.type;
  m.serial = e.xmapping.serial;
  m.send_event = e.xmapping.send_event;
  m.display = e.xmapping.display;
  m.window = e.xmapping.window;
  m.request = e.xmapping.request;
  m.first_keycode = e.xmapping.first_keycode;
  m.count = e.xmapping.count;
  XRefreshKeyboardMapping(&m);
  if (m.request == MappingModifier || m.request == MappingKeyboard) {
    cacheNumlockMask(x);
    grabKeyBindings(x);
  }
}

int onXError(Display* d, XErrorEvent* e) {
  char text[1000];
  XGetErrorText(d, e->error_code, text, sizeof text);
  if (auto line = xErrorLine(text, e->request_code, e->error_code)) {
    std::fputs(line->c_str(), stderr);
    std::fflush(stderr);
  }
  return 0;
}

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

struct Scanned {
  Window window;
  bool viewable;
};

// The root's children that a manager adopts: not override-redirect, and
// viewable or iconic. Vanished windows are simply left out.
std::vector<Scanned> scanExistingWindows(X& x) {
  Display* d = x.conf().displayHandle;
  ::Window root, parent, *children = nullptr;
  unsigned n = 0;
  std::vector<Scanned> kept;
  if (!XQueryTree(d, x.conf().rootWindow, &root, &parent, &children, &n)) return kept;
  for (unsigned i = 0; i < n; ++i) {
    const ::Window w = children[i];
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d, w, &wa)) continue;
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, wmState, 0, 2, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
      continue;
    const bool iconic = data && format == 32 && count > 0 && reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    if (!wa.override_redirect && (wa.map_state == IsViewable || iconic))
      kept.push_back({w, wa.map_state == IsViewable});
  }
  if (children) XFree(children);
  return kept;
}

Pixel allocateColour(Display* d, const std::string& configured, const std::string& fallback) {
  auto mine = Ops::initColor(d, configured);
  auto dflt = Ops::initColor(d, fallback);
  if (!dflt) throw Failure("cannot allocate the colour \"" + fallback + "\"");
  return mine ? *mine : *dflt;
}

}  // namespace

WindowStackSet startingWindowSet(WindowStackSet s, const std::vector<Rectangle>& screens,
                                 const std::unordered_set<Window>& kept) {
  std::vector<Rectangle> stored{s.current.screenDetail.screenRect};
  for (const auto& v : s.visible) stored.push_back(v.screenDetail.screenRect);
  if (stored != screens) s = Ops::pairWithScreens(std::move(s), screens);
  // One pass: a delete_ per missing window would walk every window each time.
  const auto keep = [&](Window w) { return kept.count(w) != 0; };
  std::unordered_set<Window> held;
  StackSet::forEachWorkspace(s, [&](WindowWorkspace& ws) {
    if (ws.stack) ws.stack = StackSet::filter(keep, *ws.stack);
    if (ws.stack)
      for (Window w : StackSet::integrate(*ws.stack)) held.insert(w);
    return false;
  });
  std::erase_if(s.floating, [&](const auto& entry) { return !held.count(entry.first); });
  return s;
}

void launch(const XConfig<Layout>& config, const Directories& dirs) {
  std::setlocale(LC_ALL, "");
  installSignalHandlers();
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw Failure(std::string("cannot open display \"") + XDisplayName(nullptr) + "\"");
  // A restart must not hand the old connection (and its root redirection)
  // on to the new process.
  fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);
  const Window root = RootWindow(d, DefaultScreen(d));
  XSelectInput(d, root, static_cast<long>(config.rootEventMask));
  // Another manager makes this fail under Xlib's own (fatal) handler.
  XSync(d, False);
  installXErrorHandler();

  const auto screens = Ops::getCleanedScreenInfo(d);
  const Pixel normal = allocateColour(d, config.normalBorderColor, "gray");
  const Pixel focused = allocateColour(d, config.focusedBorderColor, "red");
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  static_assert(sizeof(::XEvent) == 192);
  static ::XEvent buffer;

  auto active = std::make_shared<const XConfig<Layout>>(config);
  XConf conf;
  conf.displayHandle = d;
  conf.activeConfig = active;
  conf.keyActionMap = std::make_shared<const KeyActionMap>(active->keyBindings(*active));
  conf.buttonActionMap = std::make_shared<const ButtonActionMap>(active->mouseBindings(*active));
  conf.configDirectories = dirs;
  conf.rootWindow = root;
  conf.normalBorderPixel = normal;
  conf.focusedBorderPixel = focused;
  conf.record = std::make_shared<Requests::Record>();

  std::vector<std::string> tags = config.workspaces;
  if (tags.size() < screens.size()) tags.resize(screens.size());
  std::vector<ScreenDetail> details;
  for (const auto& r : screens) details.push_back(ScreenDetail{r});
  XState state{StackSet::new_<WindowStackSet>(config.layoutDefinition, tags, details), {}, {}, {}, {}, 0};
  X x(conf, state);

  std::optional<XState> restored;
  if (fileExists(stateFileName(dirs))) restored = Ops::readStateFile(x, config);
  state.extensionStates = restored ? restored->extensionStates : decltype(state.extensionStates){};

  cacheNumlockMask(x);
  grabKeyBindings(x);
  grabButtonBindings(x);
  XSync(d, False);

  const auto scanned = scanExistingWindows(x);
  std::unordered_set<Window> kept;
  for (const auto& c : scanned) kept.insert(c.window);
  const Cow<WindowStackSet> start = restored ? restored->stackSet : state.stackSet;
  const auto known = StackSet::allWindows(*start);
  WindowStackSet cleaned = startingWindowSet(*start, screens, kept);
  // What the server shows of ours counts as mapped by us, so that the first
  // refresh hides what it does not place (a restart into a layout that
  // shows fewer windows) instead of leaving it where it was.
  {
    const auto ours = StackSet::allWindows(cleaned);
    const std::unordered_set<Window> oursSet(ours.begin(), ours.end());
    for (const auto& c : scanned)
      if (c.viewable && oursSet.count(c.window)) state.mappedWindows.mut().insert(c.window);
  }
  Ops::windows(x, [&cleaned](const WindowStackSet&) { return std::move(cleaned); });
  const std::unordered_set<Window> knownSet(known.begin(), known.end());
  for (const auto& c : scanned)
    if (!knownSet.count(c.window)) Ops::manage(x, c.window);

  if (active->startupAction) userCode<void>(x, active->startupAction);

  int eventBase = 0, errorBase = 0;
  RandrData randr;
  if (XRRQueryExtension(d, &eventBase, &errorBase)) randr = std::pair{eventBase, errorBase};
  runEventLoop(d, &buffer, randr, conf, std::move(state));
}

namespace {

// The event's own environment, set in place: no copy of the record per event.
void processEventIn(const XEvent& e, XConf& env, XState& state) {
  env.eventInFlight = &e;
  env.pointerPosition = pointerOf(e);
  X x(env, state);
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

void runEventLoop(Display* d, XEvent* buffer, RandrData randr, const XConf& conf, XState state) {
  XConf env = conf;
  const Cow<std::map<Window, std::int64_t>> noUnmaps;
  // Xlib keeps every event cell it ever needed and hands none back: a burst
  // (a switch of hundreds of windows while further commands wait ahead of
  // its notifications) would keep its peak for good. It makes a new cell
  // only when the queue outgrows all it has, and events leave the queue
  // almost only here, so the longest queue seen here since the last release
  // bounds the spare cells: below the limit there is nothing to walk.
  std::size_t longestQueue = 0;
  for (;;) {
    const auto queued = static_cast<std::size_t>(QLength(d));
    longestQueue = std::max(longestQueue, queued);
    if (queued == 0 && longestQueue > spareEventCellsKept) {
      releaseSpareEventMemory(d);
      longestQueue = 0;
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

XState dispatchEvent(const XEvent& e, const XConf& conf, const XState& state) {
  XState next = state;
  X x(conf, next);
  handle(x, e);
  return next;
}

void handle(X& x, const XEvent& e) {
  switch (e.type) {
    case KeyPress:
    case KeyRelease: return onKey(x, e);
    case ButtonPress: return onButtonPress(x, e);
    case ButtonRelease: return onButtonRelease(x, e);
    case MotionNotify: return onMotion(x, e);
    case EnterNotify: return onEnter(x, e);
    case LeaveNotify: return onLeave(x, e);
    case DestroyNotify: return onDestroy(x, e);
    case UnmapNotify: return onUnmap(x, e);
    case MapRequest: return onMapRequest(x, e);
    case ConfigureNotify:
      if (e.xconfigure.window == x.conf().rootWindow) Ops::rescreen(x);
      return;
    case ConfigureRequest: return onConfigureRequest(x, e);
    case PropertyNotify: return onProperty(x, e);
    case ClientMessage: return onClientMessage(x, e);
    case MappingNotify: return onMapping(x, e);
    default: return broadcast(x, e);
  }
}

KeyMask stripLockModifiers(X& x, KeyMask mask) { return mask & ~(x.state().numLockMask | LockMask); }

void cacheNumlockMask(X& x) {
  Display* d = x.conf().displayHandle;
  XModifierKeymap* map = XGetModifierMapping(d);
  KeyMask mask = 0;
  if (map) {
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < map->max_keypermod; ++i) {
        const KeyCode k = map->modifiermap[m * map->max_keypermod + i];
        if (k != 0 && keysymAt0(d, k) == XK_Num_Lock) mask |= KeyMask{1} << m;
      }
    XFreeModifiermap(map);
  }
  x.state().numLockMask = mask;
}

void grabKeyBindings(X& x) {
  Display* d = x.conf().displayHandle;
  const Window root = x.conf().rootWindow;
  XUngrabKey(d, AnyKey, AnyModifier, root);
  std::vector<std::pair<KeyMask, KeySym>> keys;
  for (const auto& [key, action] : *x.conf().keyActionMap) keys.push_back(key);
  for (const auto& [mask, code] : Ops::mkGrabs(x, keys))
    XGrabKey(d, code, mask, root, True, GrabModeAsync, GrabModeAsync);
}

void grabButtonBindings(X& x) {
  Display* d = x.conf().displayHandle;
  const Window root = x.conf().rootWindow;
  XUngrabButton(d, AnyButton, AnyModifier, root);
  const KeyMask numLock = x.state().numLockMask;
  const KeyMask extras[] = {0, numLock, LockMask, numLock | LockMask};
  for (const auto& [key, action] : *x.conf().buttonActionMap)
    for (KeyMask extra : extras)
      XGrabButton(d, key.second, key.first | extra, root, False, ButtonPressMask, GrabModeAsync, GrabModeSync,
                  None, None);
}

std::optional<std::string> xErrorLine(const std::string& text, int requestCode, int errorCode) {
  if (errorCode == BadWindow || (requestCode == X_ConfigureWindow && errorCode == BadMatch) ||
      (requestCode == X_SetInputFocus && errorCode == BadMatch) ||
      (requestCode == X_GrabKey && errorCode == BadAccess))
    return std::nullopt;
  return "kestil: X11 error: " + text + ", request code=" + std::to_string(requestCode) +
         ", error code=" + std::to_string(errorCode) + "\n";
}

void installXErrorHandler() { XSetErrorHandler(onXError); }

}  // namespace Kestil::Main

#include "Kestil/Main.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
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

// ==== start-up ====

namespace {

namespace Ops = Kestil::Operations;

// The display with its root's events taken, and the record of requests,
// which starts from that selection.
struct Claimed {
  Display* display;
  Window root;
  std::shared_ptr<Requests::Record> record;
};

// The display the environment names. Another manager makes the selection
// of the root's events fail at the sync, under Xlib's own (fatal) handler:
// before anything else is done.
Claimed openDisplay(EventMask rootEventMask) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw Failure(std::string("cannot open display \"") + XDisplayName(nullptr) + "\"");
  // A restart must not hand the old connection (and its root redirection)
  // on to the new process.
  fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);
  const Window root = RootWindow(d, DefaultScreen(d));
  auto record = Requests::selectRootInput(d, root, rootEventMask);
  XSync(d, False);
  return {d, root, std::move(record)};
}

// A border colour: the configured one, or its default's pixel. The
// default is allocated in either case, and must be.
Pixel allocateColour(Display* d, const std::string& configured, const std::string& fallback) {
  auto mine = Ops::initColor(d, configured);
  auto dflt = Ops::initColor(d, fallback);
  if (!dflt) throw Failure("cannot allocate the colour \"" + fallback + "\"");
  return mine ? *mine : *dflt;
}

// The environment, built once for the whole run.
XConf environment(const XConfig<Layout>& config, const Directories& dirs, const Claimed& display, Pixel normal,
                  Pixel focused) {
  auto active = std::make_shared<const XConfig<Layout>>(config);
  XConf conf;
  conf.displayHandle = display.display;
  conf.activeConfig = active;
  conf.keyActionMap = std::make_shared<const KeyActionMap>(active->keyBindings(*active));
  conf.buttonActionMap = std::make_shared<const ButtonActionMap>(active->mouseBindings(*active));
  conf.configDirectories = dirs;
  conf.rootWindow = display.root;
  conf.normalBorderPixel = normal;
  conf.focusedBorderPixel = focused;
  conf.record = display.record;
  return conf;
}

// The fresh state, its window set showing the first tags on the screens
// (an empty tag for each screen beyond the configured tags).
XState freshState(const XConfig<Layout>& config, const std::vector<Rectangle>& screens) {
  std::vector<std::string> tags = config.workspaces;
  if (tags.size() < screens.size()) tags.resize(screens.size());
  std::vector<ScreenDetail> details;
  for (const auto& r : screens) details.push_back(ScreenDetail{r});
  return XState{StackSet::new_<WindowStackSet>(config.layoutDefinition, tags, details), {}, {}, {}, {}, 0};
}

// What a restarting predecessor left. Only its extension states are taken
// over now; its window set is the first refresh's.
std::optional<XState> takeOverStateFile(X& x, const XConfig<Layout>& config, const Directories& dirs) {
  std::optional<XState> restored;
  if (fileExists(stateFileName(dirs))) restored = Ops::readStateFile(x, config);
  x.state().extensionStates = restored ? restored->extensionStates : decltype(x.state().extensionStates){};
  return restored;
}

// The bound keys and buttons, in place before any window is adopted.
void grabBindings(X& x) {
  Ops::cacheNumlockMask(x);
  grabKeyBindings(x);
  grabButtonBindings(x);
  XSync(x.conf().displayHandle, False);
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
    const std::optional<WindowAttributes> wa = readAttributes(d, w);
    if (!wa) continue;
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
    if (!wa->override_redirect && (wa->map_state == IsViewable || iconic))
      kept.push_back({w, wa->map_state == IsViewable});
  }
  if (children) XFree(children);
  return kept;
}

// The existing windows: those of the starting window set that are still
// there are its first refresh; the others are managed after it, one by
// one from the bottom of the stacking order.
void adoptWindows(X& x, Cow<WindowStackSet> start, const std::vector<Rectangle>& screens) {
  const auto scanned = scanExistingWindows(x);
  std::unordered_set<Window> kept;
  for (const auto& c : scanned) kept.insert(c.window);
  const auto known = StackSet::allWindows(*start);
  WindowStackSet cleaned = startingWindowSet(*start, screens, parkingWorkspaces(x.state()), kept);
  // What the server shows of ours counts as mapped by us, so that the first
  // refresh hides what it does not place (a restart into a layout that
  // shows fewer windows) instead of leaving it where it was.
  {
    const auto ours = StackSet::allWindows(cleaned);
    const std::unordered_set<Window> oursSet(ours.begin(), ours.end());
    for (const auto& c : scanned)
      if (c.viewable && oursSet.count(c.window)) x.state().mappedWindows.mut().insert(c.window);
  }
  Ops::windows(x, [&cleaned](const WindowStackSet&) { return std::move(cleaned); });
  const std::unordered_set<Window> knownSet(known.begin(), known.end());
  for (const auto& c : scanned)
    if (!knownSet.count(c.window)) Ops::manage(x, c.window);
}

// The RandR extension's bases, when the server has it.
RandrData queryRandr(Display* d) {
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(d, &eventBase, &errorBase)) return std::nullopt;
  return std::pair{eventBase, errorBase};
}

}  // namespace

WindowStackSet startingWindowSet(WindowStackSet s, const std::vector<Rectangle>& screens,
                                 const std::set<std::string>& parking, const std::unordered_set<Window>& kept) {
  if (!Ops::sameScreens(s, screens)) s = Ops::pairWithScreens(std::move(s), screens, parking);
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
  const Claimed display = openDisplay(config.rootEventMask);
  installXErrorHandler();
  const auto screens = Ops::getCleanedScreenInfo(display.display);
  const Pixel normal = allocateColour(display.display, config.normalBorderColor, "gray");
  const Pixel focused = allocateColour(display.display, config.focusedBorderColor, "red");
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  static_assert(sizeof(::XEvent) == 192);
  static ::XEvent buffer;
  const XConf conf = environment(config, dirs, display, normal, focused);
  XState state = freshState(config, screens);
  X x(conf, state);
  const std::optional<XState> restored = takeOverStateFile(x, config, dirs);
  grabBindings(x);
  adoptWindows(x, restored ? restored->stackSet : state.stackSet, screens);
  if (conf.activeConfig->startupAction) userCode<void>(x, conf.activeConfig->startupAction);
  runEventLoop(display.display, &buffer, queryRandr(display.display), conf, std::move(state));
}

}  // namespace Kestil::Main

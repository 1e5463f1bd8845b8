// The program entry, the start-up sequence and the event loop.
#pragma once

#include <unordered_set>

#include "Kestil/Core.hpp"

namespace Kestil::Main {

using Core::Directories;
using Core::Display;
using Core::KeyMask;
using Core::KeySym;
using Core::Rectangle;
using Core::Window;
using Core::WindowStackSet;
using Core::X;
using Core::XConf;
using Core::XConfig;
using Core::XEvent;
using Core::XState;

// ==== entry and command line ====

// The arguments the program was started with (without element 0), and its
// name (element 0 without its directory). While the manager runs the
// arguments read as empty.
std::vector<std::string> getArgs();
std::string getProgName();

// The non-template entry: answers the command line or starts the manager.
void kestilEntry(const XConfig<Core::Layout>& conf);

// The configuration's main program calls this with its record. It returns
// after answering an option; otherwise the manager runs until the end.
template <class L>
void kestil(const XConfig<L>& conf) {
  kestilEntry(boxLayout(conf));
}

// Hands over to the compiled configuration program in the cache directory
// unless this process is that program; returns when there is none to run.
void buildLaunch(const Directories& dirs);


// ==== start-up, event loop, handlers, grabs, X error handler ====

// Takes over the display named by the environment and runs the manager;
// never returns (the program ends inside the event loop).
[[noreturn]] void launch(const XConfig<Core::Layout>& conf, const Directories& dirs);
// The window set the first refresh starts from: paired with the server's
// screens when its own differ (a state file from other monitors, or a
// crafted one), without the windows the scan did not keep, and without
// floating entries of windows no workspace holds.
WindowStackSet startingWindowSet(WindowStackSet s, const std::vector<Rectangle>& screens,
                                 const std::unordered_set<Window>& kept);

// The RandR extension's event and error bases, when the server has it.
using RandrData = std::optional<std::pair<int, int>>;

// ---- other inputs of the loop ----
// A descriptor the loop polls beside X's while no X event is queued (a bus
// connection, say). `ready` runs when it has something or can write what
// `events` asked for; it answers false once the source is finished, and
// the loop stops polling it.
struct EventSource {
  std::string name;
  std::function<int()> descriptor;
  std::function<short()> events;
  std::function<bool()> ready;
};
void addEventSource(EventSource source);

// Xlib's spare event cells, kept for reuse after a burst of events: up to
// this many (about a megabyte, the events of a refresh of a thousand
// windows) they stay; beyond it they all go back to the allocator, and its
// free pages to the system. Answers how many were freed.
inline constexpr std::size_t spareEventCellsKept = 4096;
std::size_t releaseSpareEventMemory(Display* d);

// Reads and handles events until the program ends. buffer is the one event
// record of the whole run.
[[noreturn]] void runEventLoop(Display* d, XEvent* buffer, RandrData randr, const XConf& conf,
                               XState state);
// One event: the per-event environment, the configuration's event hook,
// then the built-in handling. Yields the next state.
XState processEvent(const XEvent& e, const XConf& conf, const XState& state);
// The built-in handling of one event.
XState dispatchEvent(const XEvent& e, const XConf& conf, const XState& state);
// The same inside an action.
void handle(X& x, const XEvent& e);

// ---- grabs ----
// The key code's unshifted key symbol, the one bindings name.
KeySym keysymAt0(Display* d, unsigned keycode);
// The event's state without the Num Lock and Lock bits.
KeyMask stripLockModifiers(X& x, KeyMask mask);
// Finds the modifier bits that carry Num_Lock.
void cacheNumlockMask(X& x);
// Replace every passive key / button grab on the root by the bound ones,
// each with the four combinations of Num Lock and Lock.
void grabKeyBindings(X& x);
void grabButtonBindings(X& x);

// ---- the X error handler ----
// The line the handler prints for an error, or nothing for the errors that
// are expected while windows come and go.
std::optional<std::string> xErrorLine(const std::string& text, int requestCode, int errorCode);
// Installs the process-wide handler: prints, never ends the program.
void installXErrorHandler();

}  // namespace Kestil::Main

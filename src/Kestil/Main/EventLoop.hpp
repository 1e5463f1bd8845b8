// The event loop: X events and the other descriptors it polls, and one
// event through the configuration's hook.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Kestil/Core.hpp"

namespace Kestil::Main {

using Core::Display;
using Core::XConf;
using Core::XEvent;
using Core::XState;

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
// this many (some 230 kB) they stay; beyond it they all go back to the
// allocator, and its free pages to the system. More would stay resident
// for good after every burst of fewer events than the limit; fewer would
// be added in batches too small to keep them together (addEventCells).
// Answers how many were freed.
inline constexpr std::size_t spareEventCellsKept = 1024;
std::size_t releaseSpareEventMemory(Display* d);

// Gives Xlib n new spare event cells, made one after the other. Xlib makes
// a cell whenever its spares run out, so a queue that grows a few events
// per handled event gets cells strewn between the handlers' allocations,
// and freed they leave holes the heap never gives back; cells made
// together are freed together, as one block.
void addEventCells(Display* d, std::size_t n);

// Reads and handles events until the program ends. buffer is the one event
// record of the whole run.
[[noreturn]] void runEventLoop(Display* d, XEvent* buffer, RandrData randr, const XConf& conf,
                               XState state);
// One event: the per-event environment, the configuration's event hook,
// then the built-in handling. Yields the next state.
XState processEvent(const XEvent& e, const XConf& conf, const XState& state);

}  // namespace Kestil::Main

// What the request record's sources share: the record and display of a
// context, counting, and the rules for what the record may answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Kestil/Requests.hpp"

namespace Kestil::Requests::detail {

Record* recordOf(const X& x);
Display* display(const X& x);
// The record's entry for w when there is a record; null otherwise.
WindowRecord* entryOf(X& x, Window w);
void count(X& x, long Counts::*kind, long n = 1);
std::string colourKey(const std::string& name, std::uint64_t colormap);
// A notification newer than our last request of its kind: it tells what the
// server has now. One older than that request tells what it has replaced.
bool current(const XEvent& e, unsigned long ourSerial);
// We are about to wait for the answer to request sequence: a wait unless an
// answer to it or to a later request has come already.
void awaiting(Record* r, std::uint32_t sequence);
void awaitingLast(X& x);
// The serial our next request gets. Xlib's NextRequest macro misses the
// requests sent through xcb since Xlib last wrote; this counts them.
unsigned long nextSerial(Display* d);
bool selects(const WindowRecord& e, long mask);
// The entry of a window whose property changes we hear; null otherwise.
WindowRecord* followedProperties(X& x, Window w);
KnownProperty known(Atom type, int format);
// From here on every property change, focus and structure notification
// that reaches d is noted as it is queued (once per record and display).
void watchQueue(Record& r, Display* d);
// Whether a notification queued behind the event being handled, or sent
// by the server and not read yet, says that someone else changed w's
// property after our request or read with this serial. With ownChangeDue
// the first one carrying that serial is our own write's.
bool changedBehind(X& x, Window w, Atom property, unsigned long serial, bool ownChangeDue);
// Whether a focus notification queued behind says that the focus may have
// left the window our last focus request named.
bool focusMovedBehind(X& x, const Record& r);
// Whether a structure notification about w (its geometry, border, map
// state, parent or end) is queued behind the event being handled, or sent
// by the server and not read yet; handledThrough is that event's serial.
// Only what reached d since watchQueue is known: without it, yes.
bool structureChangedBehind(X& x, Window w, unsigned long handledThrough);
// The event loop reached this notification: it is queued no longer.
void handledProperty(Display* d, const XEvent& e);
void handledFocus(Display* d, const XEvent& e);
void handledStructure(Display* d, const XEvent& e);
// Each item as the server keeps it: 32 bits, read back widened with the sign.
long stored(long v);

}  // namespace Kestil::Requests::detail

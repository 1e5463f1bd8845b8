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
void count(X& x, long Counts::*kind);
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
// Each item as the server keeps it: 32 bits, read back widened with the sign.
std::vector<long> asStored(const std::vector<long>& items);

}  // namespace Kestil::Requests::detail

// The record itself, and what the record's sources share.
#include "Kestil/Requests.hpp"
#include "Kestil/Requests/Detail.hpp"
#include "Kestil/Requests/Stacking.hpp"

#include <X11/Xlib.h>

namespace Kestil::Requests {

// ---- shared by the record's sources (Requests/Detail.hpp) ----
namespace detail {

Record* recordOf(const X& x) { return x.conf().record.get(); }
Display* display(const X& x) { return x.conf().displayHandle; }

// Makes an empty entry when w has none, where Record::find only looks. Null means that there is no
// record at all.
WindowRecord* entryOf(X& x, Window w) {
  Record* r = recordOf(x);
  return r ? &r->entry(w) : nullptr;
}

// A null kind counts nothing, as does a missing record.
void count(X& x, long Counts::*kind, long n) {
  if (Record* r = recordOf(x); r && kind) r->counts().*kind += n;
}

std::string colourKey(const std::string& name, std::uint64_t colormap) {
  // The number holds no colon, so the first one ends it and a name may contain more:
  // "32:rgb:ff/00/00" is unambiguous.
  return std::to_string(colormap) + ':' + name;
}

bool current(const XEvent& e, unsigned long ourSerial) { return e.xany.serial >= ourSerial; }

void awaiting(Record* r, std::uint32_t sequence) {
  // The signed difference survives the 32-bit wrap: with waitedThrough at 0xFFFFFFF0, sequence 5
  // is 21 ahead and still counts as later.
  if (!r || static_cast<std::int32_t>(sequence - r->waitedThrough) <= 0) return;
  r->waitedThrough = sequence;
  ++r->counts().waits;
}
unsigned long nextSerial(Display* d) { return XNextRequest(d); }
void awaitingLast(X& x) { awaiting(recordOf(x), static_cast<std::uint32_t>(nextSerial(display(x)) - 1)); }

// An unknown mask counts as selecting nothing.
bool selects(const WindowRecord& e, long mask) { return e.inputMask && (*e.inputMask & EventMask(mask)); }

WindowRecord* followedProperties(X& x, Window w) {
  Record* r = recordOf(x);
  WindowRecord* e = r ? r->find(w) : nullptr;
  // Without property notifications a kept value could go stale unnoticed, so such a window yields
  // null.
  return e && selects(*e, PropertyChangeMask) ? e : nullptr;
}

}  // namespace detail

namespace detail {

KnownProperty known(Atom type, int format) {
  KnownProperty k;
  k.type = type;
  k.format = format;
  return k;
}

// Brings a value to the form a read returns, 32 bits widened with their sign: 4294967295 becomes
// -1 and compares equal.
long stored(long v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace detail

using namespace detail;

const WindowRecord* Record::find(Window w) const {
  const auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

WindowRecord* Record::find(Window w) {
  const auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

void Record::forget(Window w) {
  windows_.erase(w);
  // A restack list naming a gone window can never match again; drop it.
  for (auto it = restacks_.begin(); it != restacks_.end();) {
    bool names = false;
    for (Window v : it->second) names = names || v == w;
    it = names ? restacks_.erase(it) : std::next(it);
  }
}

// The outer optional is empty when the colour was never looked up, the inner one when the lookup
// failed, so a failure is remembered too.
std::optional<std::optional<Pixel>> Record::cachedColour(const std::string& name, std::uint64_t colormap) const {
  const auto it = colours_.find(colourKey(name, colormap));
  if (it == colours_.end()) return std::nullopt;
  return it->second;
}

void Record::cacheColour(const std::string& name, std::uint64_t colormap, std::optional<Pixel> pixel) {
  colours_.insert_or_assign(colourKey(name, colormap), pixel);
}

const std::vector<Window>* Record::lastRestack(std::int64_t group) const {
  const auto it = restacks_.find(group);
  return it == restacks_.end() ? nullptr : &it->second;
}

void Record::setRestack(std::int64_t group, std::vector<Window> ws) { restacks_.insert_or_assign(group, std::move(ws)); }

void Record::forgetStacking() {
  restacks_.clear();
  stacking_.reset();
}

// Defined here because destroying the unique_ptr needs the complete Stacking, which the header
// only declares.
Record::Record() = default;
Record::~Record() = default;
void Record::setStacking(std::unique_ptr<Stacking> s) { stacking_ = std::move(s); }

}  // namespace Kestil::Requests

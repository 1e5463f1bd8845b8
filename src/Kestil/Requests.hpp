// The record of what the X server has for the windows we manage or place,
// and the one way to send the requests that change it: a request whose
// effect the server already has is not sent. The engine's refresh, and every
// layout, modifier or hook that places or decorates windows, go through it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Requests {

using Core::Atom;
using Core::Dimension;
using Core::Display;
using Core::EventMask;
using Core::Pixel;
using Core::Position;
using Core::Rectangle;
using Core::Window;
using Core::X;
using Core::XEvent;

// A property as the server has it after our last write or read of it:
// type (0: the property is missing), format, and the items (format 32,
// widened with their sign) or bytes (format 8). Kept only while the
// window's property changes are reported to us; the first change we did
// not make drops it, even while its notification waits in the queue.
struct KnownProperty {
  Atom type = 0;
  int format = 0;
  std::vector<long> items;
  std::string bytes;
  // A read can stop short, or be of another type and give no items (nor
  // bytes: itemsKnown covers both).
  bool complete = true, itemsKnown = true;
  // Our last request on it; a notification older than that is in it already.
  unsigned long serial = 0;
  // The notification of our own write is still to come.
  bool ownChangeDue = false;
};

// A passive grab: a key code or a button, with its modifiers. A button
// grab may freeze the pointer until the manager lets the press go on.
struct PassiveGrab {
  unsigned code = 0, modifiers = 0;
  bool syncPointer = false;
  bool operator==(const PassiveGrab&) const = default;
};

// What we know the server has for one window; an absent field is unknown,
// and an unknown value is always sent.
// What the record may hold of a client window: most windows are our own
// border windows, which never need it, so it is made on first use.
struct ClientParts {
  std::optional<std::uint64_t> colormap;
  // The atoms _NET_WM_STATE lists (none when it is missing), held only while
  // the window's property changes are reported to us.
  std::optional<std::vector<std::uint32_t>> netWmState;
  // By atom; only while the window's input mask has PropertyChangeMask.
  std::unordered_map<Atom, KnownProperty> properties;
  // The key and button grabs set by setKeyGrabs/setButtonGrabs.
  std::optional<std::vector<PassiveGrab>> keyGrabs, buttonGrabs;
};

struct WindowRecord {
  std::optional<Rectangle> geometry;  // position, and size inside the border
  std::optional<Dimension> borderWidth;
  std::optional<Pixel> borderPixel;
  std::optional<bool> mapped;
  // The events our connection selected on the window.
  std::optional<EventMask> inputMask;
  // Serial of our last request on the geometry, or the map state: a
  // notification older than it says what we have since replaced.
  unsigned long configureSerial = 0;
  unsigned long mapSerial = 0;
  // Made by createWindow: a decoration of ours, never a client.
  bool ours = false;
  // Of a decoration of ours that hears of no property change: the WM_STATE
  // we wrote last, which no one else writes.
  std::optional<long> ownWMState;

  ClientParts& client() {
    if (!parts) parts = std::make_unique<ClientParts>();
    return *parts;
  }
  const ClientParts* clientIfAny() const { return parts.get(); }

 private:
  std::unique_ptr<ClientParts> parts;
};

// Requests sent through the record, by kind: what tests and benchmarks count.
struct Counts {
  long configure = 0, borderWidth = 0, borderPixel = 0, wmState = 0, map = 0, unmap = 0, restack = 0,
       grabButton = 0, ungrabButton = 0, create = 0, destroy = 0, reads = 0, property = 0, deleteProperty = 0,
       focus = 0, selectInput = 0, grabKey = 0, ungrabKey = 0, activeGrab = 0, ungrab = 0;
  // Times a read made us wait for the server's answer (one wait may answer
  // many reads sent together).
  long waits = 0;
  bool operator==(const Counts&) const = default;
};

struct Stacking;

// One per connection; the environment holds it (XConf::record), so it
// outlives the guards' roll-backs of the state: requests sent stay sent.
class Record {
 public:
  Record();
  ~Record();
  const WindowRecord* find(Window w) const;
  WindowRecord* find(Window w);
  WindowRecord& entry(Window w) { return windows_[w]; }
  // Drops all we know of w: it left the window set, or is gone.
  void forget(Window w);
  std::size_t size() const { return windows_.size(); }
  const Counts& sent() const { return sent_; }
  Counts& counts() { return sent_; }

  // Colour lookups, cached per colour name and colormap; absent when the
  // server could not allocate the colour.
  std::optional<std::optional<Pixel>> cachedColour(const std::string& name, std::uint64_t colormap) const;
  void cacheColour(const std::string& name, std::uint64_t colormap, std::optional<Pixel> pixel);

  // The last restack list sent for a group (a screen's index, or a
  // decoration's own key): all there is to go by while the root's
  // stacking is not followed.
  const std::vector<Window>* lastRestack(std::int64_t group) const;
  void setRestack(std::int64_t group, std::vector<Window> ws);
  void forgetStacking();
  // The root's children in stacking order as our requests so far leave
  // them; null while not known (read again on the next restack).
  Stacking* stacking() { return stacking_.get(); }
  void setStacking(std::unique_ptr<Stacking> s);
  // Whether our connection hears of the root's children (SubstructureNotify):
  // only then can their stacking be followed; unknown until first asked.
  std::optional<bool> rootFollowed;

  // The serial of the last event noted: what is queued behind it is newer.
  unsigned long handledSerial = 0;

  // EnterNotify events with a serial below this were queued before a
  // refresh's synchronisation and are dropped unhandled.
  unsigned long enterFlushSerial = 0;

  // The connection whose queued notifications are noted as they come.
  Display* watchedDisplay = nullptr;

  // _NET_WM_STATE's atom, 0 until a read has interned it; WM_STATE's, 0
  // until the first write.
  std::uint32_t netWmStateAtom = 0, wmStateAtom = 0;

  // The window our last focus request named, with that request's serial;
  // 0 once a focus change since may have moved it.
  Window focus = 0;
  unsigned long focusSerial = 0;

  // The latest request whose answer we have waited for: answers to requests
  // before it came with it (counted in Counts::waits).
  std::uint32_t waitedThrough = 0;

 private:
  std::unordered_map<Window, WindowRecord> windows_;
  std::unordered_map<std::int64_t, std::vector<Window>> restacks_;
  std::unique_ptr<Stacking> stacking_;
  std::unordered_map<std::string, std::optional<Pixel>> colours_;  // key: colormap, then the name
  Counts sent_;
};

// ---- requests: each is sent only when its effect is not already there ----
// Without a record in the environment every request is sent.

// Position and size inside the border (XMoveResizeWindow).
void configure(X& x, Window w, const Rectangle& r);
// Only the position (XMoveWindow), or only the size (XResizeWindow), as a
// drag sends them: what the record knew of the rest of the geometry stays.
void move(X& x, Window w, Position px, Position py);
void resize(X& x, Window w, Dimension width, Dimension height);
// A client's ConfigureRequest passed on as asked (XConfigureWindow), but
// with borderWidth for any border it asks for; always sent, and not
// counted: the request is the client's. What it sets is known from then
// on; a restack makes the stacking be read again.
void configureAsAsked(X& x, const XEvent& request, Dimension borderWidth);
void setBorderWidth(X& x, Window w, Dimension width);
void setBorderPixel(X& x, Window w, Pixel pixel);
// WM_STATE with the icon window None; kept like the property writes below,
// so that a client's own change of it is written over.
void setWMState(X& x, Window w, long state);
// The same for each of ws whose WM_STATE the record does not hold as state:
// a change by someone else has dropped it, or it was never written while
// the window's property changes reach us. Nothing is sent for a window
// whose property changes do not reach us, and no notification still
// queued is looked for: the next call after it writes the state again.
void restoreWMStates(X& x, const std::vector<Window>& ws, long state);
void map(X& x, Window w);
void unmap(X& x, Window w);
// XRestackWindows: the first window keeps its place, each next one goes
// directly below the one before it. Where the root's stacking is followed
// only the windows not yet in their place are moved.
void restack(X& x, std::int64_t group, const std::vector<Window>& ws);
// XLowerWindow: w goes below all its siblings.
void lower(X& x, Window w);
// XSelectInput. The mask also decides what the record may answer for w:
// only the property and focus changes it selects are heard of.
void selectInput(X& x, Window w, EventMask mask);
// The root's input mask at start-up, before any context exists: the record
// made here starts from it, knowing whether the root's children reach us.
// The root's entry does not take the mask, so every write of a root
// property is sent. A manager already redirecting the root makes the
// selection fail at the caller's next sync.
std::shared_ptr<Record> selectRootInput(Display* d, Window root, EventMask mask);

// PropModeReplace writes of 32-bit items and of bytes, and deletes. The
// record answers only for a window whose property changes are reported to
// us (our input mask on it has PropertyChangeMask): a change by anyone else
// then drops what it knows.
void setLongProperty(X& x, Window w, Atom property, Atom type, const std::vector<long>& items);
void setByteProperty(X& x, Window w, Atom property, Atom type, std::string_view bytes);
void deleteProperty(X& x, Window w, Atom property);

// XSetInputFocus, reverting to the pointer root, at CurrentTime. Skipped
// when our last focus request named w and no focus change has been reported
// (or queued) since: only for a window whose focus changes are reported to us.
void setInputFocus(X& x, Window w);

// w's key grabs are exactly these (owner events, both modes async), or its
// button grabs (ButtonPress, keyboard sync); the old ones go first, unless
// the record shows that these cover them. Nothing is sent when the record
// shows these already.
void setKeyGrabs(X& x, Window w, std::span<const PassiveGrab> keys);
void setButtonGrabs(X& x, Window w, std::span<const PassiveGrab> buttons);

// Active grabs, both modes async, at CurrentTime: always sent, since a
// passive grab the server activated on its own is not in the record; the
// answer is the server's grab status.
int grabPointer(X& x, Window w, EventMask mask, std::uint64_t cursor);
int grabKeyboard(X& x, Window w);
void ungrabPointer(X& x);
void ungrabKeyboard(X& x);

// A colour in w's colormap (the screen's default colormap when w's cannot
// be read), top byte set; absent when it cannot be allocated.
std::optional<Pixel> namedColour(X& x, Window w, const std::string& name);
// The colour allocation itself, for callers with no context yet (start-up).
std::optional<Pixel> allocNamedColour(Display* d, std::uint64_t colormap, const std::string& name);

// ---- reads: every request first, then the replies (one wait) ----
// A property's 32-bit items, each widened with its sign as XGetWindowProperty
// gives them, asked for at construction and waited for at the first get();
// absent when the window is gone, or the property is missing or not of the
// type asked for in format 32. X errors are the reply's, not the handler's.
//
// Given the context, the record answers where it knows the property (see
// KnownProperty) and sends nothing; the answer it waits for is kept.
class PropertyRead {
 public:
  PropertyRead(Display* d, Window w, Core::Atom property, Core::Atom type, std::uint32_t length);
  PropertyRead(X& x, Window w, Core::Atom property, Core::Atom type, std::uint32_t length);
  PropertyRead(const PropertyRead&) = delete;
  PropertyRead& operator=(const PropertyRead&) = delete;
  ~PropertyRead();
  const std::optional<std::vector<long>>& get();

 private:
  Display* display_;
  unsigned sequence_ = 0;
  Core::Atom type_;
  bool answered_ = false;
  std::optional<std::vector<long>> items_;
  // Where the answer is kept; null without a record.
  Record* record_ = nullptr;
  Window window_ = 0;
  Core::Atom property_ = 0;
};
// A whole property of any type, as the server has it (type 0: missing);
// absent when it cannot be read (a vanished window). The record answers
// where it knows it, and keeps what it waits for, as PropertyRead does.
std::optional<KnownProperty> readProperty(X& x, Window w, Atom property);
// Asks for all of these properties of w at once and keeps the answers: one
// wait, and none for the reads of them that follow until they change. Only
// for a window whose property changes are reported to us.
void prefetchProperties(X& x, Window w, const std::vector<Atom>& properties);
// A window's map state and geometry (inside the border), as the server has
// them; the geometry is absent when it could not be read.
struct Placement {
  bool mapped = false;
  std::optional<Rectangle> geometry;
  Dimension borderWidth = 0;
};
// Those of each of ws; absent for a window that cannot be read (a vanished
// window). The record answers for a window whose geometry, border and map
// state it knows, unless a structure notification about it is queued
// behind the event being handled, or sent and not read yet; the others are
// read, every request first, then one wait.
std::vector<std::optional<Placement>> placements(X& x, const std::vector<Window>& ws);
// The root's position and size: from the record while the root's
// ConfigureNotify reaches us (the configuration's root event mask), else
// read; absent when it cannot be read.
std::optional<Rectangle> rootGeometry(X& x);
// A colormap read beside the record (the attributes of a window to adopt):
// a colour lookup for w need not read it again.
void noteColormap(X& x, Window w, std::uint64_t colormap);

// The border widths of ws, from the record where it knows them; absent for
// a window that cannot be read (a vanished window).
std::vector<std::optional<Dimension>> borderWidths(X& x, const std::vector<Window>& ws);
// Whether each window's _NET_WM_STATE lists the atom state; a missing or
// unreadable property lists nothing. The record answers for a window it has
// read since the property last changed, when the configuration's client
// event mask reports property changes: ws must be windows we manage.
std::vector<bool> netWmStateHolds(X& x, const std::vector<Window>& ws, std::uint32_t state);

// ---- decoration windows of our own ----
struct DecorationAttributes {
  Rectangle geometry;
  Dimension borderWidth = 0;
  std::optional<Pixel> background;
  std::optional<Pixel> border;
  EventMask eventMask = 0;
  bool overrideRedirect = true;
  // An input-only window: no border, no colours, only the pointer shape.
  bool inputOnly = false;
  std::optional<std::uint64_t> cursor;
};
// A child of the root, unmapped; recorded like a client.
Window createWindow(X& x, const DecorationAttributes& a);
void destroyWindow(X& x, Window w);
// Whether w is one of those, not destroyed yet.
bool isOurs(X& x, Window w);

// ---- what the server tells us ----
// Every event passes here before it is handled (whatever the event hooks
// answer): ConfigureNotify, MapNotify and UnmapNotify newer than our own
// last request update the record, a PropertyNotify of a change we did not
// make drops what we know of that property (WM_STATE and _NET_WM_STATE
// included), DestroyNotify drops the window; the root's Create-, Configure-,
// Destroy-, Reparent- and CirculateNotify keep its stacking order.
void noteEvent(X& x, const XEvent& e);
// The handling of one event, while it lives. Answers from the record read
// what the server has sent and Xlib not yet, which costs a system call:
// within one handling only the first answer reads, since the rest follow
// within moments and every wait for the server reads too. Outside any,
// each answer reads.
class HandlingEvent {
 public:
  HandlingEvent();
  ~HandlingEvent();
  HandlingEvent(const HandlingEvent&) = delete;
  HandlingEvent& operator=(const HandlingEvent&) = delete;
};
// The window left the window set: nothing of it is known any longer.
void forget(X& x, Window w);
// Whether a notification of a change of w's property, with a serial of at
// least serial, is queued behind the event being handled or sent by the
// server and not read yet. False while the connection hears of no window's
// property changes.
bool propertyChangeQueued(X& x, Window w, Atom property, unsigned long serial);

// Every EnterNotify the server made before now is dropped unhandled: by the
// event loop as it comes, from a marker request's serial, without waiting
// for the server or walking the queue. Without a record: XSync, then the
// queue is searched.
void dropQueuedEnterEvents(X& x);
// Whether the event loop drops e unhandled.
bool isDroppedEnter(const Core::XConf& c, const XEvent& e);

}  // namespace Kestil::Requests

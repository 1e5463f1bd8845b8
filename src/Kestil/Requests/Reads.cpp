// The reads: every request first, then the replies, answered from the
// record where it knows the property.
#include "Kestil/Requests.hpp"
#include "Kestil/Requests/Detail.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace Kestil::Requests {

using namespace detail;

// Only sends the request; get() waits for the reply. Several reads built one after another
// therefore share one round trip. The length counts 32-bit units, so 4 asks for at most 16 bytes.
PropertyRead::PropertyRead(Display* d, Window w, Core::Atom property, Core::Atom type, std::uint32_t length)
    : display_(d),
      sequence_(xcb_get_property(XGetXCBConnection(d), 0, xcb_window_t(w), xcb_atom_t(property), xcb_atom_t(type), 0,
                                 length)
                    .sequence),
      type_(type) {}

namespace {

// Length of a read of a whole property, in 32-bit units: the server sends
// what there is.
constexpr std::uint32_t wholeLength = 0xFFFFFFFF;

// A property as a read's answer gives it: the items of format 32, the
// bytes of format 8; neither for another format.
KnownProperty knownFrom(const xcb_get_property_reply_t& p, unsigned sequence) {
  // The type and format are those the server reports, which need not be the ones asked for.
  KnownProperty k = known(p.type, p.format);
  auto* reply = const_cast<xcb_get_property_reply_t*>(&p);
  const int length = xcb_get_property_value_length(reply);
  // Tells an empty property from a withheld one. When the type asked for does not match, the
  // server sends no data but reports the size in bytes_after: a 5-byte string asked for as another
  // type gives length 0 and bytes_after 5, so its value stays unknown. Length 0 with bytes_after 0
  // is a property that is truly empty.
  const bool given = p.type != 0 && (length > 0 || p.bytes_after == 0);
  if (p.format == 32 && given) {
    // Read as signed 32-bit items and widened to long, so 0xFFFFFFFF becomes -1 and 12 bytes make
    // 3 items.
    const auto* v = static_cast<const std::int32_t*>(xcb_get_property_value(reply));
    k.items.assign(v, v + length / 4);
  } else if (p.format == 8 && given) {
    k.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), std::size_t(length));
  } else {
    // Type 0 means the property does not exist, which is itself a full answer; other cases here
    // leave the value unknown.
    k.itemsKnown = p.type == 0;
  }
  k.complete = p.bytes_after == 0;
  // changedBehind compares this with the serials of queued notifications to tell whether the
  // answer is still good.
  k.serial = sequence;
  return k;
}

// What the record knows of w's property, unless a notification queued
// behind says it changed since; null when it must ask.
const KnownProperty* knownFresh(X& x, Window w, const WindowRecord* e, Atom property) {
  // The result points into the record, so it must be used or copied before the entry is replaced
  // or erased.
  const ClientParts* c = e ? e->clientIfAny() : nullptr;
  if (!c) return nullptr;
  const auto it = c->properties.find(property);
  if (it == c->properties.end() || changedBehind(x, w, property, it->second.serial, it->second.ownChangeDue))
    return nullptr;
  return &it->second;
}

// What the record knows whole of a property of w; null when it must ask.
const KnownProperty* knownWhole(X& x, Window w, const WindowRecord* e, Atom property) {
  const KnownProperty* k = knownFresh(x, w, e, property);
  // A property known to be absent passes too, so its absence is answered without asking.
  return k && k->itemsKnown && k->complete ? k : nullptr;
}

// Asks for the whole property, of any type; answers the request's sequence.
unsigned askWhole(X& x, Window w, Atom property) {
  count(x, &Counts::reads);
  return xcb_get_property(XGetXCBConnection(display(x)), 0, xcb_window_t(w), xcb_atom_t(property),
                          XCB_GET_PROPERTY_TYPE_ANY, 0, wholeLength)
      .sequence;
}

// An answer is kept unless the window is gone, its changes no longer reach
// us, or a request of ours since has made it old.
void keepAnswer(Record* r, Window w, Atom property, unsigned sequence, const xcb_get_property_reply_t& p) {
  WindowRecord* e = r ? r->find(w) : nullptr;
  // Without PropertyChangeMask no notification would ever erase the answer from the record, and it
  // would be served after the property had changed.
  if (!e || !selects(*e, PropertyChangeMask)) return;
  auto& known = e->client().properties;
  const auto it = known.find(property);
  // The signed difference keeps the order right when 32-bit sequences wrap: 5 against 0xFFFFFFFE
  // gives 7, so the answer is newer and kept. 100 against 103 gives -3, and the answer is dropped.
  if (it != known.end() && static_cast<std::int32_t>(sequence - std::uint32_t(it->second.serial)) <= 0) return;
  known.insert_or_assign(property, knownFrom(p, sequence));
}

// What the record knows of a property read as PropertyRead reads it; absent
// when it cannot tell without asking.
std::optional<std::optional<std::vector<long>>> knownItems(X& x, Window w, const WindowRecord& e, Atom property,
                                                           Atom type, std::uint32_t length) {
  // The outer optional says whether the record can answer, the inner one whether there is such a
  // property.
  const KnownProperty* fresh = knownFresh(x, w, &e, property);
  if (!fresh) return std::nullopt;
  const KnownProperty& k = *fresh;
  // Another type or format is an answer, not a reason to ask: the read would find no items of the
  // wanted kind.
  if ((type != AnyPropertyType && k.type != type) || k.format != 32) return std::optional<std::vector<long>>{};
  // An incomplete value still serves a shorter read: with 10 items kept, a length of 4 is answered
  // from them, while 20 must ask.
  if (!k.itemsKnown || (!k.complete && k.items.size() < length)) return std::nullopt;
  const std::size_t n = std::min<std::size_t>(k.items.size(), length);
  return std::optional<std::vector<long>>(std::vector<long>(k.items.begin(), k.items.begin() + long(n)));
}

}  // namespace

PropertyRead::PropertyRead(X& x, Window w, Core::Atom property, Core::Atom type, std::uint32_t length)
    : display_(display(x)), type_(type) {
  Record* r = recordOf(x);
  // window_ and property_ are set only for a window whose property changes we hear; get() hands
  // its answer to the record only when property_ is set.
  if (WindowRecord* e = followedProperties(x, w)) {
    if (auto known = knownItems(x, w, *e, property, type, length)) {
      answered_ = true;
      items_ = std::move(*known);
      return;
    }
    window_ = w;
    property_ = property;
  }
  record_ = r;
  count(x, &Counts::reads);
  sequence_ = xcb_get_property(XGetXCBConnection(display_), 0, xcb_window_t(w), xcb_atom_t(property),
                               xcb_atom_t(type), 0, length)
                  .sequence;
}

// A reply never collected would stay held in xcb, so a read dropped before get() gives it up here.
PropertyRead::~PropertyRead() {
  if (!answered_) xcb_discard_reply(XGetXCBConnection(display_), sequence_);
}

// Waits at most once; later calls return the same items. answered_ is set first, so the destructor
// does not discard a sequence whose reply was collected here.
const std::optional<std::vector<long>>& PropertyRead::get() {
  if (answered_) return items_;
  answered_ = true;
  awaiting(record_, sequence_);
  xcb_generic_error_t* err = nullptr;
  xcb_get_property_reply_t* p =
      xcb_get_property_reply(XGetXCBConnection(display_), xcb_get_property_cookie_t{sequence_}, &err);
  std::free(err);  // a vanished window: absent
  // A matching property without data gives an empty vector, which differs from absent.
  if (p && p->type == type_ && p->format == 32) {
    const auto* v = static_cast<const std::int32_t*>(xcb_get_property_value(p));
    items_.emplace(v, v + xcb_get_property_value_length(p) / 4);
  }
  // keepAnswer looks the window up again, since its entry may have been forgotten between the
  // request and this wait. It must run before the reply is freed.
  if (p && property_) keepAnswer(record_, window_, property_, sequence_, *p);
  std::free(p);
  return items_;
}

// Absent only when the request fails, as for a vanished window. A property that does not exist
// comes back as a KnownProperty of type 0.
std::optional<KnownProperty> readProperty(X& x, Window w, Atom property) {
  if (const KnownProperty* k = knownWhole(x, w, followedProperties(x, w), property)) return *k;
  const unsigned sequence = askWhole(x, w, property);
  awaiting(recordOf(x), sequence);
  xcb_generic_error_t* err = nullptr;
  xcb_get_property_reply_t* p =
      xcb_get_property_reply(XGetXCBConnection(display(x)), xcb_get_property_cookie_t{sequence}, &err);
  std::free(err);
  if (!p) return std::nullopt;
  KnownProperty k = knownFrom(*p, sequence);
  keepAnswer(recordOf(x), w, property, sequence, *p);
  std::free(p);
  return k;
}

// Fills the record so that later reads need not wait. Windows whose property changes we do not
// hear are skipped, as keepAnswer would drop their answers.
void prefetchProperties(X& x, Window w, const std::vector<Atom>& properties) {
  WindowRecord* e = followedProperties(x, w);
  if (!e) return;
  xcb_connection_t* c = XGetXCBConnection(display(x));
  std::vector<std::pair<Atom, unsigned>> asked;
  // Every request goes out before the first reply is awaited: of four properties with one known,
  // three are asked for in one round trip.
  for (Atom a : properties)
    if (!knownWhole(x, w, e, a)) asked.emplace_back(a, askWhole(x, w, a));
  if (asked.empty()) return;
  // Replies come in request order, so waiting for the last covers the earlier ones.
  awaiting(recordOf(x), asked.back().second);
  for (const auto& [a, sequence] : asked) {
    xcb_generic_error_t* err = nullptr;
    xcb_get_property_reply_t* p = xcb_get_property_reply(c, xcb_get_property_cookie_t{sequence}, &err);
    std::free(err);
    if (p) keepAnswer(recordOf(x), w, a, sequence, *p);
    std::free(p);
  }
}

namespace {

// Reads of windows the record cannot answer for: all asked for, then one wait.
struct Asked {
  std::vector<std::unique_ptr<Core::AttributesRead>> reads;
  Asked(X& x, const std::vector<Window>& ws) {
    reads.reserve(ws.size());
    for (Window w : ws) {
      // Two reads for each window: the server gives map state and geometry in answer to separate
      // requests.
      count(x, &Counts::reads, 2);
      reads.push_back(std::make_unique<Core::AttributesRead>(display(x), w));
    }
    if (!reads.empty()) awaiting(recordOf(x), reads.back()->sequence());
  }
};

}  // namespace

std::optional<Rectangle> rootGeometry(X& x) {
  const Window root = x.conf().rootWindow;
  const auto& cfg = x.conf().activeConfig;
  // The record is used only when the root's mask brings ConfigureNotify; otherwise a kept geometry
  // would never be updated.
  Record* r = cfg && (cfg->rootEventMask & StructureNotifyMask) ? recordOf(x) : nullptr;
  WindowRecord* e = r ? &r->entry(root) : nullptr;
  if (e && e->geometry) return e->geometry;
  Asked asked(x, {root});
  const auto& a = asked.reads[0]->get();
  if (!a) return std::nullopt;
  const Rectangle out{a->x, a->y, Dimension(a->width), Dimension(a->height)};
  // Its ConfigureNotify keeps it from here on (noteEvent).
  if (e) e->geometry = out;
  return out;
}

// Answers in the order of ws. An entry is absent for a vanished window, and lacks its geometry
// when only the map state could be read.
std::vector<std::optional<Placement>> placements(X& x, const std::vector<Window>& ws) {
  std::vector<std::optional<Placement>> out(ws.size());
  Record* r = recordOf(x);
  Display* d = display(x);
  std::vector<std::size_t> unknown;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    // If d is not the display being watched, queued structure changes cannot be seen, so the
    // window is asked about.
    const WindowRecord* e = r && r->watchedDisplay == d ? r->find(ws[i]) : nullptr;
    // One missing value sends the whole window to the server. handledSerial lets notes older than
    // the current event be dropped instead of counting as changes.
    if (e && e->geometry && e->borderWidth && e->mapped && !structureChangedBehind(x, ws[i], r->handledSerial))
      out[i] = Placement{*e->mapped, e->geometry, *e->borderWidth};
    else
      unknown.push_back(i);
  }
  std::vector<Window> asking;
  for (std::size_t i : unknown) asking.push_back(ws[i]);
  Asked asked(x, asking);
  for (std::size_t k = 0; k < unknown.size(); ++k) {
    Core::AttributesRead& read = *asked.reads[k];
    const auto& a = read.get();
    if (!read.mapState()) continue;  // a vanished window
    Placement& p = out[unknown[k]].emplace();
    // IsUnviewable counts as mapped: the window itself is mapped, though an ancestor is not.
    p.mapped = *read.mapState() != IsUnmapped;
    if (!a) continue;
    p.geometry = Rectangle{a->x, a->y, Dimension(a->width), Dimension(a->height)};
    p.borderWidth = Dimension(a->border_width);
  }
  return out;
}

// Spares namedColour the request for w's attributes. Does nothing when there is no entry for w.
void noteColormap(X& x, Window w, std::uint64_t colormap) {
  if (WindowRecord* e = entryOf(x, w)) e->client().colormap = colormap;
}

std::vector<std::optional<Dimension>> borderWidths(X& x, const std::vector<Window>& ws) {
  std::vector<std::optional<Dimension>> out(ws.size());
  Record* r = recordOf(x);
  std::vector<std::size_t> unknown;
  std::vector<Window> asking;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    const WindowRecord* e = r ? r->find(ws[i]) : nullptr;
    if (e && e->borderWidth) {
      out[i] = *e->borderWidth;
    } else {
      // unknown and asking grow together, so read k belongs to ws[unknown[k]].
      unknown.push_back(i);
      asking.push_back(ws[i]);
    }
  }
  Asked asked(x, asking);
  for (std::size_t k = 0; k < unknown.size(); ++k) {
    const auto& a = asked.reads[k]->get();
    if (!a) continue;  // a vanished window: absent
    const std::size_t i = unknown[k];
    out[i] = Dimension(a->border_width);
    // Creates the entry if there was none, so the next call finds the width.
    if (r) r->entry(ws[i]).borderWidth = out[i];
  }
  return out;
}

// Answers in the order of ws; a window that is gone or has no such property gives false.
std::vector<bool> netWmStateHolds(X& x, const std::vector<Window>& ws, std::uint32_t state) {
  std::vector<bool> out(ws.size(), false);
  if (ws.empty()) return out;
  xcb_connection_t* c = XGetXCBConnection(display(x));
  const auto& cfg = x.conf().activeConfig;
  // Kept lists rely on PropertyNotify to reset them, so without that mask the record is neither
  // consulted nor filled.
  Record* r = cfg && (cfg->clientEventMask & PropertyChangeMask) ? recordOf(x) : nullptr;
  // Xlib keeps interned atoms: one round trip per connection.
  const auto property = static_cast<std::uint32_t>(Core::getAtom(x, "_NET_WM_STATE"));
  // noteEvent resets kept lists only once it knows this atom, so it is set before any list is
  // stored.
  if (r) r->netWmStateAtom = property;
  const auto holds = [state](const std::vector<std::uint32_t>& atoms) {
    return std::find(atoms.begin(), atoms.end(), state) != atoms.end();
  };
  std::vector<std::size_t> unknown;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    const WindowRecord* e = r ? r->find(ws[i]) : nullptr;
    const ClientParts* parts = e ? e->clientIfAny() : nullptr;
    // Its reads keep no serial: any change still queued makes it old.
    if (parts && parts->netWmState && !changedBehind(x, ws[i], property, 0, false))
      out[i] = holds(*parts->netWmState);
    else unknown.push_back(i);
  }
  if (unknown.empty()) return out;
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(unknown.size());
  for (std::size_t i : unknown) {
    count(x, &Counts::reads);
    cookies.push_back(
        xcb_get_property(c, 0, static_cast<xcb_window_t>(ws[i]), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20));
  }
  awaiting(recordOf(x), cookies.back().sequence);
  for (std::size_t k = 0; k < unknown.size(); ++k) {
    xcb_generic_error_t* err = nullptr;
    xcb_get_property_reply_t* p = xcb_get_property_reply(c, cookies[k], &err);
    std::free(err);  // a vanished window: nothing listed, nothing kept
    if (!p) continue;
    std::vector<std::uint32_t> atoms;
    // An absent property or one of another format leaves the list empty, and that empty list is
    // kept as the answer.
    if (p->format == 32) {
      const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(p));
      atoms.assign(items, items + xcb_get_property_value_length(p) / 4);
    }
    std::free(p);
    const std::size_t i = unknown[k];
    out[i] = holds(atoms);
    // The whole list is kept, not just the result, so a later call about another state can use it.
    if (r) r->entry(ws[i]).client().netWmState = std::move(atoms);
  }
  return out;
}

}  // namespace Kestil::Requests

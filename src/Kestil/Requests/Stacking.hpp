// The root's children in stacking order, as the server's events and our own
// requests so far leave them: what the record's restacks go by.
#pragma once

#include <X11/X.h>

#include <deque>
#include <unordered_map>

#include "Kestil/Requests.hpp"

namespace Kestil::Requests {

// A doubly linked order of windows, top first; None ends it both ways.
struct StackOrder {
  struct Link {
    Window above = None, below = None;
  };
  std::unordered_map<Window, Link> links;
  Window top = None, bottom = None;

  bool holds(Window w) const { return links.count(w) != 0; }
  Window below(Window w) const {
    const auto it = links.find(w);
    return it == links.end() ? Window(None) : it->second.below;
  }
  void remove(Window w) {
    const auto it = links.find(w);
    if (it == links.end()) return;
    const Link l = it->second;
    (l.above ? links[l.above].below : top) = l.below;
    (l.below ? links[l.below].above : bottom) = l.above;
    links.erase(it);
  }
  // w directly between upper and lower, which are neighbours (None: an end).
  void insertBetween(Window w, Window upper, Window lower) {
    (upper ? links[upper].below : top) = w;
    (lower ? links[lower].above : bottom) = w;
    links[w] = Link{upper, lower};
  }
  // Directly above lower; None: at the bottom.
  void placeAbove(Window w, Window lower) {
    remove(w);
    insertBetween(w, lower ? links[lower].above : bottom, lower);
  }
  // Directly below upper; None: on top.
  void placeBelow(Window w, Window upper) {
    remove(w);
    insertBetween(w, upper, upper ? links[upper].below : top);
  }
};

// The server's order as our requests so far leave it: the order its events
// told, with our own moves not yet confirmed played on top. A change made by
// someone else before our moves reached the server is put under them: the
// moves are taken back, the change made, the moves played again.
struct Stacking {
  struct Move {
    unsigned long serial;
    Window window, sibling;  // window directly below sibling
    bool done = false, held = false;
    Window formerBelow = None;
    // Made anew (on top of its siblings), or destroyed, rather than moved;
    // or lowered below all its siblings.
    enum class Kind { below, created, destroyed, lowered } kind = Kind::below;
  };
  StackOrder order;
  std::deque<Move> pending;
  unsigned long since = 0;  // events older than the read of the order are in it

  void play(Move& m) {
    switch (m.kind) {
      case Move::Kind::below: m.done = order.holds(m.sibling) && m.window != m.sibling; break;  // else refused
      case Move::Kind::created: m.done = true; break;
      case Move::Kind::destroyed:
      case Move::Kind::lowered: m.done = order.holds(m.window); break;
    }
    if (!m.done) return;
    m.held = order.holds(m.window);
    m.formerBelow = order.below(m.window);
    if (m.kind == Move::Kind::destroyed) order.remove(m.window);
    else if (m.kind == Move::Kind::lowered) order.placeAbove(m.window, None);
    else order.placeBelow(m.window, m.kind == Move::Kind::below ? m.sibling : Window(None));
  }
  void takeBack(const Move& m) {
    if (!m.done) return;
    order.remove(m.window);
    if (m.held) order.placeAbove(m.window, m.formerBelow);
  }
  void send(Move m) {
    play(m);
    pending.push_back(m);
  }
  // Moves that no event confirms (the server answered them with an error,
  // or events stopped) would pile up for good, and every change heard plays
  // them all again: past this many the order is read anew instead.
  bool overgrown() const { return pending.size() > 8 * order.links.size() + 1024; }
  // A change someone else made, told by an event with this serial; false
  // when the order can no longer be followed.
  template <class Change>
  bool heard(unsigned long serial, Change&& change) {
    while (!pending.empty() && pending.front().serial <= serial) pending.pop_front();
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) takeBack(*it);
    const bool ok = change(order);
    for (Move& m : pending) play(m);
    return ok;
  }
  // Our own move confirmed: its effect is in the order already.
  bool confirms(unsigned long serial, Window w, Move::Kind kind) {
    while (!pending.empty() && pending.front().serial < serial) pending.pop_front();
    if (pending.empty() || pending.front().serial != serial || pending.front().window != w ||
        pending.front().kind != kind)
      return false;
    pending.pop_front();
    return true;
  }
};

namespace detail {

// The root's children, read from the server with the serial of the read,
// when our connection is told of their changes; null otherwise.
Stacking* followedStacking(X& x, Record& r);
// What an event of the root's children tells of their order.
void noteStacking(X& x, Record& r, const XEvent& ev);
// A window of ours made or destroyed by the request just sent (created) or
// about to be sent (destroyed).
void noteOwnStacking(X& x, Window w, Stacking::Move::Kind kind);

}  // namespace detail

}  // namespace Kestil::Requests

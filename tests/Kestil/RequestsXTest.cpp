// The record of what the server has, in a context of the test's own on a
// real server: a refresh with nothing changed sends nothing again, what a
// client does behind our back is put right by the next refresh, and writes,
// reads, focus and grabs go out only when the server may lack them.
#include "Kestil/RecordFixture.hpp"

namespace {

using namespace Kestil::Test;
using namespace Kestil::Core;
using namespace Kestil::Core::RecordTest;

TEST_F(Record, ASecondRefreshWithNothingChangedSendsNothingAgain) {
  const Window a = window(), b = window();
  manage(a);
  manage(b);
  ASSERT_TRUE(conn.waitGeometry(b, 0, 0, 1022, 766, 1));
  noteEvents();
  clientEvents();
  const Rq::Counts before = record->sent();

  refresh();
  const Rq::Counts after = record->sent();
  EXPECT_EQ(after.configure, before.configure);
  EXPECT_EQ(after.wmState, before.wmState);
  EXPECT_EQ(after.grabButton, before.grabButton);
  EXPECT_EQ(after.ungrabButton, before.ungrabButton);
  EXPECT_EQ(after.map, before.map);
  EXPECT_EQ(after.restack, before.restack);
  EXPECT_EQ(after.reads, before.reads) << "colours and border widths come from the record";
  EXPECT_EQ(clientEvents(), std::vector<int>{}) << "no configure, no property change reaches the clients";

  // A real change still goes out whole, and only for the windows it touches.
  refresh([a](WindowStackSet s) { return SS::focusWindow(a, std::move(s)); });
  EXPECT_TRUE(conn.waitViewable(a));
  EXPECT_TRUE(conn.waitViewable(b, false));
  EXPECT_EQ(conn.wmState(a), 1);
  EXPECT_EQ(conn.wmState(b), 3);
  const Rq::Counts changed = record->sent();
  EXPECT_EQ(changed.map - after.map, 1);
  EXPECT_EQ(changed.unmap - after.unmap, 1);
  EXPECT_EQ(changed.grabButton - after.grabButton, 3) << "b is grabbed again, a is not";
  EXPECT_EQ(changed.ungrabButton - after.ungrabButton, 1);
}

// A window of ours asked for with no width or height is made 1 pixel wide
// or high; the refresh then places it at that size, which it already has.
TEST_F(Record, OurWindowMadeFromAnEmptyRectangleIsNotResizedToWhatItHas) {
  for (const Rectangle& asked : {Rectangle{8, 10, 2, 0}, Rectangle{10, 8, 0, 2}, Rectangle{3, 4, 0, 0}}) {
    SCOPED_TRACE(asked.rect_width * 10 + asked.rect_height);
    const Window d = ourWindow(asked);
    const Rectangle made{asked.rect_x, asked.rect_y, std::max<Dimension>(asked.rect_width, 1),
                         std::max<Dimension>(asked.rect_height, 1)};
    ASSERT_TRUE(conn.waitGeometry(d, made.rect_x, made.rect_y, int(made.rect_width), int(made.rect_height)));
    const long configures = record->sent().configure;
    Ops::tileWindow(x, d, asked);  // a tiled size is never below 1 either
    EXPECT_EQ(record->sent().configure, configures);
    Rq::destroyWindow(x, d);
  }
}

// A client's own change, then a refresh with nothing changed in the set.
TEST_F(Record, WhatAClientDidBehindOurBackIsPutRight) {
  struct Case {
    const char* what;
    std::function<void(Display*, Window)> act;
    int width = 1022, height = 766;  // a window made anew has no border from us
  };
  const Case cases[] = {
      // Only possible beside the redirection; a client with override-redirect set, say.
      {"moves and resizes itself", [](Display* d, Window w) { XMoveResizeWindow(d, w, 40, 30, 200, 100); }},
      {"unmaps itself", [](Display* d, Window w) { XUnmapWindow(d, w); }},
      {"is destroyed and its id made again",
       [](Display* d, Window w) {
         XDestroyWindow(d, w);
         XSync(d, False);
         xcb_connection_t* c = XGetXCBConnection(d);
         const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
         const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
         xcb_create_window(c, XCB_COPY_FROM_PARENT, xcb_window_t(w), s->root, 5, 5, 50, 50, 0,
                           XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
         xcb_flush(c);
       },
       1024, 768},
      {"deletes its WM_STATE", [](Display* d, Window w) { XDeleteProperty(d, w, XInternAtom(d, "WM_STATE", False)); }},
      {"sets its WM_STATE Iconic",
       [](Display* d, Window w) {
         const Atom a = XInternAtom(d, "WM_STATE", False);
         const long items[2] = {IconicState, None};
         XChangeProperty(d, w, a, a, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(items), 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window w = managedAlone();
    c.act(client.get(), w);
    noteEvents();
    refresh();
    EXPECT_TRUE(conn.waitViewable(w));
    EXPECT_TRUE(conn.waitGeometry(w, 0, 0, c.width, c.height));
    EXPECT_EQ(conn.wmState(w), 1);
    refresh([w](WindowStackSet s) { return SS::delete_(w, std::move(s)); });
    EXPECT_EQ(record->find(w), nullptr) << "a window that left the set is forgotten";
  }
}

TEST_F(Record, ABorderChangedBehindOurBackKeepsTheOuterSize) {
  const Window w = window();
  manage(w);
  ASSERT_TRUE(conn.waitGeometry(w, 0, 0, 1022, 766, 1));
  noteEvents();
  XSetWindowBorderWidth(client.get(), w, 5);
  noteEvents();
  refresh([](WindowStackSet s) {  // the screen shrinks: the window is placed anew
    s.current.screenDetail.screenRect = {0, 0, 800, 600};
    return s;
  });
  EXPECT_TRUE(conn.waitGeometry(w, 0, 0, 790, 590, 5));
}

// Notifications overtaken by our own later requests must not be believed.
TEST_F(Record, AStaleConfigureNotifyIsNotBelieved) {
  const Window w = window();
  manage(w);
  noteEvents();
  const auto screenOf = [](Dimension width) {
    return [width](WindowStackSet s) {
      s.current.screenDetail.screenRect = {0, 0, width, 768};
      return s;
    };
  };
  refresh(screenOf(600));
  refresh(screenOf(700));
  XSync(conn.get(), False);
  // Only the first notification (of 600) arrives before the next refresh.
  for (XEvent e; XCheckTypedWindowEvent(conn.get(), w, ConfigureNotify, &e);) {
    Rq::noteEvent(x, e);
    if (e.xconfigure.width == 598) break;
  }
  refresh(screenOf(600));
  EXPECT_TRUE(conn.waitGeometry(w, 0, 0, 598, 766, 1));
}

// What is written is sent only when the server may lack it: a change of
// anyone else's drops what we know, our own change's notification does not.
TEST_F(Record, APropertyIsWrittenOnlyWhenTheServerMayLackIt) {
  const Atom name = conn.atom("_TEST_RECORD"), other = conn.atom("_TEST_OTHER");
  struct Case {
    const char* what;
    EventMask mask;  // ours on the window
    std::function<void(Display* client, Window)> between;
    std::function<void(X&, Window)> second;
    long sent;  // requests for the second step
    std::optional<std::vector<long>> after;
    const char* type = "CARDINAL";  // of the property after, when there is one
    // Where the client's notification is when we write.
    Queue queue = Queue::handled;
  };
  const auto writeAs = [name](Atom type, long v) {
    return [name, type, v](X& x, Window w) { Rq::setLongProperty(x, w, name, type, {v}); };
  };
  const auto write = [&](long v) { return writeAs(XA_CARDINAL, v); };
  const auto nothing = [](Display*, Window) {};
  const Case cases[] = {
      {"the same value again", PropertyChangeMask, nothing, write(7), 0, std::vector<long>{7}},
      {"another value", PropertyChangeMask, nothing, write(8), 1, std::vector<long>{8}},
      {"the same items, another type", PropertyChangeMask, nothing, writeAs(XA_INTEGER, 7), 1, std::vector<long>{7},
       "INTEGER"},
      {"the same after the client wrote its own",
       PropertyChangeMask,
       [name](Display* d, Window w) {
         const long v = 9;
         XChangeProperty(d, w, name, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&v), 1);
       },
       write(7), 1, std::vector<long>{7}},
      {"the same after the client deleted it", PropertyChangeMask,
       [name](Display* d, Window w) { XDeleteProperty(d, w, name); }, write(7), 1, std::vector<long>{7}},
      {"the same after the client wrote another property", PropertyChangeMask,
       [other](Display* d, Window w) { XDeleteProperty(d, w, other); }, write(7), 0, std::vector<long>{7}},
      {"the same with its changes not reported to us", StructureNotifyMask, nothing, write(7), 1,
       std::vector<long>{7}},
      {"a delete", PropertyChangeMask, nothing, [name](X& x, Window w) { Rq::deleteProperty(x, w, name); }, 1,
       std::nullopt},
      {"the same with the client's own write still queued",
       PropertyChangeMask,
       [name](Display* d, Window w) {
         const long v = 9;
         XChangeProperty(d, w, name, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&v), 1);
       },
       write(7), 1, std::vector<long>{7}, "CARDINAL", Queue::queued},
      {"the same with the client's delete still queued", PropertyChangeMask,
       [name](Display* d, Window w) { XDeleteProperty(d, w, name); }, write(7), 1, std::vector<long>{7}, "CARDINAL",
       Queue::queued},
      {"the same with another property's change queued", PropertyChangeMask,
       [other](Display* d, Window w) { XDeleteProperty(d, w, other); }, write(7), 0, std::vector<long>{7}, "CARDINAL",
       Queue::queued},
      {"the same with the client's delete not read yet", PropertyChangeMask,
       [name](Display* d, Window w) { XDeleteProperty(d, w, name); }, write(7), 1, std::vector<long>{7}, "CARDINAL",
       Queue::unread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window w = window();
    Rq::selectInput(x, w, c.mask);
    // A read goes out through xcb just before, as at every manage: the
    // write's serial must count it, or its own notification looks foreign.
    Rq::readProperty(x, w, other);
    write(7)(x, w);
    noteEvents();
    c.between(client.get(), w);
    leave(c.queue);
    const Rq::Counts before = record->sent();
    c.second(x, w);
    const Rq::Counts after = record->sent();
    noteEvents();
    EXPECT_EQ(after.property + after.deleteProperty - before.property - before.deleteProperty, c.sent);
    EXPECT_EQ(conn.longProperty(w, "_TEST_RECORD"), c.after);
    if (c.after) {
      EXPECT_EQ(conn.propertyType(w, "_TEST_RECORD"), std::optional<std::string>(c.type));
    }
  }
}

// The handling of an event reads what the server has sent at its first
// answer, whatever the handling before it read.
TEST_F(Record, EachEventsHandlingReadsWhatTheServerSentAtItsFirstAnswer) {
  const Window w = window();
  const Atom name = conn.atom("_TEST_RECORD");
  Rq::selectInput(x, w, PropertyChangeMask);
  Rq::setLongProperty(x, w, name, XA_CARDINAL, {7});
  noteEvents();
  for (int handling = 0; handling < 2; ++handling) {
    SCOPED_TRACE(handling);
    const Rq::HandlingEvent h;
    XDeleteProperty(client.get(), w, name);
    leaveUnread();
    const long before = record->sent().property;
    Rq::setLongProperty(x, w, name, XA_CARDINAL, {7});
    EXPECT_EQ(record->sent().property, before + 1);
    noteEvents();
    EXPECT_EQ(conn.longProperty(w, "_TEST_RECORD"), std::vector<long>{7});
  }
}

TEST_F(Record, DeletingAMissingPropertyTwiceSendsOnce) {
  const Window w = window();
  const Atom name = conn.atom("_TEST_RECORD");
  Rq::selectInput(x, w, PropertyChangeMask);
  Rq::setByteProperty(x, w, name, XA_STRING, "text");
  Rq::deleteProperty(x, w, name);
  noteEvents();
  const long before = record->sent().deleteProperty;
  Rq::deleteProperty(x, w, name);
  EXPECT_EQ(record->sent().deleteProperty, before);
  // The client writes it again: the next delete goes out.
  XChangeProperty(client.get(), w, name, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>("a"), 1);
  noteEvents();
  Rq::deleteProperty(x, w, name);
  EXPECT_EQ(record->sent().deleteProperty, before + 1);
  EXPECT_EQ(conn.stringProperty(w, "_TEST_RECORD"), std::nullopt);
}

// Focus asks for WM_HINTS at every refresh: the record answers it while
// the client has not changed it.
TEST_F(Record, AReadIsAnsweredFromTheRecordUntilTheClientChangesIt) {
  const auto setHints = [&](Window w, bool input) {
    XWMHints h{};
    h.flags = InputHint;
    h.input = input ? True : False;
    XSetWMHints(client.get(), w, &h);
    XSync(client.get(), False);
  };
  const auto read = [&](Window w) -> std::optional<long> {
    Rq::PropertyRead hints(x, w, XA_WM_HINTS, XA_WM_HINTS, 9);
    const auto& h = hints.get();
    if (!h || h->size() < 2) return std::nullopt;
    return (*h)[1];
  };
  for (const bool followed : {true, false}) {
    SCOPED_TRACE(followed ? "its changes reach us" : "its changes do not reach us");
    const Window w = window();
    setHints(w, true);
    Rq::selectInput(x, w, followed ? PropertyChangeMask : StructureNotifyMask);
    const long before = record->sent().reads;
    EXPECT_EQ(read(w), 1);
    EXPECT_EQ(read(w), 1);
    EXPECT_EQ(record->sent().reads - before, followed ? 1 : 2);
    setHints(w, false);
    noteEvents();
    EXPECT_EQ(read(w), 0) << "the client's change is seen";
    EXPECT_EQ(record->sent().reads - before, followed ? 2 : 3);
    setHints(w, true);
    queueEvents();
    EXPECT_EQ(read(w), 1) << "the client's change is seen while its notification waits in the queue";
    noteEvents();
    EXPECT_EQ(read(w), 1);
    EXPECT_EQ(record->sent().reads - before, followed ? 3 : 5);
    setHints(w, false);
    if (followed) leaveUnread();
    EXPECT_EQ(read(w), 0) << "the client's change is seen while the server alone has its notification";
    noteEvents();
    EXPECT_EQ(record->sent().reads - before, followed ? 4 : 6);
  }
}

// A focus change among windows already read: the hints and protocols come
// from the record, so the refresh waits for nothing until a client changes them.
TEST_F(Record, AFocusChangeAmongKnownWindowsWaitsForNothing) {
  const Window a = window(), b = window();
  manage(a);
  manage(b);
  noteEvents();
  const auto focus = [&](Window w) { refresh([w](WindowStackSet s) { return SS::focusWindow(w, std::move(s)); }); };
  const long before = record->sent().waits;
  focus(a);
  focus(b);
  EXPECT_EQ(record->sent().waits, before);
  XWMHints h{};
  h.flags = InputHint;
  h.input = True;
  XSetWMHints(client.get(), a, &h);
  noteEvents();
  focus(a);
  EXPECT_EQ(record->sent().waits, before + 1) << "a's new hints are read";
  EXPECT_TRUE(conn.waitFocus(a));
}

TEST_F(Record, TheRootsSizeIsReadOnceAndFollowsAModeChange) {
  config->rootEventMask = StructureNotifyMask;
  XSelectInput(conn.get(), conn.root(), StructureNotifyMask);
  const long before = record->sent().waits;
  EXPECT_EQ(Rq::rootGeometry(x), (Rectangle{0, 0, 1024, 768}));
  EXPECT_EQ(Rq::rootGeometry(x), (Rectangle{0, 0, 1024, 768}));
  EXPECT_EQ(record->sent().waits - before, 1);
  xvfb.setHeads({{0, 0, 800, 600}});
  ASSERT_TRUE(waitUntil([&] {
    noteEvents();
    return Rq::rootGeometry(x) == Rectangle{0, 0, 800, 600};
  }));
  EXPECT_EQ(record->sent().waits - before, 1) << "the ConfigureNotify told the new size";
}

TEST_F(Record, FocusIsSentAgainOnceItMayHaveMoved) {
  struct Case {
    const char* what;
    EventMask clientMask;
    bool clientFocusesElsewhere;
    long sent;
    // Where the client's notifications are when we ask.
    Queue queue = Queue::handled;
    // Nothing of ours goes out between our focus request and the client's
    // change: its notifications carry our request's serial.
    bool atOurSerial = false;
  };
  const Case cases[] = {
      {"nothing happened", FocusChangeMask, false, 0},
      {"the client gave the focus away", FocusChangeMask, true, 1},
      {"its focus changes do not reach us", 0, false, 1},
      {"the client gave the focus away, its notification still queued", FocusChangeMask, true, 1, Queue::queued},
      {"nothing happened, an older notification still queued", FocusChangeMask, false, 0, Queue::queued},
      {"the client gave the focus away at our request's serial", FocusChangeMask, true, 1, Queue::handled, true},
      {"the client gave the focus away at our request's serial, not read yet", FocusChangeMask, true, 1,
       Queue::unread, true},
      {"the client gave the focus away at our request's serial, our own notification handled", FocusChangeMask, true,
       1, Queue::firstHandled, true},
      {"nothing happened, our own notification not read yet", FocusChangeMask, false, 0, Queue::unread, true},
      {"the client gave the focus away, not read yet, behind our own queued", FocusChangeMask, true, 1,
       Queue::unreadBehindQueued},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config->clientEventMask = StructureNotifyMask | PropertyChangeMask | c.clientMask;
    const Window w = window(), elsewhere = window();
    XMapWindow(client.get(), elsewhere);
    XSync(client.get(), False);
    manage(w);
    ASSERT_TRUE(conn.waitViewable(w));
    ASSERT_TRUE(conn.waitViewable(elsewhere));
    // Away first, so that our request for w is sent here, after the
    // refresh's own.
    Rq::setInputFocus(x, conn.root());
    noteEvents();
    Rq::setInputFocus(x, w);
    XFlush(conn.get());
    // Waited for through the client's connection, where it must send nothing.
    ASSERT_TRUE((c.atOurSerial ? client : conn).waitFocus(w));
    if (c.queue == Queue::unreadBehindQueued) queueEvents();
    if (c.clientFocusesElsewhere) {
      XSetInputFocus(client.get(), elsewhere, RevertToPointerRoot, CurrentTime);
      XSync(client.get(), False);
      ASSERT_TRUE(client.waitFocus(elsewhere));
    }
    leave(c.queue);
    if (c.queue == Queue::firstHandled) {
      XEvent e;
      ASSERT_TRUE(XCheckTypedWindowEvent(conn.get(), w, FocusIn, &e));
      Rq::noteEvent(x, e);
    }
    const long before = record->sent().focus;
    Rq::setInputFocus(x, w);
    EXPECT_EQ(record->sent().focus - before, c.sent);
    noteEvents();
    EXPECT_TRUE(conn.waitFocus(w));
    refresh([w](WindowStackSet s) { return SS::delete_(w, std::move(s)); });
  }
}

// Directional navigation asks where every shown window is at each key:
// the record answers for the windows it placed, until a notification
// says that someone else moved, unmapped or destroyed one.
TEST_F(Record, WhereAPlacedWindowIsComesFromTheRecordUntilItChanges) {
  struct Case {
    const char* what;
    std::function<void(Display*, Window)> act;
    Queue queue;
    long reads;  // requests for the answer
    std::optional<bool> mapped;  // none: the window cannot be read
  };
  const auto nothing = [](Display*, Window) {};
  const auto unmapItself = [](Display* d, Window w) { XUnmapWindow(d, w); };
  const auto destroyed = [](Display* d, Window w) { XDestroyWindow(d, w); };
  const Case cases[] = {
      {"nothing happened", nothing, Queue::handled, 0, true},
      {"it unmapped itself", unmapItself, Queue::handled, 0, false},
      {"it unmapped itself, the notification queued", unmapItself, Queue::queued, 2, false},
      {"it unmapped itself, the notification not read yet", unmapItself, Queue::unread, 2, false},
      {"it was destroyed, the notification queued", destroyed, Queue::queued, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window w = managedAlone();
    c.act(client.get(), w);
    leave(c.queue);
    const long before = record->sent().reads;
    const auto place = Rq::placements(x, {w});
    EXPECT_EQ(record->sent().reads - before, c.reads);
    ASSERT_EQ(place.size(), 1u);
    EXPECT_EQ(place[0].has_value(), c.mapped.has_value());
    if (place[0] && c.mapped) {
      EXPECT_EQ(place[0]->mapped, *c.mapped);
      EXPECT_EQ(place[0]->geometry, (Rectangle{0, 0, 1022, 766}));
      EXPECT_EQ(place[0]->borderWidth, 1u);
    }
    noteEvents();
    refresh([w](WindowStackSet s) { return SS::delete_(w, std::move(s)); });
  }
}

int lastErrorCode = 0;
int recordError(Display*, XErrorEvent* e) {
  lastErrorCode = e->error_code;
  return 0;
}

// Click focus and the bindings grab buttons the same way: whichever took a
// window's grabs away, the next grab is sent.
TEST_F(Record, AWindowsButtonGrabsAreOneWhoeverSetsThem) {
  using G = std::vector<Rq::PassiveGrab>;
  const auto bindings = [](const G& g) { return [g](X& x, Window w) { Rq::setButtonGrabs(x, w, g); }; };
  const auto clicks = [](bool on) { return [on](X& x, Window w) { Ops::setButtonGrab(x, on, w); }; };
  struct Case {
    const char* what;
    std::vector<std::function<void(X&, Window)>> steps;
  };
  const Case cases[] = {
      {"bindings again after click focus took every grab",
       {bindings({{Button1, Mod4Mask}}), clicks(false), bindings({{Button1, Mod4Mask}})}},
      {"click focus again after the bindings took every grab", {clicks(true), bindings({}), clicks(true)}},
  };
  XConnection other(xvfb.display());
  const auto oldHandler = XSetErrorHandler(recordError);
  // Another client's grab of the same button fails exactly where ours is.
  const auto grabbed = [&](Window w) {
    XSync(conn.get(), False);
    lastErrorCode = 0;
    XGrabButton(other.get(), Button1, Mod4Mask, w, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None);
    XSync(other.get(), False);
    XUngrabButton(other.get(), Button1, Mod4Mask, w);
    XSync(other.get(), False);
    return lastErrorCode == BadAccess;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window w = window();
    for (const auto& step : c.steps) step(x, w);
    EXPECT_TRUE(grabbed(w));
  }
  XSetErrorHandler(oldHandler);
}

// The EWMH log hook's per-window desktops: a change writes the windows whose
// desktop changed, not every window's again.
TEST_F(Record, OnlyTheWindowsWhoseDesktopChangedAreWritten) {
  namespace E = Kestil::Hooks::EwmhDesktops;
  const long desktopAtom = conn.atom("_NET_WM_DESKTOP");
  // The hook's root properties go through the record too: heard here, so
  // that every write the record counts is seen.
  XSelectInput(client.get(), conn.root(), PropertyChangeMask);
  std::vector<Window> ws;
  const auto step = [&](const WindowSetTransform& f) {
    noteEvents();
    clientEvents();
    const long before = record->sent().property;
    refresh(f);
    E::ewmhDesktopsLogHook(x);
    std::vector<Window> written;
    long rootWrites = 0;
    for (const XEvent& e : clientEventsWhole()) {
      if (e.type != PropertyNotify) continue;
      if (long(e.xproperty.atom) == desktopAtom) written.push_back(e.xproperty.window);
      else if (e.xproperty.window == conn.root()) ++rootWrites;
    }
    EXPECT_EQ(record->sent().property - before, long(written.size()) + rootWrites);
    return written;
  };
  for (int i = 0; i < 4; ++i) {
    ws.push_back(window());
    step([w = ws.back()](WindowStackSet s) { return SS::insertUp(w, std::move(s)); });
  }
  const Window fresh = window();
  EXPECT_EQ(step([fresh](WindowStackSet s) { return SS::insertUp(fresh, std::move(s)); }),
            std::vector<Window>{fresh})
      << "a new window";
  EXPECT_EQ(conn.longProperty(fresh, "_NET_WM_DESKTOP"), std::vector<long>{0});
  EXPECT_EQ(step([&](WindowStackSet s) { return SS::shiftWin("2", ws[1], std::move(s)); }),
            std::vector<Window>{ws[1]})
      << "a window moved to another workspace";
  EXPECT_EQ(conn.longProperty(ws[1], "_NET_WM_DESKTOP"), std::vector<long>{1});
  EXPECT_EQ(step([&](WindowStackSet s) { return SS::focusWindow(ws[2], std::move(s)); }), std::vector<Window>{})
      << "a focus change";
}

// The full-screen hook sees every client message: one that is not a
// full-screen request about a window we manage costs no request at all.
TEST_F(Record, AClientMessageTheFullScreenHookDoesNotAnswerSendsNothing) {
  namespace E = Kestil::Hooks::EwmhDesktops;
  const Window managed = window(), other = window();
  manage(managed);
  noteEvents();
  // Interned before, as the running manager has them from its start.
  const long state = conn.atom("_NET_WM_STATE"), fullscreen = conn.atom("_NET_WM_STATE_FULLSCREEN");
  const long above = conn.atom("_NET_WM_STATE_ABOVE"), active = conn.atom("_NET_ACTIVE_WINDOW");
  struct Case {
    const char* what;
    Window w;
    long type;
    long property;
  };
  const Case cases[] = {
      {"another message type", managed, active, fullscreen},
      {"a window we do not manage", other, state, fullscreen},
      {"another state", managed, state, above},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = c.w;
    e.xclient.message_type = Atom(c.type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    e.xclient.data.l[1] = c.property;
    const unsigned long next = XNextRequest(conn.get());
    EXPECT_TRUE(E::fullscreenStateEventHook(x, e));
    EXPECT_EQ(XNextRequest(conn.get()), next);
  }
}

// WM_CLASS as clients write it, well or badly: read the way Xlib reads it,
// whether the record answers or the server does.
TEST_F(Record, TheClassIsParsedAsXlibParsesIt) {
  struct Case {
    const char* what;
    std::string bytes;
    Atom type;
    std::pair<std::string, std::string> names;
  };
  const Case cases[] = {
      {"both ended", std::string("term\0Term\0", 10), XA_STRING, {"term", "Term"}},
      {"the class not ended", std::string("term\0Term", 9), XA_STRING, {"term", "Term"}},
      {"no class", "term", XA_STRING, {"term", ""}},
      {"empty", "", XA_STRING, {"", ""}},
      {"text after the class", std::string("a\0b\0c", 5), XA_STRING, {"a", "b"}},
      {"not a STRING", std::string("a\0b\0", 4), XA_ATOM, {"", ""}},
  };
  for (const bool prefetched : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (prefetched ? ", prefetched" : ", read"));
      const Window w = window();
      XChangeProperty(client.get(), w, XA_WM_CLASS, c.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(c.bytes.data()), int(c.bytes.size()));
      XSync(client.get(), False);
      Rq::selectInput(x, w, PropertyChangeMask);
      if (prefetched) Rq::prefetchProperties(x, w, {XA_WM_CLASS});
      EXPECT_EQ(Kestil::ManageHook::getClassHint(x, w), c.names);
    }
  }
}

// What a new window's hooks read comes from one wait, and stays answered
// until the client changes it; nothing is kept of a window whose changes
// do not reach us.
TEST_F(Record, PrefetchedPropertiesAreAnsweredUntilTheClientChangesThem) {
  const Atom name = conn.atom("_TEST_NAME");
  for (const bool followed : {true, false}) {
    SCOPED_TRACE(followed ? "its changes reach us" : "its changes do not reach us");
    const Window w = window();
    XStoreName(client.get(), w, "first");
    XSync(client.get(), False);
    Rq::selectInput(x, w, followed ? PropertyChangeMask : StructureNotifyMask);
    const long waits = record->sent().waits, reads = record->sent().reads;
    Rq::prefetchProperties(x, w, {XA_WM_NAME, name, XA_WM_CLASS});
    EXPECT_EQ(record->sent().waits - waits, followed ? 1 : 0);
    const auto title = Rq::readProperty(x, w, XA_WM_NAME);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->bytes, "first");
    const auto missing = Rq::readProperty(x, w, name);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->type, 0u);
    EXPECT_EQ(record->sent().reads - reads, followed ? 3 : 2) << "the prefetch answers the reads after it";
    XStoreName(client.get(), w, "second");
    noteEvents();
    EXPECT_EQ(Rq::readProperty(x, w, XA_WM_NAME)->bytes, "second") << "the client's change is seen";
    XStoreName(client.get(), w, "third");
    queueEvents();
    EXPECT_EQ(Rq::readProperty(x, w, XA_WM_NAME)->bytes, "third") << "its notification still waits in the queue";
    noteEvents();
  }
  EXPECT_EQ(Rq::readProperty(x, 0x7ffffff0, XA_WM_NAME), std::nullopt) << "no such window";
}


}  // namespace

// A context of the test's own on a real server, with the record of what
// the server has, and the events of a client's windows.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>

#include "Kestil/Hooks/EwmhDesktops.hpp"
#include "Kestil/Main.hpp"
#include "Kestil/ManageHook.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"
#include "support/FullLayout.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"
#include "support/Context.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib-xcb.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

namespace Kestil::Core::RecordTest {

using Kestil::Test::Xvfb;
using Kestil::Test::XvfbOptions;
using Kestil::Test::XConnection;
using Kestil::Test::Full;
namespace Ops = Kestil::Operations;
namespace Rq = Kestil::Requests;
namespace SS = Kestil::StackSet;

// Where a client's notifications are when the record is asked: handled by
// the event loop, read into the queue behind the event being handled (the
// first of them handled), or sent by the server and not read yet (with an
// older one already in the queue, or not).
enum class Queue { handled, queued, firstHandled, unread, unreadBehindQueued };

class Record : public ::testing::Test {
 protected:
  Record() : xvfb(XvfbOptions{1024, 768, {}}), conn(xvfb.display()) {
    Kestil::Test::wireContext(conf, conn, config);
    conf.record = record;
  }

  // A window of the client's, watched by the client for what reaches it.
  Window window() {
    const Window w = XCreateSimpleWindow(client.get(), client.root(), 5, 5, 50, 50, 0, 0, 0);
    XSelectInput(client.get(), w, StructureNotifyMask | PropertyChangeMask);
    XSync(client.get(), False);
    return w;
  }

  // A window of ours, made as the border windows are.
  Window ourWindow(const Rectangle& r) {
    return Rq::createWindow(x, Rq::DecorationAttributes{.geometry = r,
                                                        .borderWidth = 0,
                                                        .background = std::nullopt,
                                                        .border = std::nullopt,
                                                        .eventMask = 0,
                                                        .overrideRedirect = true,
                                                        .inputOnly = true,
                                                        .cursor = std::nullopt});
  }

  void refresh(const WindowSetTransform& f = [](WindowStackSet s) { return s; }) { Ops::windows(x, f); }
  void manage(Window w) {
    refresh([w](WindowStackSet s) { return SS::insertUp(w, std::move(s)); });
  }

  // What the manager's event loop would do first with every queued event.
  void noteEvents() {
    XSync(conn.get(), False);
    XSync(client.get(), False);
    XSync(conn.get(), False);
    while (XPending(conn.get())) {
      XEvent e;
      XNextEvent(conn.get(), &e);
      Rq::noteEvent(x, e);
    }
  }

  // The client's requests done, their notifications queued on our connection
  // behind the event being handled, not handled yet.
  void queueEvents() {
    XSync(client.get(), False);
    XSync(conn.get(), False);
  }

  // The client's requests done, their notifications sent to our connection
  // but not read from it: only the server has them.
  void leaveUnread() {
    // The server writes what it has for every client in one pass, and the
    // client's reply may come before ours is written: the second round
    // trip ends only after that pass.
    XSync(client.get(), False);
    XSync(client.get(), False);
    // Xlib may have read them on its own as it sent ours: then they are
    // queued, and the record must answer the same.
    if (XEventsQueued(conn.get(), QueuedAlready) > 0) return;
    pollfd p{ConnectionNumber(conn.get()), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "nothing came";
  }

  // The client's notifications where q says (the first of them handled
  // being for the caller to do).
  void leave(Queue q) {
    if (q == Queue::unread || q == Queue::unreadBehindQueued) leaveUnread();
    else if (q == Queue::handled) noteEvents();
    else queueEvents();
  }

  // A window of the client's, managed alone on the screen, all of it noted.
  Window managedAlone() {
    const Window w = window();
    manage(w);
    EXPECT_TRUE(conn.waitGeometry(w, 0, 0, 1022, 766, 1));
    noteEvents();
    return w;
  }

  // The structure and property events that reached the client since last asked.
  std::vector<XEvent> clientEventsWhole() {
    XSync(conn.get(), False);
    XSync(client.get(), False);
    std::vector<XEvent> events;
    while (XPending(client.get())) {
      XEvent e;
      XNextEvent(client.get(), &e);
      events.push_back(e);
    }
    return events;
  }
  std::vector<int> clientEvents() {
    std::vector<int> types;
    for (const XEvent& e : clientEventsWhole()) types.push_back(e.type);
    return types;
  }

  Xvfb xvfb;
  XConnection conn;
  XConnection client{xvfb.display()};
  std::shared_ptr<XConfig<Layout>> config =
      std::make_shared<XConfig<Layout>>(Kestil::Test::followingConfig(Layout::box(Full()), {"1", "2"}, 1));
  std::shared_ptr<Rq::Record> record = std::make_shared<Rq::Record>();
  XConf conf;
  XState state{SS::new_<WindowStackSet>(config->layoutDefinition, {"1", "2"}, {ScreenDetail{{0, 0, 1024, 768}}}),
               {}, {}, std::nullopt, {}, 0};
  X x{conf, state};
};

}  // namespace Kestil::Core::RecordTest

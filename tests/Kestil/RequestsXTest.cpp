// The record of what the server has, in a context of the test's own on a
// real server: a refresh with nothing changed sends nothing again, and what
// a client does behind our back is put right by the next refresh; the
// stacking ends as the restack lists say, moving only what is out of place.
#include <gtest/gtest.h>

#include <algorithm>

#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Requests.hpp"
#include "support/FullLayout.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

using namespace Kestil::Test;
using namespace Kestil::Core;
namespace Ops = Kestil::Operations;
namespace Rq = Kestil::Requests;
namespace SS = Kestil::StackSet;

class Record : public ::testing::Test {
 protected:
  Record() : xvfb(XvfbOptions{1024, 768, {}}), conn(xvfb.display()) {
    conf.displayHandle = conn.get();
    conf.activeConfig = config;
    conf.rootWindow = conn.root();
    conf.record = record;
  }

  // A window of the client's, watched by the client for what reaches it.
  Window window() {
    const Window w = XCreateSimpleWindow(client.get(), client.root(), 5, 5, 50, 50, 0, 0, 0);
    XSelectInput(client.get(), w, StructureNotifyMask | PropertyChangeMask);
    XSync(client.get(), False);
    return w;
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

  // The structure and property events that reached the client since last asked.
  std::vector<int> clientEvents() {
    XSync(conn.get(), False);
    XSync(client.get(), False);
    std::vector<int> types;
    while (XPending(client.get())) {
      XEvent e;
      XNextEvent(client.get(), &e);
      types.push_back(e.type);
    }
    return types;
  }

  Xvfb xvfb;
  XConnection conn;
  XConnection client{xvfb.display()};
  std::shared_ptr<XConfig<Layout>> config = std::make_shared<XConfig<Layout>>(
      XConfig<Layout>{"gray", "red", "", Layout::box(Full()), {}, {}, {"1", "2"}, {}, {}, {}, {}, true, true, {}, {},
                      0, 1, StructureNotifyMask | PropertyChangeMask, 0});
  std::shared_ptr<Rq::Record> record = std::make_shared<Rq::Record>();
  XConf conf;
  XState state{SS::new_<WindowStackSet>(config->layoutDefinition, {"1", "2"}, {ScreenDetail{{0, 0, 1024, 768}}}),
               {}, {}, std::nullopt, {}, 0};
  X x{conf, state};
};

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window w = window();
    manage(w);
    ASSERT_TRUE(conn.waitGeometry(w, 0, 0, 1022, 766, 1));
    noteEvents();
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

// Equal columns in stack order: every window is placed, so its stacking shows.
class Columns : public DeclaredLayout<Columns> {
 public:
  static constexpr TypeId layoutId{"Kestil.Test", "RecordColumns"};
  WindowRects pureLayout(const Rectangle& r, const SS::Stack<Window>& s) const override {
    const std::vector<Window> ws = SS::integrate(s);
    const Dimension width = r.rect_width / Dimension(ws.size());
    WindowRects out;
    for (std::size_t i = 0; i < ws.size(); ++i)
      out.emplace_back(ws[i], Rectangle{r.rect_x + Position(i * width), r.rect_y, width, r.rect_height});
    return out;
  }
};

// The manager's own event handling on the root, as the event loop runs it.
class Stacking : public Record {
 protected:
  Stacking() {
    config->layoutDefinition = Layout::box(Columns());
    state.stackSet = SS::new_<WindowStackSet>(config->layoutDefinition, {"1", "2"}, {ScreenDetail{{0, 0, 1024, 768}}});
    XSelectInput(conn.get(), conn.root(), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(conn.get(), False);
  }

  // Until neither side has anything left to say.
  void run() {
    for (;;) {
      XSync(client.get(), False);
      XSync(conn.get(), False);
      if (!XPending(conn.get())) return;
      while (XPending(conn.get())) {
        XEvent e;
        XNextEvent(conn.get(), &e);
        state = Kestil::Main::processEvent(e, conf, state);
      }
    }
  }

  Window mapped() {
    const Window w = window();
    XMapWindow(client.get(), w);
    run();
    return w;
  }

  // ws as the server stacks them, top first; empty unless they lie in one
  // run among all the root's children, as one restack list leaves them.
  std::vector<Window> stackedRun(const std::vector<Window>& ws) {
    std::vector<Window> all = conn.rootChildren();
    std::reverse(all.begin(), all.end());
    std::vector<Window> run;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (std::find(ws.begin(), ws.end(), all[i]) != ws.end()) {
        run.push_back(all[i]);
        at.push_back(i);
      }
    if (!at.empty() && at.back() - at.front() + 1 != at.size()) return {};
    return run;
  }
};

TEST_F(Stacking, EndsAsTheRestackListWhoeverMovedAWindow) {
  struct Case {
    const char* what;
    std::function<void(Display* client, Display* manager, Window floating, Window tiled)> act;
    bool nextRefresh = false;  // unseen by the event handling: the next refresh puts it right
  };
  const Case cases[] = {
      {"nothing more", [](Display*, Display*, Window, Window) {}},
      {"the floating window's client raises it", [](Display* d, Display*, Window f, Window) { XRaiseWindow(d, f); }},
      {"the floating window's client lowers it", [](Display* d, Display*, Window f, Window) { XLowerWindow(d, f); }},
      {"a tiled window's client raises it (refused)",
       [](Display* d, Display*, Window, Window a) { XRaiseWindow(d, a); }},
      {"a client lowers itself past the redirection",
       [](Display* d, Display*, Window, Window a) {
         XSetWindowAttributes attrs{};
         attrs.override_redirect = True;
         XChangeWindowAttributes(d, a, CWOverrideRedirect, &attrs);
         XLowerWindow(d, a);
       },
       true},
      {"the manager lowers one beside the record", [](Display*, Display* m, Window f, Window) { XLowerWindow(m, f); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window other = window();  // not ours: the run must not reach it
    XMapRaised(client.get(), other);
    const Window f = mapped();
    Ops::float_(x, f);
    const Window a = mapped(), b = mapped();
    ASSERT_EQ(stackedRun({f, a, b}), (std::vector<Window>{f, b, a})) << "floating first, then the layout's order";
    c.act(client.get(), conn.get(), f, a);
    run();
    if (c.nextRefresh) {
      refresh();
      run();
    }
    EXPECT_EQ(stackedRun({f, a, b}), (std::vector<Window>{f, b, a}));
    for (Window w : {f, a, b, other}) XDestroyWindow(client.get(), w);
    run();
  }
}

// A change the server made before our moves, heard of only after them: our
// knowledge must end as the server's order, neither behind nor ahead of it.
TEST_F(Stacking, AChangeHeardOfAfterOurMovesIsPutUnderThem) {
  const Window other = window();  // not ours, never mapped
  const Window f = mapped();
  Ops::float_(x, f);
  const Window a = mapped(), b = mapped();
  ASSERT_EQ(stackedRun({f, a, b}), (std::vector<Window>{f, b, a}));
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  XChangeWindowAttributes(client.get(), a, CWOverrideRedirect, &attrs);
  XLowerWindow(client.get(), a);  // below the other window: out of the run
  XSync(client.get(), False);
  refresh([&](WindowStackSet s) {  // a above b now, unaware of the lowering
    s.current.workspace.stack = SS::Stack<Window>{b, {a}, {f}};
    return s;
  });
  run();
  const long before = record->sent().restack;
  refresh();
  run();
  EXPECT_EQ(stackedRun({f, a, b, other}), (std::vector<Window>{f, a, b, other})) << "a back above the other";
  EXPECT_EQ(record->sent().restack, before) << "nothing was left out of place, and nothing is moved again";
}

TEST_F(Stacking, ANewWindowMovesNoOtherInTheStack) {
  std::vector<Window> ws;
  for (std::size_t n : {2, 10, 30}) {
    SCOPED_TRACE(n);
    while (ws.size() < n) ws.push_back(mapped());
    for (bool focusBelow : {false, true}) {
      // A new window goes above the focused one: on top, or amid the others.
      if (focusBelow) refresh([w = ws.front()](WindowStackSet s) { return SS::focusWindow(w, std::move(s)); });
      run();
      const long before = record->sent().restack;
      ws.push_back(mapped());
      EXPECT_LE(record->sent().restack - before, 1);
      const std::vector<Window> order = SS::integrate(*state.stackSet->current.workspace.stack);
      EXPECT_EQ(stackedRun(ws), order);
    }
  }
}

}  // namespace

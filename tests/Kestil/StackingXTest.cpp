// The root's stacking as the record follows it: it ends as the restack
// lists say, moving only what is out of place.
#include "Kestil/RecordFixture.hpp"

namespace {

using namespace Kestil::Test;
using namespace Kestil::Core;
using namespace Kestil::Core::RecordTest;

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

// Border windows are made, restacked and destroyed in one refresh, before
// their notifications come: the stacking must stay followed, not be read
// from the server again at the next restack.
TEST_F(Stacking, OurOwnWindowsMadeAndDestroyedKeepTheStackingFollowed) {
  const Window a = mapped(), b = mapped();
  const long reads = record->sent().reads;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const Window d = ourWindow({0, 0, 10, 10});
    Rq::map(x, d);
    Rq::restack(x, 99, {d, b, a});  // a new window first: the others go below it
    run();
    EXPECT_EQ(stackedRun({a, b, d}), (std::vector<Window>{d, b, a}));
    Rq::destroyWindow(x, d);
    Rq::restack(x, 99, {a, b});
    run();
    EXPECT_EQ(stackedRun({a, b}), (std::vector<Window>{a, b}));
  }
  EXPECT_EQ(record->sent().reads, reads) << "the root's children are never read again";
}

// A window we lower is at the bottom for the record at once: a restack
// before its notification comes must not take the window above it for
// still in place, whether the record follows the root's children or goes
// by its last restack lists.
TEST_F(Stacking, AWindowWeLowerIsKnownAtTheBottomAtOnce) {
  for (bool followed : {true, false}) {
    SCOPED_TRACE(followed);
    conf.record = Rq::selectRootInput(conn.get(), conn.root(),
                                      SubstructureRedirectMask | (followed ? SubstructureNotifyMask : NoEventMask));
    const Window a = mapped(), b = mapped();
    ASSERT_EQ(stackedRun({a, b}), (std::vector<Window>{b, a}));
    Rq::lower(x, b);
    refresh();
    run();
    EXPECT_EQ(stackedRun({a, b}), (std::vector<Window>{b, a}));
    for (Window w : {a, b}) XDestroyWindow(client.get(), w);
    run();
  }
}

// The record made with the root's selection knows from it whether the
// root's children reach us: the first restack reads only their order, and
// only when it can be followed.
TEST_F(Stacking, TheRecordStartsFromTheRootsSelection) {
  const Window a = window(), b = window();
  for (bool followed : {true, false}) {
    SCOPED_TRACE(followed);
    const auto started = Rq::selectRootInput(
        conn.get(), conn.root(), SubstructureRedirectMask | (followed ? SubstructureNotifyMask : NoEventMask));
    XSync(conn.get(), False);
    conf.record = started;
    EXPECT_EQ(started->sent().selectInput, 1);
    Rq::restack(x, 99, {a, b});
    EXPECT_EQ(started->sent().reads, followed ? 1 : 0);
    Rq::restack(x, 99, {b, a});
    EXPECT_EQ(stackedRun({a, b}), (std::vector<Window>{b, a}));
  }
}

// Moves the server answers with an error are never confirmed by an event: a
// window its client destroyed while we still restacked it. They must not
// pile up (each change heard plays every pending move again): the order is
// read anew, and ends as the server's.
TEST_F(Stacking, MovesNoEventConfirmsDoNotPileUp) {
  const auto handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window a = mapped(), b = mapped();
  const Window gone = mapped();
  XDestroyWindow(client.get(), gone);
  XSync(client.get(), False);
  const long reads = record->sent().reads;
  for (int i = 0; i < 3000; ++i) Rq::restack(x, 99, i % 2 ? std::vector<Window>{gone, b} : std::vector<Window>{b, gone});
  run();
  Rq::restack(x, 99, {a, b});
  run();
  EXPECT_EQ(stackedRun({a, b}), (std::vector<Window>{a, b}));
  // Read again once per pile-up, not per restack.
  EXPECT_GT(record->sent().reads, reads) << "the pile-up was dropped";
  EXPECT_LE(record->sent().reads, reads + 5);
  XSetErrorHandler(handler);
}

}  // namespace

// The stock configuration's hooks driven in a context of the test's own on a
// real server, counting the record's waits: a new window and a switch of
// workspace cost the same few waits however many windows there are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/Bus.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

// The stock program's own source; its entry is not ours to run.
#define main stockMain
#include "../../config/Main.cpp"
#include "Kestil/Requests.hpp"
#include "support/Context.hpp"
#undef main

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace Kestil::Test;
using namespace Kestil::Core;
namespace Ops = Kestil::Operations;
namespace Rq = Kestil::Requests;
namespace SS = Kestil::StackSet;

class StockWaits : public ::testing::Test {
 protected:
  StockWaits() : xvfb(XvfbOptions{1280, 800, {}}), conn(xvfb.display()) {
    wireContext(conf, conn, config);
    conf.record = record;
    XSelectInput(conn.get(), conn.root(), long(config->rootEventMask & ~EventMask(SubstructureRedirectMask)));
    // What a running manager has read once and for all: the atom start-up
    // makes, the docks' struts (the first refresh), the normal border colour.
    XInternAtom(conn.get(), "_NET_DESKTOP_VIEWPORT", False);
    Ops::windows(x, [](WindowStackSet s) { return s; });
    Rq::namedColour(x, conn.root(), config->normalBorderColor);
    noteEvents();
  }

  static Kestil::DBus::Connection connectTo(const Bus& bus) {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    return Kestil::DBus::connect();
  }

  // A client window with the names and class the rules and the status line read.
  Window window(int i) {
    const Window w = XCreateSimpleWindow(client.get(), client.root(), 5, 5, 50, 50, 0, 0, 0);
    XClassHint hint{const_cast<char*>("term"), const_cast<char*>("Term")};
    XSetClassHint(client.get(), w, &hint);
    const std::string title = "window " + std::to_string(i);
    XStoreName(client.get(), w, title.c_str());
    XChangeProperty(client.get(), w, XInternAtom(client.get(), "_NET_WM_NAME", False),
                    XInternAtom(client.get(), "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XSync(client.get(), False);
    return w;
  }

  // What the manager's event loop does first with every queued event.
  void noteEvents() {
    XSync(conn.get(), False);
    while (XPending(conn.get())) {
      XEvent e;
      XNextEvent(conn.get(), &e);
      Rq::noteEvent(x, e);
    }
  }

  // The waits of one step, once the events before it are in the record.
  long waitsOf(const std::function<void()>& step) {
    noteEvents();
    const long before = record->sent().waits;
    step();
    return record->sent().waits - before;
  }

  Action<void> key(KeySym k) { return config->keyBindings(*config).at({Mod4Mask, k}); }

  Xvfb xvfb;
  XConnection conn;
  XConnection client{xvfb.display()};
  Bus bus;
  Kestil::DBus::Connection busConnection = connectTo(bus);
  std::shared_ptr<XConfig<Layout>> config =
      std::make_shared<XConfig<Layout>>(boxLayout(Main::buildConfig(busConnection)));
  std::shared_ptr<Rq::Record> record = std::make_shared<Rq::Record>();
  XConf conf;
  XState state{SS::new_<WindowStackSet>(config->layoutDefinition, config->workspaces, {ScreenDetail{{0, 0, 1280, 800}}}),
               {}, {}, std::nullopt, {}, 0};
  X x{conf, state};
};

TEST_F(StockWaits, ANewWindowAndAKeySwitchWaitTheSameFewTimesAtAnyCount) {
  int made = 0;
  for (const int n : {0, 1, 30}) {
    SCOPED_TRACE(std::to_string(n) + " windows before");
    while (made < n) {
      const Window w = window(made++);
      Ops::manage(x, w);
    }
    const Window w = window(made++);
    EXPECT_LE(waitsOf([&] { Ops::manage(x, w); }), 3) << "manage and its refresh";
    ASSERT_EQ(state.stackSet->current.workspace.stack->focus, w);
    EXPECT_LE(waitsOf([&] { key(XK_2)(x); }), 1) << "to an empty workspace";
    EXPECT_LE(waitsOf([&] { key(XK_1)(x); }), 1) << "and back";
    EXPECT_EQ(state.stackSet->current.workspace.tag, "1");
  }
}

// The stock layout places windows of its own between the tiles: a refresh
// that changes nothing sends nothing to them or to the clients' windows.
TEST_F(StockWaits, ARefreshWithNothingChangedSendsNothing) {
  for (int i = 0; i < 4; ++i) Ops::manage(x, window(i));
  noteEvents();
  const Rq::Counts before = record->sent();
  Ops::windows(x, [](WindowStackSet s) { return s; });
  const Rq::Counts after = record->sent();
  // Each focus change sets two borders and each refresh clears the work
  // area, whatever the windows: those are left out.
  const std::pair<const char*, long Rq::Counts::*> perWindow[] = {
      {"WM_STATE", &Rq::Counts::wmState}, {"configure", &Rq::Counts::configure}, {"map", &Rq::Counts::map},
      {"unmap", &Rq::Counts::unmap},      {"restack", &Rq::Counts::restack},     {"create", &Rq::Counts::create},
      {"property", &Rq::Counts::property}, {"read", &Rq::Counts::reads},          {"wait", &Rq::Counts::waits}};
  for (const auto& [what, kind] : perWindow) EXPECT_EQ(after.*kind, before.*kind) << what;
}

// A name the client changes is read again: the record answers only until then.
TEST_F(StockWaits, ATitleChangedByTheClientIsReadAgain) {
  const Window w = window(0);
  Ops::manage(x, w);
  EXPECT_EQ(Kestil::Util::NamedWindows::getName(x, w).name, "window 0");
  const std::string title = "renamed";
  XChangeProperty(client.get(), w, XInternAtom(client.get(), "_NET_WM_NAME", False),
                  XInternAtom(client.get(), "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  XSync(client.get(), False);
  EXPECT_EQ(waitsOf([&] { EXPECT_EQ(Kestil::Util::NamedWindows::getName(x, w).name, "renamed"); }), 1);
  EXPECT_EQ(waitsOf([&] { EXPECT_EQ(Kestil::Util::NamedWindows::getName(x, w).name, "renamed"); }), 0);
}

// Changes queued together carry one serial, whatever came between them:
// the focused window's, after another window's, is still read, and the
// status line shows it.
TEST_F(StockWaits, ATitleChangeQueuedBehindAnothersReachesTheLine) {
  const Window behind = window(0), front = window(1);
  Ops::manage(x, behind);
  Ops::manage(x, front);
  ASSERT_EQ(state.stackSet->current.workspace.stack->focus, front);
  EXPECT_EQ(Kestil::Util::NamedWindows::getName(x, front).name, "window 1");
  // Only a WM_NAME change runs the status line's hook.
  for (const auto& [w, title] : {std::pair{behind, "behind again"}, {front, "front again"}}) {
    XChangeProperty(client.get(), w, XInternAtom(client.get(), "_NET_WM_NAME", False),
                    XInternAtom(client.get(), "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
    XStoreName(client.get(), w, title);
  }
  XSync(client.get(), False);
  XSync(conn.get(), False);
  while (XPending(conn.get())) {
    XEvent e;
    XNextEvent(conn.get(), &e);
    // Crossings and the like would move the focus: only the titles are handled.
    if (e.type == PropertyNotify) state = Kestil::Main::processEvent(e, conf, state);
    else Rq::noteEvent(x, e);
  }
  const auto line = client.stringProperty(client.root(), "_KESTIL_LOG");
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("front again"), std::string::npos) << *line;
}

}  // namespace

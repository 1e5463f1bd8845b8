// Test commands: a test sends a client message of type _KESTIL_TEST_CMD to
// the root window; the test manager answers through root properties.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Kestil/Core.hpp"
#include "support/Wait.hpp"

namespace Kestil::Test {

// The test manager's commands, data[0] of the message; the arguments follow.
enum Command : long {
  // Layout messages to the counting columns, and extension states.
  SendGrow = 1, SendIgnored = 2, Broadcast = 3, Mark = 6,
  // Report: the root properties a test reads, then _KESTIL_TEST_ACK = a.
  Report = 4, View = 5, Unmanage = 7, Focus = 8, Ack = 9,
  // A message no layout takes, to every workspace; whether the event hook
  // takes the PropertyNotify events (a not 0) from the engine.
  Nobody = 10, TakePropertyEvents = 11,
  // The split tree's messages; SetGeometry (a, b, c, d) = (x, y, width, height).
  Rotate = 20, Swap = 21, RotateLeft = 22, RotateRight = 23, BalanceShape = 24, BalanceRatios = 25,
  ShiftForward = 26, ShiftBackward = 27, Select = 28, MoveSelected = 29, FocusParent = 30, SetGeometry = 31,
  ExpandRight = 32
};

// A client message about window w, sent to the root the way a manager
// hears them; up to five longs of data.
inline void sendRootMessage(XConnection& conn, Window w, const char* type, const std::vector<long>& data,
                            long mask = SubstructureRedirectMask | SubstructureNotifyMask) {
  Display* d = conn.get();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  for (std::size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(d, conn.root(), False, mask, &e);
  XFlush(d);
}

// The test's side: data[0] is the command, up to four arguments follow.
inline void sendTestCommand(XConnection& conn, const std::vector<long>& data) {
  sendRootMessage(conn, conn.root(), "_KESTIL_TEST_CMD", data);
}

// What `kestil --restart` sends.
inline void sendRestartRequest(XConnection& conn) {
  sendRootMessage(conn, conn.root(), "KESTIL_RESTART", {}, StructureNotifyMask);
}

// The program's side.
inline void setRootText(Core::X& x, const char* name, const std::string& text) {
  Display* d = x.conf().displayHandle;
  XChangeProperty(d, x.conf().rootWindow, XInternAtom(d, name, False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

inline void setRootCardinals(Core::X& x, const char* name, std::span<const long> v) {
  Display* d = x.conf().displayHandle;
  XChangeProperty(d, x.conf().rootWindow, XInternAtom(d, name, False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(v.data()), int(v.size()));
}

inline void setRootCardinal(Core::X& x, const char* name, long v) { setRootCardinals(x, name, {&v, 1}); }

// A command to the program: data[0], and the four arguments after it.
struct TestCommand {
  long command;
  const long* args;
};

inline std::optional<TestCommand> testCommand(Core::X& x, const XEvent& e) {
  if (e.type != ClientMessage ||
      e.xclient.message_type != XInternAtom(x.conf().displayHandle, "_KESTIL_TEST_CMD", False))
    return std::nullopt;
  return TestCommand{e.xclient.data.l[0], e.xclient.data.l + 1};
}

// What the test waits on: every command before has been handled.
inline void acknowledge(Core::X& x, long seq) {
  setRootCardinal(x, "_KESTIL_TEST_ACK", seq);
  XFlush(x.conf().displayHandle);
}

}  // namespace Kestil::Test

// The window set: a pure value saying which workspaces exist, which screen
// shows which, where the focus is, and which windows float. Every operation
// returns a new value; nothing here talks to the X server.
#pragma once

#include <gmpxx.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kestil::StackSet {

template <class A>
struct Stack {
  A focus;
  std::vector<A> up;    // above the focus, nearest first
  std::vector<A> down;  // below the focus, nearest first
  bool operator==(const Stack&) const = default;
};

template <class I, class L, class A>
struct Workspace {
  I tag;
  L layout;
  std::optional<Stack<A>> stack;
  bool operator==(const Workspace&) const = default;
};

struct RationalRect {
  mpq_class x, y, width, height;
  bool operator==(const RationalRect&) const = default;
};

template <class I, class L, class A, class Sid, class Sd>
struct Screen {
  Workspace<I, L, A> workspace;
  Sid screen;
  Sd screenDetail;
  bool operator==(const Screen&) const = default;
};

template <class I, class L, class A, class Sid, class Sd>
struct StackSet {
  using Tag = I;
  using LayoutT = L;
  using Window = A;
  using ScreenT = Screen<I, L, A, Sid, Sd>;
  using WorkspaceT = Workspace<I, L, A>;

  ScreenT current;
  std::vector<ScreenT> visible;
  std::vector<WorkspaceT> hidden;
  std::map<A, RationalRect> floating;
  bool operator==(const StackSet&) const = default;
};

// Raised by abort: "kestil: StackSet: " and the message.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void abort(const std::string& message);

template <class I, class L, class A>
const I& tag(const Workspace<I, L, A>& w) { return w.tag; }
template <class I, class L, class A, class Sid, class Sd>
const Workspace<I, L, A>& workspace(const Screen<I, L, A, Sid, Sd>& s) { return s.workspace; }

// The operations (new_, workspaces, allWindows, findTag, integrate,
// differentiate, renameTag, ensureTags, view, greedyView, focusWindow,
// shiftWin, insertUp, delete_, filter, shiftMaster, focusUp_) follow.

}  // namespace Kestil::StackSet

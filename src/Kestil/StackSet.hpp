// The window set: a pure value saying which workspaces exist, which screen
// shows which, where the focus is, and which windows float. Every operation
// returns a new value; nothing here talks to the X server.
#pragma once

#include <algorithm>
#include <cstdint>
#include <gmpxx.h>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Kestil/TextForm.hpp"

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
  using ScreenIdT = Sid;
  using ScreenDetailT = Sd;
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

// Arguments that name a tag or a window take the set's own types without
// deducing from them, so view("2", s) works with std::string tags.
template <class T>
using Arg = std::type_identity_t<T>;

// ---- construction and queries --------------------------------------------

// new_<WindowStackSet>(layout, tags, details): screens numbered 0, 1, 2 ...
// in the order of details, every workspace with the same layout. Fails
// (abort) without tags, without screens, or with more screens than tags.
template <class S>
S new_(const typename S::LayoutT& layout, const std::vector<typename S::Tag>& tags,
       const std::vector<typename S::ScreenDetailT>& details) {
  using I = typename S::Tag;
  using L = typename S::LayoutT;
  using A = typename S::Window;
  using Sid = typename S::ScreenIdT;
  if (tags.empty() || details.empty() || tags.size() < details.size())
    abort("non-positive argument to StackSet.new");
  auto screenId = [](std::size_t k) {
    if constexpr (std::is_arithmetic_v<Sid>) return static_cast<Sid>(k);
    else return Sid{static_cast<std::int64_t>(k)};
  };
  auto ws = [&](const I& t) { return Workspace<I, L, A>{t, layout, std::nullopt}; };
  S s{{ws(tags[0]), screenId(0), details[0]}, {}, {}, {}};
  for (std::size_t k = 1; k < details.size(); ++k)
    s.visible.push_back({ws(tags[k]), screenId(k), details[k]});
  for (std::size_t k = details.size(); k < tags.size(); ++k) s.hidden.push_back(ws(tags[k]));
  return s;
}

// Calls f on every workspace in workspaces order until f returns true;
// tells whether it did.
template <class S, class F>
bool forEachWorkspace(S& s, F&& f) {
  if (f(s.current.workspace)) return true;
  for (auto& sc : s.visible)
    if (f(sc.workspace)) return true;
  for (auto& w : s.hidden)
    if (f(w)) return true;
  return false;
}

template <class I, class L, class A, class Sid, class Sd>
std::vector<Workspace<I, L, A>> workspaces(const StackSet<I, L, A, Sid, Sd>& s) {
  std::vector<Workspace<I, L, A>> r;
  r.reserve(1 + s.visible.size() + s.hidden.size());
  forEachWorkspace(s, [&](const auto& w) { r.push_back(w); return false; });
  return r;
}

template <class A>
std::vector<A> integrate(const Stack<A>& st) {
  std::vector<A> r;
  r.reserve(st.up.size() + 1 + st.down.size());
  r.insert(r.end(), st.up.rbegin(), st.up.rend());
  r.push_back(st.focus);
  r.insert(r.end(), st.down.begin(), st.down.end());
  return r;
}

template <class A>
std::optional<Stack<A>> differentiate(const std::vector<A>& xs) {
  if (xs.empty()) return std::nullopt;
  return Stack<A>{xs.front(), {}, std::vector<A>(xs.begin() + 1, xs.end())};
}

namespace detail {
template <class A>
bool holds(const Stack<A>& st, const A& w) {
  return st.focus == w || std::find(st.up.begin(), st.up.end(), w) != st.up.end() ||
         std::find(st.down.begin(), st.down.end(), w) != st.down.end();
}
}  // namespace detail

// Every window once, first occurrence kept, in workspaces order.
template <class I, class L, class A, class Sid, class Sd>
std::vector<A> allWindows(const StackSet<I, L, A, Sid, Sd>& s) {
  std::vector<A> r;
  forEachWorkspace(s, [&](const auto& w) {
    if (w.stack) {
      auto ws = integrate(*w.stack);
      r.insert(r.end(), ws.begin(), ws.end());
    }
    return false;
  });
  if constexpr (requires(const A& a) { a < a; }) {
    std::set<A> seen;
    std::erase_if(r, [&](const A& a) { return !seen.insert(a).second; });
  } else {
    std::vector<A> kept;
    for (auto& a : r)
      if (std::find(kept.begin(), kept.end(), a) == kept.end()) kept.push_back(a);
    r = std::move(kept);
  }
  return r;
}

template <class I, class L, class A, class Sid, class Sd>
std::optional<I> findTag(const Arg<A>& w, const StackSet<I, L, A, Sid, Sd>& s) {
  std::optional<I> r;
  forEachWorkspace(s, [&](const auto& ws) {
    if (ws.stack && detail::holds(*ws.stack, w)) r = ws.tag;
    return r.has_value();
  });
  return r;
}

namespace detail {
template <class I, class L, class A, class Sid, class Sd>
bool tagMember(const Arg<I>& t, const StackSet<I, L, A, Sid, Sd>& s) {
  return forEachWorkspace(s, [&](const auto& w) { return w.tag == t; });
}
}  // namespace detail

// ---- tags -----------------------------------------------------------------

template <class I, class L, class A, class Sid, class Sd>
StackSet<I, L, A, Sid, Sd> renameTag(const Arg<I>& from, const Arg<I>& to,
                                     StackSet<I, L, A, Sid, Sd> s) {
  forEachWorkspace(s, [&](auto& w) {
    if (w.tag == from) w.tag = to;
    return false;
  });
  return s;
}

// Makes a workspace for every wanted tag, first by renaming the set's
// workspaces that no wanted tag names, then by adding empty hidden ones.
template <class I, class L, class A, class Sid, class Sd>
StackSet<I, L, A, Sid, Sd> ensureTags(const Arg<L>& layout, const std::vector<I>& wanted,
                                      StackSet<I, L, A, Sid, Sd> s) {
  std::vector<I> surplus;
  forEachWorkspace(s, [&](const auto& w) { surplus.push_back(w.tag); return false; });
  for (auto& t : wanted)
    if (auto it = std::find(surplus.begin(), surplus.end(), t); it != surplus.end()) surplus.erase(it);
  std::size_t next = 0;
  for (auto& t : wanted) {
    if (detail::tagMember(t, s)) continue;
    if (next < surplus.size()) s = renameTag(surplus[next++], t, std::move(s));
    else s.hidden.insert(s.hidden.begin(), Workspace<I, L, A>{t, layout, std::nullopt});
  }
  return s;
}

// ---- stacks ---------------------------------------------------------------

template <class A>
Stack<A> focusUp_(Stack<A> st) {
  if (!st.up.empty()) {
    st.down.insert(st.down.begin(), std::move(st.focus));
    st.focus = std::move(st.up.front());
    st.up.erase(st.up.begin());
    return st;
  }
  if (st.down.empty()) return st;
  // Wrap around: the last window takes the focus, all others are above it.
  std::vector<A> up(st.down.rbegin() + 1, st.down.rend());
  up.push_back(std::move(st.focus));
  return Stack<A>{std::move(st.down.back()), std::move(up), {}};
}

// The windows satisfying p; the focus stays, else goes to the nearest kept
// window below, else to the nearest above.
template <class P, class A>
std::optional<Stack<A>> filter(P&& p, const Stack<A>& st) {
  std::vector<A> below, up;
  if (p(st.focus)) below.push_back(st.focus);
  for (auto& a : st.down)
    if (p(a)) below.push_back(a);
  for (auto& a : st.up)
    if (p(a)) up.push_back(a);
  if (!below.empty()) {
    A f = std::move(below.front());
    below.erase(below.begin());
    return Stack<A>{std::move(f), std::move(up), std::move(below)};
  }
  if (up.empty()) return std::nullopt;
  A f = std::move(up.front());
  up.erase(up.begin());
  return Stack<A>{std::move(f), std::move(up), {}};
}

// ---- the set --------------------------------------------------------------

template <class I, class L, class A, class Sid, class Sd>
StackSet<I, L, A, Sid, Sd> view(const Arg<I>& i, StackSet<I, L, A, Sid, Sd> s) {
  if (i == s.current.workspace.tag) return s;
  auto& vis = s.visible;
  if (auto x = std::find_if(vis.begin(), vis.end(), [&](auto& sc) { return sc.workspace.tag == i; });
      x != vis.end()) {
    // The first screen with x's id leaves the list: x itself, unless ids repeat.
    auto gone = std::find_if(vis.begin(), vis.end(), [&](auto& sc) { return sc.screen == x->screen; });
    auto next = gone == x ? std::move(*x) : *x;
    vis.erase(gone);
    vis.insert(vis.begin(), std::move(s.current));
    s.current = std::move(next);
    return s;
  }
  auto& hid = s.hidden;
  if (auto w = std::find_if(hid.begin(), hid.end(), [&](auto& ws) { return ws.tag == i; });
      w != hid.end()) {
    auto next = std::move(*w);
    hid.erase(w);
    hid.insert(hid.begin(), std::move(s.current.workspace));
    s.current.workspace = std::move(next);
  }
  return s;
}

template <class I, class L, class A, class Sid, class Sd>
StackSet<I, L, A, Sid, Sd> greedyView(const Arg<I>& i, StackSet<I, L, A, Sid, Sd> s) {
  if (std::any_of(s.hidden.begin(), s.hidden.end(), [&](auto& w) { return w.tag == i; }))
    return view(i, std::move(s));
  auto& vis = s.visible;
  auto x = std::find_if(vis.begin(), vis.end(), [&](auto& sc) { return sc.workspace.tag == i; });
  if (x == vis.end()) return s;
  auto shown = std::move(*x);
  vis.erase(x);
  std::swap(shown.workspace, s.current.workspace);
  // Other screens showing tag i exist only with repeated tags; they go.
  std::erase_if(vis, [&](auto& sc) { return sc.workspace.tag == i; });
  vis.insert(vis.begin(), std::move(shown));
  return s;
}

// Focus w, showing its workspace. With repeated tags the shown workspace may
// not hold w; the set is then returned unchanged rather than searched forever.
template <class I, class L, class A, class Sid, class Sd>
StackSet<I, L, A, Sid, Sd> focusWindow(const Arg<A>& w, StackSet<I, L, A, Sid, Sd> s) {
  if (auto& st = s.current.workspace.stack; st && st->focus == w) return s;
  auto n = findTag(w, s);
  if (!n) return s;
  // The workspace view(n) shows: the first named n, the current one first.
  const Workspace<I, L, A>* shown = nullptr;
  if (!forEachWorkspace(s, [&](const auto& ws) { return (shown = &ws)->tag == *n; }) || !shown->stack ||
      !detail::holds(*shown->stack, w))
    return s;
  auto s1 = view(*n, std::move(s));
  auto& st = s1.current.workspace.stack;
  // The result of repeated focus-up steps, built directly: the first w met
  // going up from the focus, wrapping from the top to the bottom.
  if (st->focus == w) return s1;
  auto& up = st->up;
  auto& down = st->down;
  if (auto k = std::find(up.begin(), up.end(), w); k != up.end()) {
    std::vector<A> nd(std::make_reverse_iterator(k), up.rend());
    nd.push_back(std::move(st->focus));
    nd.insert(nd.end(), down.begin(), down.end());
    st = Stack<A>{*k, std::vector<A>(k + 1, up.end()), std::move(nd)};
    return s1;
  }
  if (auto k = std::find(down.rbegin(), down.rend(), w); k != down.rend()) {
    auto at = k.base() - 1;  // the window itself
    std::vector<A> nu(std::make_reverse_iterator(at), down.rend());
    nu.push_back(std::move(st->focus));
    nu.insert(nu.end(), up.begin(), up.end());
    st = Stack<A>{*at, std::move(nu), std::vector<A>(at + 1, down.end())};
  }
  return s1;
}

template <class I, class L, class A, class Sid, class Sd>
StackSet<I, L, A, Sid, Sd> insertUp(const Arg<A>& w, StackSet<I, L, A, Sid, Sd> s) {
  if (findTag(w, s)) return s;
  auto& st = s.current.workspace.stack;
  if (!st) {
    st = Stack<A>{w, {}, {}};
  } else {
    st->down.insert(st->down.begin(), std::move(st->focus));
    st->focus = w;
  }
  return s;
}

template <class I, class L, class A, class Sid, class Sd>
StackSet<I, L, A, Sid, Sd> delete_(const Arg<A>& w, StackSet<I, L, A, Sid, Sd> s) {
  forEachWorkspace(s, [&](auto& ws) {
    if (ws.stack && detail::holds(*ws.stack, w)) ws.stack = filter([&](const A& a) { return !(a == w); }, *ws.stack);
    return false;
  });
  return s;
}

template <class I, class L, class A, class Sid, class Sd>
StackSet<I, L, A, Sid, Sd> shiftWin(const Arg<I>& n, const Arg<A>& w, StackSet<I, L, A, Sid, Sd> s) {
  auto from = findTag(w, s);
  if (!from || !detail::tagMember(n, s) || n == *from) return s;
  I t = s.current.workspace.tag;
  auto s3 = view(t, delete_(w, view(*from, std::move(s))));
  I t3 = s3.current.workspace.tag;
  return view(t3, insertUp(w, view(n, std::move(s3))));
}

template <class I, class L, class A, class Sid, class Sd>
StackSet<I, L, A, Sid, Sd> shiftMaster(StackSet<I, L, A, Sid, Sd> s) {
  auto& st = s.current.workspace.stack;
  if (!st || st->up.empty()) return s;
  std::vector<A> down(st->up.rbegin(), st->up.rend());
  down.insert(down.end(), st->down.begin(), st->down.end());
  st->up.clear();
  st->down = std::move(down);
  return s;
}

// ---- text form ----------------------------------------------------------------
// Declared once from the forms of the five element types; the state file
// passes its own (quoted texts, decimal window ids, S n, SD {...}).

// The forms of the elements: tag, layout, window, screen id, screen detail.
template <class FI, class FL, class FA, class FSid, class FSd>
struct Elements {
  using WorkspaceT = Workspace<typename FI::Value, typename FL::Value, typename FA::Value>;
  using ScreenT = Screen<typename FI::Value, typename FL::Value, typename FA::Value, typename FSid::Value,
                         typename FSd::Value>;
  using StackSetT = StackSet<typename FI::Value, typename FL::Value, typename FA::Value, typename FSid::Value,
                             typename FSd::Value>;
  FI tag;
  FL layout;
  FA window;
  FSid screen;
  FSd screenDetail;
};
template <class FI, class FL, class FA, class FSid, class FSd>
Elements(FI, FL, FA, FSid, FSd) -> Elements<FI, FL, FA, FSid, FSd>;

// RationalRect (1 % 4) (1 % 4) (1 % 2) (1 % 2)
inline constexpr auto rationalRectForm = TextForm::applyForm<RationalRect>(
    "RationalRect", TextForm::argument(&RationalRect::x, TextForm::rationalForm),
    TextForm::argument(&RationalRect::y, TextForm::rationalForm),
    TextForm::argument(&RationalRect::width, TextForm::rationalForm),
    TextForm::argument(&RationalRect::height, TextForm::rationalForm));

template <class FA>
constexpr auto stackForm(FA window) {
  using S = Stack<typename FA::Value>;
  return TextForm::recordForm<S>("Stack", TextForm::member("focus", &S::focus, window),
                                 TextForm::member("up", &S::up, TextForm::listForm(window)),
                                 TextForm::member("down", &S::down, TextForm::listForm(window)));
}

template <class E>
constexpr auto workspaceForm(const E& el) {
  using W = typename E::WorkspaceT;
  return TextForm::recordForm<W>("Workspace", TextForm::member("tag", &W::tag, el.tag),
                                 TextForm::member("layout", &W::layout, el.layout),
                                 TextForm::member("stack", &W::stack, TextForm::maybeForm(stackForm(el.window))));
}

template <class E>
constexpr auto screenForm(const E& el) {
  using S = typename E::ScreenT;
  return TextForm::recordForm<S>("Screen", TextForm::member("workspace", &S::workspace, workspaceForm(el)),
                                 TextForm::member("screen", &S::screen, el.screen),
                                 TextForm::member("screenDetail", &S::screenDetail, el.screenDetail));
}

template <class E>
constexpr auto stackSetForm(const E& el) {
  using S = typename E::StackSetT;
  return TextForm::recordForm<S>(
      "StackSet", TextForm::member("current", &S::current, screenForm(el)),
      TextForm::member("visible", &S::visible, TextForm::listForm(screenForm(el))),
      TextForm::member("hidden", &S::hidden, TextForm::listForm(workspaceForm(el))),
      TextForm::member("floating", &S::floating, TextForm::mapForm(el.window, rationalRectForm)));
}

}  // namespace Kestil::StackSet

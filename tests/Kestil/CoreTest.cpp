/*
 * Exercises the core types without a display: shared copy-on-write state, the guards around user
 * actions, changes of environment, workspace traversal, manage hooks, layout boxes and messages.
 * The CoreTest fixture ties an action context to a configuration and a state. Actions change the
 * state through that context, and tests compare it with a snapshot taken beforehand to see what a
 * guard restored. The small layouts defined first make runs and messages visible as a number in
 * printed text or as a call count, and messages printed by guards are read from captured stderr.
 */
#include "Kestil/Core.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kestil::Core;
namespace SS = Kestil::StackSet;
namespace TF = Kestil::TextForm;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A message that only Tiny understands. Its amount is added to the layout's number, so Grow{5}
// sent to Tiny 1 gives Tiny 6.
struct Grow {
  static constexpr TypeId typeId{"Kestil.Test", "Grow"};
  int by = 1;
};
// Same name, other module: a different type.
struct OtherLayoutMessages {
  // The name alone matches the real layout message, so a cast that ignored the module would
  // wrongly accept it.
  static constexpr TypeId typeId{"Kestil.Other", "LayoutMessages"};
};

// Prints as "Tiny n"; each run hands back Tiny (n + 1), Grow adds to n.
class Tiny : public DeclaredLayout<Tiny> {
 public:
  static constexpr TypeId layoutId{"Kestil.Test", "Tiny"};
  explicit Tiny(int n) : n(n) {}
  // The tuple refers to the member instead of copying it. Tiny defines no printing of its own, so
  // the number seen in "Tiny 3" comes from here.
  auto fields() const { return std::tie(n); }
  // Layouts are not changed in place: the method is const, and the next state is handed back as a
  // new object beside the rectangles.
  LayoutResult doLayout(X&, const Rectangle& r, const SS::Stack<Window>& s) const override {
    return {pureLayout(r, s), std::make_shared<Tiny>(n + 1)};
  }
  // A null result means that the message was not handled and the layout stays as it is.
  LayoutPtr handleMessage(X&, const SomeMessage& m) const override {
    if (auto g = castMessage<Grow>(m)) return std::make_shared<Tiny>(n + g->by);
    return nullptr;
  }
  int n;
};

// Only the defaults, counting how often doLayout runs.
class Counting : public DeclaredLayout<Counting> {
 public:
  static constexpr TypeId layoutId{"Kestil.Test", "Counting"};
  // Counts the call and then hands over to the default, so the rectangles are still those of the
  // base behaviour.
  LayoutResult doLayout(X& x, const Rectangle& r, const SS::Stack<Window>& s) const override {
    ++doCalls;
    return LayoutClass::doLayout(x, r, s);
  }
  // Mutable because doLayout is const and yet has to count.
  mutable int doCalls = 0;
};

const Rectangle screen{0, 0, 800, 600};

// Screens "1" (current) and "2" (visible), "3" and "4" hidden; windows 5 and
// 6 on "1", 6 focused.
XState sampleState() {
  // There are four tags but only two screen details, so "1" and "2" get a screen and the rest stay
  // hidden. Each insertion takes the focus, which leaves 6 focused above 5.
  XState s{SS::new_<WindowStackSet>(Layout::box(Tiny(0)), {"1", "2", "3", "4"},
                                    {ScreenDetail{screen}, ScreenDetail{{800, 0, 800, 600}}}),
           {}, {}, {}, {}, 0};
  s.stackSet = SS::insertUp(Window{6}, SS::insertUp(Window{5}, *s.stackSet));
  return s;
}

// Compares the state field by field so that a failure names the field that differs. For the drag
// handler only its presence is compared.
void expectSameState(const XState& a, const XState& b) {
  EXPECT_EQ(*a.stackSet, *b.stackSet);
  EXPECT_EQ(*a.mappedWindows, *b.mappedWindows);
  EXPECT_EQ(*a.pendingUnmaps, *b.pendingUnmaps);
  EXPECT_EQ(a.dragHandler.has_value(), b.dragHandler.has_value());
  EXPECT_EQ(*a.extensionStates, *b.extensionStates);
  EXPECT_EQ(a.numLockMask, b.numLockMask);
}

// The fixture's action context: no display, no X call is made.
struct CoreTest : testing::Test {
  // The context is built from the two members above it and refers to them: a test can change conf
  // or state directly and see it through x, and the other way round. Their order matters, because
  // members are initialised in the order of declaration.
  XConf conf;
  XState state = sampleState();
  X x{conf, state};
};

// Changes every field of the state, then throws.
template <class E>
Action<int> changeThenThrow(E e) {
  // Touches every field so that a guard restoring only part of the state is caught by
  // expectSameState. The return type is written out because the body only throws and none could be
  // deduced.
  return [e](X& x) -> int {
    auto& s = x.state();
    s.stackSet = SS::insertUp(Window{9}, *s.stackSet);
    s.mappedWindows.mut().insert(9);
    s.pendingUnmaps.mut()[9] = 2;
    s.dragHandler = DragHandler{};
    s.extensionStates.mut()["Ext"] = std::string("text");
    s.numLockMask = 16;
    throw e;
  };
}

struct Boom {};  // not a std::exception

// Object addresses show when storage is shared. The first change through mut() moves a to its own
// copy and leaves the snapshot at {1}. The second change keeps the same address, since nobody
// shares that copy any more.
TEST(CowTest, CopiesShareUntilTheFirstChangeWhichClonesOnce) {
  Cow<std::set<int>> a = std::set<int>{1};
  const Cow<std::set<int>> snapshot = a;
  EXPECT_EQ(&*a, &*snapshot);
  a.mut().insert(2);
  const std::set<int>* clone = &*a;
  EXPECT_NE(clone, &*snapshot);
  a.mut().insert(3);
  EXPECT_EQ(&*a, clone) << "a value no longer shared changes in place";
  EXPECT_EQ(*snapshot, std::set<int>{1});
  EXPECT_EQ(*a, (std::set<int>{1, 2, 3}));
  a = std::set<int>{1};
  EXPECT_EQ(*snapshot, std::set<int>{1}) << "assignment leaves a sharer alone";
  // By now the two hold separate storage, so this comparison has to look at the contents.
  EXPECT_TRUE(a == snapshot) << "equal by value";
}

// On any of these exceptions catchX puts the state back, prints the text and returns the
// fallback's result. Line breaks inside the text become single spaces and the trailing one is
// dropped, so "first\nsecond\r\nthird\n" comes out as one line.
TEST_F(CoreTest, CatchXRollsBackAndPrintsOneLine) {
  struct Case {
    const char* name;
    Action<int> action;
    std::string printed;
  };
  const std::vector<Case> cases{
      {"failure", changeThenThrow(Failure("boom")), "boom\n"},
      {"user error", changeThenThrow(userError("Error in function getWindowAttributes")),
       "user error (Error in function getWindowAttributes)\n"},
      {"std exception", changeThenThrow(std::out_of_range("map::at")), "map::at\n"},
      {"multi-line text", changeThenThrow(Failure("first\nsecond\r\nthird\n")), "first second third\n"},
      {"not a std exception", changeThenThrow(Boom{}), "unknown exception\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The snapshot shares storage with the state until the action's first change, and that change
    // must not reach it.
    const XState before = state;
    int fallbackState = -1;
    CaptureStderr();
    // The fallback records how many windows are mapped when it starts. The failed action inserted
    // one, so 0 means the rollback came first, 1 would mean it came too late, and -1 that the
    // fallback never ran.
    const int r = catchX<int>(x, c.action, [&](X& x) {
      fallbackState = static_cast<int>(x.state().mappedWindows->size());
      return 42;
    });
    EXPECT_EQ(GetCapturedStderr(), c.printed);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(fallbackState, 0) << "the fallback starts from the state at the guard's start";
    expectSameState(state, before);
  }
}

// userCode has no fallback and reports failure in its result: an empty optional for an action with
// a value, false for one without. The state is rolled back on failure only.
TEST_F(CoreTest, UserCodeResults) {
  const XState before = state;
  CaptureStderr();
  EXPECT_EQ(userCode<int>(x, changeThenThrow(Failure("bad"))), std::nullopt);
  EXPECT_EQ(GetCapturedStderr(), "bad\n");
  expectSameState(state, before);

  // One capture spans three calls. Only the last of them fails, so its line must be the only
  // output.
  CaptureStderr();
  EXPECT_EQ(userCode<int>(x, [](X& x) { x.state().numLockMask = 2; return 7; }), 7);
  EXPECT_TRUE(userCode<void>(x, [](X& x) { x.state().mappedWindows.mut().insert(5); }));
  EXPECT_FALSE(userCode<void>(x, [](X&) { throw Failure("void failed"); }));
  EXPECT_EQ(GetCapturedStderr(), "void failed\n");
  EXPECT_EQ(state.numLockMask, 2u) << "a completed action's changes stand";
  EXPECT_EQ(*state.mappedWindows, std::set<Window>{5});
}

// A request to exit is not an error of the action: both guards let it through with its status,
// print nothing, and catchX does not run its fallback. Otherwise an action could not end the
// program from under a guard.
TEST_F(CoreTest, ExitRequestPassesTheGuards) {
  const Action<int> exiting = [](X& x) -> int {
    x.state().numLockMask = 8;
    exitWith(3);
  };
  bool fallbackRan = false;
  CaptureStderr();
  try {
    catchX<int>(x, exiting, [&](X&) { fallbackRan = true; return 0; });
    // Reached only if the guard returned normally, which would otherwise go unnoticed.
    ADD_FAILURE() << "catchX swallowed the exit request";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 3);
  }
  try {
    userCode<int>(x, exiting);
    ADD_FAILURE() << "userCode swallowed the exit request";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status, 3);
  }
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_FALSE(fallbackRan);
}

// Unlike the other guards, catchIO also stops exit requests and prints them. Status 0 reads as
// success, other values as a failure with the number, and a negative one is put in parentheses.
TEST(CoreCatchIOTest, PrintsAndSwallowsEverything) {
  struct Case {
    const char* name;
    std::function<void()> step;
    std::string printed;
  };
  const std::vector<Case> cases{
      {"completes", [] {}, ""},
      {"exit success", [] { exitWith(0); }, "ExitSuccess\n"},
      {"exit failure", [] { exitWith(1); }, "ExitFailure 1\n"},
      {"negative exit", [] { throw ExitRequest{-9}; }, "ExitFailure (-9)\n"},
      {"user error", [] { throw userError("no file"); }, "user error (no file)\n"},
      {"not a std exception", [] { throw 5; }, "unknown exception\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStderr();
    EXPECT_NO_THROW(catchIO(c.step));
    EXPECT_EQ(GetCapturedStderr(), c.printed);
  }
}

// The exit is swallowed and printed inside the action, so userCode sees an ordinary completion and
// returns true.
TEST_F(CoreTest, CatchIOUnderUserCodeSwallowsTheExit) {
  CaptureStderr();
  EXPECT_TRUE(userCode<void>(x, [](X&) { catchIO([] { exitWith(2); }); }));
  EXPECT_EQ(GetCapturedStderr(), "ExitFailure 2\n");
}

// The inner guard rolls back to the state at its own start, where the mask was already 1, so the
// 16, window 9 and "Ext" set by the failing action disappear. The outer guard sees no failure, and
// its result is 10 + 1 = 11.
TEST_F(CoreTest, NestedGuardsInnermostHandles) {
  CaptureStderr();
  const auto outer = userCode<int>(x, [](X& x) {
    x.state().numLockMask = 1;  // before the inner guard: stands
    const int inner = catchX<int>(x, changeThenThrow(Failure("inner")), [](X&) { return 10; });
    x.state().mappedWindows.mut().insert(1);  // after it: stands too
    return inner + 1;
  });
  EXPECT_EQ(GetCapturedStderr(), "inner\n");
  EXPECT_EQ(outer, 11);
  EXPECT_EQ(state.numLockMask, 1u);
  EXPECT_EQ(*state.mappedWindows, std::set<Window>{1});
  EXPECT_FALSE(state.extensionStates->count("Ext"));
}

// The guard covers the action but not its fallback. The second failure travels on to the caller,
// and only the first is printed.
TEST_F(CoreTest, FailingFallbackIsNotCaughtByItsGuard) {
  CaptureStderr();
  EXPECT_THROW(catchX<int>(x, changeThenThrow(Failure("first")), [](X&) -> int { throw Failure("second"); }),
               Failure);
  EXPECT_EQ(GetCapturedStderr(), "first\n");
}

// The function receives a copy of the environment and returns the one to use inside. Afterwards
// the outer context still has root window 1, while the change to the state remains.
TEST_F(CoreTest, LocalChangesTheEnvironmentForOneAction) {
  conf.rootWindow = 1;
  const Window seen = local(x, [](XConf c) { c.rootWindow = 2; c.pointerFocused = true; return c; },
                            [](X& inner) {
                              inner.state().numLockMask = 4;
                              return inner.conf().pointerFocused ? inner.conf().rootWindow : 0;
                            });
  EXPECT_EQ(seen, 2u);
  EXPECT_EQ(x.conf().rootWindow, 1u);
  EXPECT_FALSE(x.conf().pointerFocused);
  EXPECT_EQ(state.numLockMask, 4u) << "the state is shared";
}

// Hidden workspaces come first, then the current one, then the visible one: 3, 4, 1, 2. The window
// set is rebuilt from the workspaces the function returns, so the switch to "3" made during each
// visit leaves no trace.
TEST_F(CoreTest, RunOnWorkspacesOrderAndOverwrite) {
  std::vector<std::string> visited;
  const WindowStackSet before = state.stackSet;
  runOnWorkspaces(x, [&](X& x, const WindowWorkspace& w) {
    visited.push_back(w.tag);
    // Changes to the window set are overwritten, other fields stand.
    x.state().stackSet = SS::view(std::string("3"), *x.state().stackSet);
    // Inserts 1, 2, 3 and 4 over the four visits. Finding all of them at the end shows that this
    // field was not reset between visits.
    x.state().mappedWindows.mut().insert(static_cast<Window>(visited.size()));
    return w;
  });
  EXPECT_EQ(visited, (std::vector<std::string>{"3", "4", "1", "2"}));
  EXPECT_EQ(*state.stackSet, before);
  EXPECT_EQ(*state.mappedWindows, (std::set<Window>{1, 2, 3, 4}));
}

TEST_F(CoreTest, RunOnWorkspacesKeepsScreensAndFloating) {
  state.stackSet.mut().floating[5] = SS::RationalRect{0, 0, mpq_class(1, 2), mpq_class(1, 2)};
  const WindowStackSet before = state.stackSet;
  runOnWorkspaces(x, [](X&, WindowWorkspace w) {
    // Each workspace gets a number taken from its own tag, so the check below can tell that a
    // returned workspace went back to its own place although the visits run in another order.
    w.layout = Layout::box(Tiny(static_cast<int>(w.tag[0] - '0')));
    return w;
  });
  const WindowStackSet& s = *state.stackSet;
  EXPECT_EQ(s.floating, before.floating);
  EXPECT_EQ(s.current.screen, ScreenId{0});
  EXPECT_EQ(s.current.screenDetail, before.current.screenDetail);
  ASSERT_EQ(s.visible.size(), 1u);
  EXPECT_EQ(s.visible[0].screen, ScreenId{1});
  EXPECT_EQ(s.current.workspace.stack, before.current.workspace.stack);
  std::vector<std::string> layouts;
  for (const auto& w : SS::workspaces(s)) layouts.push_back(w.layout.show());
  EXPECT_EQ(layouts, (std::vector<std::string>{"Tiny 1", "Tiny 2", "Tiny 3", "Tiny 4"}));
}

// The transforms run like a composition, last hook first. Here h2 moves the focused window 6 to
// "2" before h1 inserts 7 on "1". In the other order 7 would have the focus and be moved instead.
TEST_F(CoreTest, ComposeAllQueriesInOrderTransformsInReverse) {
  std::vector<std::string> log;
  // Logs twice, once when the hook is asked about the window and once when its transform is
  // applied, since the two phases run in opposite orders.
  auto hook = [&log](std::string name, WindowSetTransform t) -> ManageHook {
    return [&log, name, t](X&, Window) {
      log.push_back("query " + name);
      return [&log, name, t](WindowStackSet s) {
        log.push_back("apply " + name);
        return t(std::move(s));
      };
    };
  };
  // h1 inserts window 7; h2 moves the focused window to "2".
  const ManageHook h1 = hook("h1", [](WindowStackSet s) { return SS::insertUp(Window{7}, std::move(s)); });
  const ManageHook h2 = hook("h2", [](WindowStackSet s) {
    return SS::shiftWin(std::string("2"), s.current.workspace.stack->focus, std::move(s));
  });
  const WindowSetTransform t = composeAll({h1, h2})(x, 7);
  const WindowStackSet after = t(*state.stackSet);
  EXPECT_EQ(log, (std::vector<std::string>{"query h1", "query h2", "apply h2", "apply h1"}));
  EXPECT_EQ(SS::findTag(Window{6}, after), "2") << "the move ran first, on the old focus";
  EXPECT_EQ(SS::findTag(Window{7}, after), "1");
  EXPECT_EQ(after.current.workspace.stack->focus, 7u);

  log.clear();
  EXPECT_EQ(composeAll({})(x, 7)(*state.stackSet), *state.stackSet);
  // A hook may return an empty transform. It has to count as no change, because calling an empty
  // function would throw.
  const ManageHook none = [](X&, Window) { return WindowSetTransform(); };
  EXPECT_EQ(composeAll({none, h1})(x, 7)(*state.stackSet), SS::insertUp(Window{7}, *state.stackSet));
}

// An empty workspace gets no rectangles and never reaches doLayout, which needs a stack. With
// windows, the default places only the focused one. A null replacement keeps the layout as it is.
TEST_F(CoreTest, DefaultLayoutBehaviour) {
  const Counting c;
  const SS::Stack<Window> three{2, {1}, {3}};
  struct Case {
    const char* name;
    std::optional<SS::Stack<Window>> stack;
    WindowRects rects;
    int doCalls;
  };
  const std::vector<Case> cases{
      {"empty workspace", std::nullopt, {}, 0},
      {"three windows: the focused one fills the rectangle", three, {{2, screen}}, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c.doCalls = 0;
    const LayoutResult r = c.runLayout(x, "1", k.stack, screen);
    EXPECT_EQ(r.rects, k.rects);
    EXPECT_EQ(r.replacement, nullptr);
    EXPECT_EQ(c.doCalls, k.doCalls);
  }
  EXPECT_EQ(c.pureMessage(SomeMessage(Grow{})), nullptr);
}

TEST_F(CoreTest, BoxForwardsAndReboxes) {
  const Layout box = Layout::box(Tiny(1));
  EXPECT_EQ(box.description(), "Tiny");

  // A run hands back a replacement: boxed again, same parser.
  auto [rects, next] = box.runLayout(x, state.stackSet->current.workspace, screen);
  // The run places the focused window 6 over the whole screen, and Tiny 1 hands back Tiny 2 as its
  // replacement.
  EXPECT_EQ(rects, (WindowRects{{6, screen}}));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->show(), "Tiny 2");
  EXPECT_EQ(next->parser().target_type(), box.parser().target_type());

  const auto grown = box.handleMessage(x, SomeMessage(Grow{5}));
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->show(), "Tiny 6");
  // The new box must still be able to read text of its layout, so the parser has to survive the
  // reboxing.
  ASSERT_EQ(readsLayout(*grown, "Tiny 9").size(), 1u);
  EXPECT_FALSE(box.handleMessage(x, SomeMessage(LayoutMessages{LayoutMessages::Hide})));

  // The box prints the value at 0, never enclosed.
  std::string out = "<";
  // At precedence 11 a constructor with an argument would normally be put in parentheses. The text
  // is also appended, which the leading "<" shows.
  box.showsPrec(out, 11);
  EXPECT_EQ(out, "<Tiny 1");
  EXPECT_EQ(box, Layout::box(Tiny(1)));
  EXPECT_NE(box, Layout::box(Tiny(2)));
}

// The template supplies the parser, so only text of its own layout type is read. Extra parentheses
// around the value are accepted, whatever follows is returned untouched, and a missing number or
// another layout's name gives no reading at all.
TEST(CoreReadsLayoutTest, Table) {
  const Layout templ = Layout::box(Tiny(0));
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> readings;  // printed box, left over
  };
  const std::vector<Case> cases{
      {"Tiny 3", {{"Tiny 3", ""}}},
      {"((Tiny (-4))) rest", {{"Tiny (-4)", " rest"}}},
      {"Tiny 3 ", {{"Tiny 3", " "}}},
      {"Tiny", {}},
      {"Counting", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [l, rest] : readsLayout(templ, c.text)) {
      EXPECT_EQ(l.parser().target_type(), templ.parser().target_type());
      got.emplace_back(l.show(), std::string(rest));
    }
    EXPECT_EQ(got, c.readings);
  }
  // Printed from a box, read back to a box printing the same.
  const Layout b = Layout::box(Tiny(-12));
  // The negative number is the harder case for a round trip, as it has to be printed in
  // parentheses to be read again.
  const auto back = readsLayout(templ, b.show());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].first.show(), b.show());
}

// A cast yields a pointer to the stored message when the type matches and null otherwise. Events
// and layout messages travel in the same wrapper, so each cast is also tried on the other's
// content.
TEST(CoreMessageTest, CastRecognisesOnlyItsOwnType) {
  const SomeMessage hide(LayoutMessages{LayoutMessages::Hide});
  const SomeMessage release(LayoutMessages{LayoutMessages::ReleaseResources});
  ASSERT_NE(castMessage<LayoutMessages>(hide), nullptr);
  EXPECT_EQ(castMessage<LayoutMessages>(hide)->value, LayoutMessages::Hide);
  EXPECT_EQ(castMessage<LayoutMessages>(release)->value, LayoutMessages::ReleaseResources);
  EXPECT_EQ(castMessage<Grow>(hide), nullptr);
  EXPECT_EQ(castMessage<OtherLayoutMessages>(hide), nullptr);
  EXPECT_EQ(castEvent(hide), nullptr);

  XEvent e{};
  e.type = MapRequest;
  e.xmaprequest.window = 77;
  const SomeMessage boxed = eventMessage(e);
  e.xmaprequest.window = 78;  // the message holds a copy
  ASSERT_NE(castEvent(boxed), nullptr);
  EXPECT_EQ(castEvent(boxed)->type, MapRequest);
  EXPECT_EQ(castEvent(boxed)->xmaprequest.window, 77u);
  EXPECT_EQ(castMessage<LayoutMessages>(boxed), nullptr);
}

TEST(CoreRecordsTest, BoxLayoutKeepsEveryField) {
  // The two flags differ, and so do the masks and the border thickness, so fields copied into each
  // other's place would show up in the comparison.
  XConfig<Tiny> c{"gray", "red", "term", Tiny(3), nullptr, nullptr, {"a", "b"}, nullptr, nullptr,
                  nullptr, nullptr, false, true, nullptr, {}, 0x40, 2, 0x10, 0x20};
  c.startupAction = [](X&) {};
  const XConfig<Layout> b = boxLayout(c);
  EXPECT_EQ(b.layoutDefinition.show(), "Tiny 3");
  EXPECT_EQ(b.layoutDefinition.description(), "Tiny");
  EXPECT_EQ(std::tie(b.normalBorderColor, b.focusedBorderColor, b.terminalCommand, b.workspaces),
            std::tie(c.normalBorderColor, c.focusedBorderColor, c.terminalCommand, c.workspaces));
  // Function fields are checked only for being set or empty: one was given an action and the other
  // stayed null.
  EXPECT_TRUE(b.startupAction);
  EXPECT_FALSE(b.afterRefreshHook);
  EXPECT_EQ(std::tie(b.focusFollowsPointer, b.clickFocusesOnly, b.modifierMask, b.borderThickness,
                     b.clientEventMask, b.rootEventMask),
            std::tie(c.focusFollowsPointer, c.clickFocusesOnly, c.modifierMask, c.borderThickness,
                     c.clientEventMask, c.rootEventMask));
  // Boxing again must not wrap the box in a second one, which would change how the layout
  // compares.
  EXPECT_EQ(boxLayout(b).layoutDefinition, b.layoutDefinition) << "a boxed record stays as it is";
}

}  // namespace

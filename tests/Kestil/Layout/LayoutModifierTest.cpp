#include "Kestil/Layout/LayoutModifier.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kestil/Layout/ToggleLayouts.hpp"
#include "Kestil/Layout/WindowArranger.hpp"
#include "support/Sets.hpp"

#include <X11/Xlib.h>  // last: its macros would reach the headers above

using namespace Kestil::Core;
using namespace Kestil::Layout::LayoutModifier;
namespace TF = Kestil::TextForm;
namespace SS = Kestil::StackSet;
using Kestil::Layout::ToggleLayouts::ToggleLayout;
using Kestil::Layout::WindowArranger::WindowArrangerMsg;

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// The number ends up in the log as "inner poke 3", so a test can tell which Poke arrived,
// including one that a modifier put in place of another message.
struct Poke {
  static constexpr TypeId typeId{"Kestil.Test", "Poke"};
  int n = 0;
};
struct Other {
  static constexpr TypeId typeId{"Kestil.Test", "Other"};
};

// Places the focus on the whole rectangle; answers a replacement (gen + 1)
// on a run when `grows` and on Poke; logs what it sees.
class Inner : public LayoutClass {
 public:
  // A caller that passes only a log gets generation 0 and a layout that stays silent on runs, so a
  // replacement shows up as a generation above 0.
  Inner(Log log, int gen = 0, bool grows = false, std::string name = "Inner")
      : log(std::move(log)), gen(gen), grows(grows), name(std::move(name)) {}
  void showsPrec(std::string& out, int prec) const override {
    // Only the generation is printed. The log, the grows flag and the name are lost in text, so a
    // layout read back has the defaults for them.
    TF::ApplyShows(out, prec, "Inner").arg([](std::string& o, int p, int v) { TF::showInteger(o, p, v); }, gen).end();
  }
  TypeId typeId() const override { return {"Kestil.Test", "Inner"}; }
  LayoutResult runLayout(X&, const std::string& tag, const std::optional<SS::Stack<Window>>& s,
                         const Rectangle& r) const override {
    // The width is logged because Probe narrows the rectangle before it runs the inner layout, and
    // the number shows which rectangle came through. A missing stack is logged too, as the run
    // then yields no rectangles to look at.
    log->push_back("inner run " + tag + " " + std::to_string(r.rect_width) + (s ? "" : " nostack"));
    WindowRects rects;
    if (s) rects.push_back({s->focus, r});
    // Null tells the wrapper that this layout stays as it is. The replacement keeps the log, flag
    // and name, so a second run would grow again.
    return {rects, grows ? std::make_shared<Inner>(log, gen + 1, grows, name) : nullptr};
  }
  LayoutPtr handleMessage(X&, const SomeMessage& m) const override {
    if (auto p = castMessage<Poke>(m)) {
      log->push_back("inner poke " + std::to_string(p->n));
      // Poke is answered whatever the grows flag says, as that flag governs runs only.
      return std::make_shared<Inner>(log, gen + 1, grows, name);
    }
    // Hide and ReleaseResources are both LayoutMessages, so they leave the same log entry.
    if (castMessage<LayoutMessages>(m)) log->push_back("inner release");
    else log->push_back("inner other");
    return nullptr;
  }
  std::string description() const override { return name; }
  static TF::Readings<Inner> readsPrec(int prec, TF::Input in) {
    return TF::enclosable(prec, in, [](int p, TF::Input in) {
      TF::Readings<Inner> out;
      // The argument is read at precedence 11, one above function application, so a negative
      // generation needs its own parentheses. Text holds no log, so each value read gets a fresh
      // one that is separate from the fixture's.
      if (auto rest = TF::applyStart(p, in, "Inner"))
        for (auto& [v, r] : TF::readIntegral<int>(11, *rest)) out.emplace_back(Inner(std::make_shared<std::vector<std::string>>(), v), r);
      return out;
    });
  }
  Log log;
  int gen;
  bool grows;
  std::string name;
};

// Keeps every default.
struct Plain : LayoutModifier<Plain> {
  static constexpr TypeId typeId{"Kestil.Test", "Plain"};
  // A bare constructor name needs no parentheses at any precedence, so the precedence is ignored.
  void showsPrec(std::string& out, int) const { out += "Plain"; }
  static TF::Readings<Plain> readsPrec(int prec, TF::Input in) {
    return TF::enclosable(prec, in, [](int, TF::Input in) {
      TF::Readings<Plain> out;
      if (auto r = TF::ident(in, "Plain")) out.emplace_back(Plain{}, *r);
      return out;
    });
  }
  bool operator==(const Plain&) const { return true; }
};

// A record "Probe {n = 3}" whose answers the test chooses.
struct Probe : LayoutModifier<Probe> {
  static constexpr TypeId typeId{"Kestil.Test", "Probe"};
  int n = 0;
  // Each Probe starts with a log of its own. A test that wants its entries interleaved with those
  // of the inner layout must assign the shared log before wrapping the Probe, because the wrapper
  // is given the Probe as it is then.
  Log log = std::make_shared<std::vector<std::string>>();
  bool updates = false;      // modifyLayoutWithUpdate answers n + 10
  bool redoes = false;       // redoLayout answers n + 100
  bool rewrites = false;     // handleMessOrMaybeModifyIt answers Poke{n}
  bool replacesOnOther = false;  // pureMess answers n + 1 for Other
  std::string name;

  // Copying the whole object keeps the flags, name and log pointer, so the replacement goes on
  // answering and logging like the one it came from. The different step sizes can be told apart in
  // the sum: from n = 0, an update gives 10 and a redo after it gives 110.
  Probe with(int m) const {
    Probe p = *this;
    p.n = m;
    return p;
  }
  template <class L>
  std::pair<InnerResult<L>, std::optional<Probe>> modifyLayoutWithUpdate(X& x, const InnerWorkspace<L>& w,
                                                                         const Rectangle& r) const {
    log->push_back("update " + std::to_string(n) + (w.stack ? "" : " nostack"));
    Rectangle smaller = r;
    smaller.rect_width -= 10;
    // The inner layout gets a rectangle 10 narrower than the run's own: 790 for a run at 800.
    // Since redoLayout logs its width as well, a mix-up of the two rectangles would show.
    InnerResult<L> res = runInner(x, w, smaller);
    if (updates) return {res, with(n + 10)};
    return {res, std::nullopt};
  }
  // The rectangles are passed on untouched, so only the log and the optional new modifier show
  // that this step ran.
  std::pair<WindowRects, std::optional<Probe>> redoLayout(X&, const Rectangle& r,
                                                          const std::optional<SS::Stack<Window>>& s,
                                                          const WindowRects& rects) const {
    // n is logged before any change, which reveals whether the step was called on the original
    // modifier or on the one the update has just answered.
    log->push_back("redo " + std::to_string(n) + " " + std::to_string(r.rect_width) + (s ? "" : " nostack"));
    if (redoes) return {rects, with(n + 100)};
    return {rects, std::nullopt};
  }
  MessOrModifier<Probe> handleMessOrMaybeModifyIt(X& x, const SomeMessage& m) const {
    // The pair carries either a new modifier or a message for the inner layout. Returning here
    // skips the default below, so neither pureMess nor releaseModifier runs for a rewritten
    // message.
    if (rewrites) return {std::nullopt, SomeMessage(Poke{n})};
    // The qualified call reaches the default of the base, which sorts the message: LayoutMessages
    // go to releaseModifier, others to pureMess.
    return LayoutModifier<Probe>::handleMessOrMaybeModifyIt(x, m);
  }
  std::optional<Probe> pureMess(const SomeMessage& m) const {
    // Logged before the type is checked, so a call with a message that gets no answer is visible
    // too.
    log->push_back("pureMess");
    if (replacesOnOther && castMessage<Other>(m)) return with(n + 1);
    return std::nullopt;
  }
  void releaseModifier(X&) const { log->push_back("release"); }
  std::string modifierDescription() const { return name; }

  void showsPrec(std::string& out, int prec) const {
    TF::RecordShows(out, prec, "Probe").field("n", [](std::string& o, int p, int v) { TF::showInteger(o, p, v); }, n).end();
  }
  static TF::Readings<Probe> readsPrec(int prec, TF::Input in) {
    return TF::enclosable(prec, in, [](int p, TF::Input in) {
      TF::Readings<Probe> out;
      if (auto r = TF::recordStart(p, in, "Probe"))
        for (auto& [v, r1] : TF::field(*r, "n", TF::readIntegral<int>))
          if (auto e = TF::recordEnd(r1)) {
            // Only n comes from the text. The flags stay false, the name empty and the log new.
            Probe probe;
            probe.n = v;
            out.emplace_back(probe, *e);
          }
      return out;
    });
  }
};

// A constructor application "Tagged 5".
struct Tagged : LayoutModifier<Tagged> {
  static constexpr TypeId typeId{"Kestil.Test", "Tagged"};
  int n = 0;
  void showsPrec(std::string& out, int prec) const {
    // The argument is printed at a precedence that puts a negative number in parentheses, giving
    // "Tagged (-5)", whereas a record field prints it bare, as in "Probe {n = -3}".
    TF::ApplyShows(out, prec, "Tagged").arg([](std::string& o, int p, int v) { TF::showInteger(o, p, v); }, n).end();
  }
  static TF::Readings<Tagged> readsPrec(int prec, TF::Input in) {
    return TF::enclosable(prec, in, [](int p, TF::Input in) {
      TF::Readings<Tagged> out;
      if (auto r = TF::applyStart(p, in, "Tagged"))
        for (auto& [v, r1] : TF::readIntegral<int>(11, *r)) {
          Tagged t;
          t.n = v;
          out.emplace_back(t, r1);
        }
      return out;
    });
  }
};

// Members are initialised in the order they are declared, so conf and state have to stay above x,
// which is built from them. The stack holds window 7 alone, in focus.
struct ModifierTest : testing::Test {
  XConf conf;
  XState state{Kestil::Test::screens({{0, 0, 800, 600}}), {}, {}, {}, {}, 0};
  X x{conf, state};
  Log log = std::make_shared<std::vector<std::string>>();
  const Rectangle r{0, 0, 800, 600};
  const std::optional<SS::Stack<Window>> stack = SS::Stack<Window>{7, {}, {}};
};

template <class M, class L>
const ModifiedLayout<M, L>& as(const LayoutPtr& p) {
  // The cast fails for null as well as for another type, and the throw turns either into a failed
  // test instead of a null dereference. The reference points into the object that p owns, so the
  // caller has to keep that pointer alive while using it.
  auto m = std::dynamic_pointer_cast<const ModifiedLayout<M, L>>(p);
  if (!m) throw std::runtime_error("not the expected modified layout");
  return *m;
}

TEST_F(ModifierTest, AllDefaultsBehaveLikeTheInnerLayout) {
  // Both kinds of inner layout are tried: a silent one must leave the wrapper without a
  // replacement, and a growing one must have its replacement wrapped again.
  for (bool grows : {false, true}) {
    const Inner bare(log, 0, grows);
    const ModifiedLayout<Plain, Inner> wrapped(Plain{}, bare);
    const LayoutResult a = bare.runLayout(x, "1", stack, r);
    const LayoutResult b = wrapped.runLayout(x, "1", stack, r);
    EXPECT_EQ(a.rects, b.rects);
    ASSERT_EQ(a.replacement != nullptr, b.replacement != nullptr) << grows;
    if (grows) {
      // The extra parentheses are needed because the preprocessor would otherwise split the
      // macro's argument at the comma in the template list.
      EXPECT_EQ((as<Plain, Inner>(b.replacement).inner().gen), 1);
    }
    EXPECT_EQ(wrapped.description(), bare.description());
    EXPECT_EQ(wrapped.handleMessage(x, SomeMessage(Other{})), nullptr);
    auto poked = wrapped.handleMessage(x, SomeMessage(Poke{3}));
    ASSERT_NE(poked, nullptr);
    // The inner layout went from generation 0 to 1 and came back inside a new wrapper, although
    // the modifier itself had no answer.
    EXPECT_EQ((as<Plain, Inner>(poked).inner().gen), 1);
  }
}

TEST_F(ModifierTest, RunReplacementFollowsWhichStepAnswered) {
  // Expected values start from n = 0 and generation 0. With update and redo both on, redoLayout
  // runs on the updated modifier, so 0 + 10 + 100 gives 110. With redo alone it runs on the
  // original and gives 100. A modifier that stays silent while the inner layout grows is carried
  // over with its 0.
  struct Case {
    const char* name;
    bool updates, redoes, innerGrows;
    std::optional<int> modifierN;  // absent: no replacement at all
    int innerGen;
  };
  const std::vector<Case> cases{
      {"nothing answers", false, false, false, std::nullopt, 0},
      {"only the inner layout", false, false, true, 0, 1},
      {"update alone, inner silent", true, false, false, 10, 0},
      {"redo wins, computed from the update", true, true, false, 110, 0},
      {"redo alone", false, true, true, 100, 1},
  };
  for (const Case& c : cases) {
    // This Probe keeps its private log, since the test looks only at the replacements.
    Probe p;
    p.updates = c.updates;
    p.redoes = c.redoes;
    const ModifiedLayout<Probe, Inner> l(p, Inner(log, 0, c.innerGrows));
    const LayoutResult res = l.runLayout(x, "1", stack, r);
    if (!c.modifierN) {
      EXPECT_EQ(res.replacement, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(res.replacement, nullptr) << c.name;
    const auto& next = as<Probe, Inner>(res.replacement);
    EXPECT_EQ(next.modifier().n, *c.modifierN) << c.name;
    EXPECT_EQ(next.inner().gen, c.innerGen) << c.name;
  }
}

TEST_F(ModifierTest, RedoGetsTheRunsRectangleAndStackAlsoWithoutWindows) {
  Probe p;
  p.log = log;
  p.updates = true;
  const ModifiedLayout<Probe, Inner> l(p, Inner(log));
  l.runLayout(x, "ws", std::nullopt, r);
  // The three entries fix the order of a run. The update sees the original modifier, the inner
  // layout gets 800 - 10 = 790, and the redo runs on the updated modifier (n = 10) with the full
  // 800. All of them happen although there is no stack.
  EXPECT_EQ(*log, (std::vector<std::string>{"update 0 nostack", "inner run ws 790 nostack", "redo 10 800 nostack"}));
}

TEST_F(ModifierTest, MessageOrderAndAnswers) {
  // The log column lists calls in order, with the modifier before the inner layout. An absent
  // modifierN together with generation 0 stands for a null answer.
  struct Case {
    const char* name;
    bool rewrites, replacesOnOther;
    SomeMessage message;
    std::vector<std::string> log;
    std::optional<int> modifierN;
    int innerGen;
  };
  const std::vector<Case> cases{
      {"rewritten message: the inner layout sees only the rewrite", true, false, SomeMessage(Other{}),
       {"inner poke 0"}, 0, 1},
      {"new modifier: inner sees the message, answer present", false, true, SomeMessage(Other{}),
       {"pureMess", "inner other"}, 1, 0},
      {"Hide: release, no pureMess, inner sees Hide", false, true, SomeMessage(LayoutMessages{LayoutMessages::Hide}),
       {"release", "inner release"}, std::nullopt, 0},
      {"ReleaseResources alike", false, true,
       SomeMessage(LayoutMessages{LayoutMessages::ReleaseResources}), {"release", "inner release"}, std::nullopt, 0},
      {"unknown to both", false, false, SomeMessage(Other{}), {"pureMess", "inner other"}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // Emptied in place rather than replaced, so that the entries of the row before do not count
    // towards this one.
    log->clear();
    Probe p;
    p.log = log;
    p.rewrites = c.rewrites;
    p.replacesOnOther = c.replacesOnOther;
    const ModifiedLayout<Probe, Inner> l(p, Inner(log));
    LayoutPtr next = l.handleMessage(x, c.message);
    EXPECT_EQ(*log, c.log) << c.name;
    // Null is expected only if neither side answered. One answer is enough for a new wrapper, and
    // the silent side is then carried over unchanged.
    if (!c.modifierN && c.innerGen == 0) {
      EXPECT_EQ(next, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(next, nullptr) << c.name;
    EXPECT_EQ((as<Probe, Inner>(next).modifier().n), c.modifierN.value_or(0)) << c.name;
    EXPECT_EQ((as<Probe, Inner>(next).inner().gen), c.innerGen) << c.name;
  }
}

TEST_F(ModifierTest, ChainOfDefaultsAnswersOnlyWhenTheInnermostDoes) {
  using Two = ModifiedLayout<Plain, ModifiedLayout<Plain, Inner>>;
  // With two default modifiers stacked, the silence of the inner layout has to pass up through
  // both as null, and its answer has to be wrapped twice.
  const Two l(Plain{}, ModifiedLayout<Plain, Inner>(Plain{}, Inner(log)));
  EXPECT_EQ(l.handleMessage(x, SomeMessage(Other{})), nullptr);
  // None of the three layers knows a toggle, so it travels the whole chain and must come back as
  // null, just like Other.
  EXPECT_EQ(l.handleMessage(x, Kestil::Layout::ToggleLayouts::toggle("Full")), nullptr);
  auto next = l.handleMessage(x, SomeMessage(Poke{1}));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ((as<Plain, ModifiedLayout<Plain, Inner>>(next).inner().inner().gen), 1);
}

// Event listeners for the broadcast: Deaf looks at no X event, Watch only
// at DestroyNotify (answering n + 1), Quiet is an inner layout that looks at
// none. Each logs what reaches its handler.
struct Deaf : LayoutModifier<Deaf> {
  static constexpr TypeId typeId{"Kestil.Test", "Deaf"};
  Log log;
  // The filter concerns X events only. Other messages still reach pureMess, which is why a Deaf
  // layer can log at all.
  static constexpr bool wantsEvent(int) { return false; }
  std::optional<Deaf> pureMess(const SomeMessage&) const {
    log->push_back("deaf");
    return std::nullopt;
  }
  void showsPrec(std::string& out, int) const { out += "Deaf"; }
};
struct Watch : LayoutModifier<Watch> {
  static constexpr TypeId typeId{"Kestil.Test", "Watch"};
  Log log;
  int n = 0;
  static constexpr bool wantsEvent(int type) { return type == DestroyNotify; }
  std::optional<Watch> pureMess(const SomeMessage& m) const {
    // Logged before the type is looked at, so an event that the filter should have held back would
    // appear in the log.
    log->push_back("watch");
    // The cast gives null for a message that carries no X event, so the pointer is checked before
    // its type is read.
    const XEvent* e = castEvent(m);
    if (!e || e->type != DestroyNotify) return std::nullopt;
    Watch w = *this;
    ++w.n;
    return w;
  }
  void showsPrec(std::string& out, int) const { out += "Watch"; }
};
struct Quiet : Inner {
  using Inner::Inner;
  static constexpr bool wantsEvent(int) { return false; }
};

SomeMessage event(int type) {
  // Only the type is set, as no listener here reads another field of the event.
  XEvent e{};
  e.type = type;
  return eventMessage(e);
}

TEST_F(ModifierTest, EventsReachOnlyTheLayersThatLookAtThem) {
  // The empty braces initialise the LayoutModifier base, which comes first in aggregate
  // initialisation, ahead of the struct's own fields.
  const Deaf deaf{{}, log};
  const Watch watch{{}, log, 0};
  using DeafOverWatch = ModifiedLayout<Deaf, ModifiedLayout<Watch, Quiet>>;
  using WatchOverDeaf = ModifiedLayout<Watch, ModifiedLayout<Deaf, Quiet>>;
  // Layouts of different types share the table through the base pointer. They are built before the
  // loop and hold the fixture's log, so the loop must clear that same vector and must not swap in
  // a new one.
  struct Case {
    const char* name;
    LayoutPtr layout;
    SomeMessage message;
    std::vector<std::string> log;
    std::function<int(const LayoutPtr&)> answered;  // the answer's Watch count; none: no answer
  };
  // The answer is a whole new chain, so the count is read by walking to the layer where Watch
  // sits: below the Deaf wrapper here, outermost in the next lambda.
  const auto watchedBelow = [](const LayoutPtr& p) { return as<Deaf, ModifiedLayout<Watch, Quiet>>(p).inner().modifier().n; };
  const auto watchedAbove = [](const LayoutPtr& p) { return as<Watch, ModifiedLayout<Deaf, Quiet>>(p).modifier().n; };
  const std::vector<Case> cases{
      {"a deaf layer passes an event to an inner layout that said nothing", std::make_shared<ModifiedLayout<Deaf, Inner>>(deaf, Inner(log)),
       event(MapNotify), {"inner other"}, nullptr},
      {"nobody looks: nothing is called", std::make_shared<ModifiedLayout<Deaf, Quiet>>(deaf, Quiet(log)),
       event(PropertyNotify), {}, nullptr},
      {"a modifier that said nothing hears every event", std::make_shared<ModifiedLayout<Plain, Inner>>(Plain{}, Inner(log)),
       event(CreateNotify), {"inner other"}, nullptr},
      {"a deaf layer still gets its messages", std::make_shared<ModifiedLayout<Deaf, Quiet>>(deaf, Quiet(log)),
       SomeMessage(Other{}), {"deaf", "inner other"}, nullptr},
      {"the watched event passes the deaf layer above and is answered below",
       std::make_shared<DeafOverWatch>(deaf, ModifiedLayout<Watch, Quiet>(watch, Quiet(log))), event(DestroyNotify),
       {"watch"}, watchedBelow},
      {"another event reaches no one in that chain",
       std::make_shared<DeafOverWatch>(deaf, ModifiedLayout<Watch, Quiet>(watch, Quiet(log))), event(MapNotify), {},
       nullptr},
      {"the watcher above answers and the deaf layer below is passed by",
       std::make_shared<WatchOverDeaf>(watch, ModifiedLayout<Deaf, Quiet>(deaf, Quiet(log))), event(DestroyNotify),
       {"watch"}, watchedAbove},
  };
  for (const Case& c : cases) {
    log->clear();
    const LayoutPtr next = c.layout->handleMessage(x, c.message);
    EXPECT_EQ(*log, c.log) << c.name;
    if (!c.answered) {
      EXPECT_EQ(next, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(next, nullptr) << c.name;
    // Watch starts at 0 and adds one for the DestroyNotify, so a count of 1 shows that the event
    // was delivered once.
    EXPECT_EQ(c.answered(next), 1) << c.name;
  }
}

TEST_F(ModifierTest, Descriptions) {
  // A name is followed by one space, and an empty name adds neither text nor space. Only the
  // modifier's name decides this, so "Spacing" over an inner layout with an empty description
  // keeps its trailing space.
  struct Case {
    std::vector<std::string> names;  // outermost first
    std::string inner, text;
  };
  const std::vector<Case> cases{
      {{"", "Spacing", ""}, "BSP", "Spacing BSP"},
      {{"Spacing"}, "", "Spacing "},
      {{"A", "B"}, "BSP", "A B BSP"},
      {{""}, "BSP", "BSP"},
  };
  for (const Case& c : cases) {
    // Built from the inside out, one layout type per depth.
    Probe p;
    Inner in(log, 0, false, c.inner);
    std::string got;
    if (c.names.size() == 1) {
      p.name = c.names[0];
      got = ModifiedLayout<Probe, Inner>(p, in).description();
    } else if (c.names.size() == 2) {
      // The depth is part of the type, so each length of chain needs its own branch. The names run
      // from the outside in, hence the last one goes to the modifier next to the inner layout.
      Probe q = p;
      p.name = c.names[1];
      q.name = c.names[0];
      got = ModifiedLayout<Probe, ModifiedLayout<Probe, Inner>>(q, ModifiedLayout<Probe, Inner>(p, in)).description();
    } else {
      // Reached for any size other than one or two, and it reads three names, so a row must hold
      // one to three of them.
      Probe a = p, b = p;
      p.name = c.names[2];
      b.name = c.names[1];
      a.name = c.names[0];
      // Here modified works out the nested types from its arguments, where the branches above
      // spell them out.
      got = modified(a, modified(b, modified(p, in))).description();
    }
    EXPECT_EQ(got, c.text);
  }
}

TEST_F(ModifierTest, IdentityPerModifierAndInnerType) {
  const ModifiedLayout<Plain, Inner> a(Plain{}, Inner(log));
  const ModifiedLayout<Probe, Inner> b(Probe{}, Inner(log));
  const ModifiedLayout<Plain, ModifiedLayout<Plain, Inner>> c(Plain{}, a);
  // Generation 5 against 0 shows that the identity comes from the types and not from the values
  // they hold.
  EXPECT_EQ(a.typeId(), (ModifiedLayout<Plain, Inner>(Plain{}, Inner(log, 5)).typeId()));
  EXPECT_NE(a.typeId(), b.typeId());
  // One more Plain around the same layout is a different type, so the identity also reflects the
  // depth.
  EXPECT_NE(a.typeId(), c.typeId());
}

TEST_F(ModifierTest, ATypeIdSeparatesTheSharedMessages) {
  const SomeMessage t = Kestil::Layout::ToggleLayouts::toggle("Full");
  const SomeMessage g = Kestil::Layout::WindowArranger::setGeometry({1, 2, 3, 4});
  // Both messages travel as SomeMessage, so a cast to the wrong type has to give null for layouts
  // to ignore what is not meant for them.
  EXPECT_EQ(castMessage<WindowArrangerMsg>(t), nullptr);
  EXPECT_EQ(castMessage<ToggleLayout>(g), nullptr);
  ASSERT_NE(castMessage<ToggleLayout>(t), nullptr);
  EXPECT_EQ(castMessage<ToggleLayout>(t)->value.description, "Full");
  EXPECT_EQ(Kestil::Layout::WindowArranger::castSetGeometry(g), std::optional<Rectangle>(Rectangle{1, 2, 3, 4}));
  EXPECT_EQ(Kestil::Layout::WindowArranger::castSetGeometry(t), std::nullopt);
}

using ProbeChain = ModifiedLayout<Probe, ModifiedLayout<Tagged, Inner>>;

std::string show(const LayoutClass& l, int prec) {
  std::string out;
  l.showsPrec(out, prec);
  return out;
}

TEST_F(ModifierTest, PrintedForms) {
  Probe p;
  p.n = -3;
  Tagged t;
  t.n = -5;
  const ModifiedLayout<Tagged, Inner> inner(t, Inner(log, 2));
  const ProbeChain chain(p, inner);
  EXPECT_EQ(show(inner, 0), "ModifiedLayout (Tagged (-5)) (Inner 2)");
  // At precedence 11 the layout is itself an argument and gets parentheses around the whole; at 0
  // it stands alone and gets none.
  EXPECT_EQ(show(inner, 11), "(ModifiedLayout (Tagged (-5)) (Inner 2))");
  EXPECT_EQ(show(chain, 0), "ModifiedLayout (Probe {n = -3}) (ModifiedLayout (Tagged (-5)) (Inner 2))");
}

TEST_F(ModifierTest, ReadingsOfTheChain) {
  // Accepted rows differ in spacing and redundant parentheses but hold the same three numbers, so
  // one set of expectations serves them all. A record may be an argument without parentheses,
  // while "Tagged (-5)" may not. Blanks may part the minus from its digits, but "=-" without a
  // blank is refused. The chain type fixes the order of the modifiers, so swapping Probe and
  // Tagged fails too.
  struct Case {
    const char* text;
    bool reads;
  };
  const std::vector<Case> cases{
      {"ModifiedLayout (Probe {n = -3}) (ModifiedLayout (Tagged (-5)) (Inner 2))", true},
      {"  ModifiedLayout  ( Probe { n = - 3 } )\n ( ModifiedLayout (Tagged(-5))(Inner 2) )", true},
      {"((ModifiedLayout ((Probe {n = -3})) (((ModifiedLayout (Tagged (-5)) ((Inner 2)))))))", true},
      {"ModifiedLayout Probe {n = -3} (ModifiedLayout (Tagged (-5)) (Inner 2))", true},
      {"ModifiedLayout (Probe {n = -3}) (ModifiedLayout Tagged (-5) (Inner 2))", false},
      {"ModifiedLayout (Probe {n = -3}) ModifiedLayout (Tagged (-5)) (Inner 2)", false},
      {"ModifiedLayout", false},
      {"ModifiedLayout (Probe {n = -3})", false},
      {"ModifiedLayout (Tagged (-5)) (ModifiedLayout (Probe {n = -3}) (Inner 2))", false},
      {"ModifiedLayout (Probe {n =-3}) (ModifiedLayout (Tagged (-5)) (Inner 2))", false},
      {"modifiedLayout (Probe {n = -3}) (ModifiedLayout (Tagged (-5)) (Inner 2))", false},
  };
  for (const Case& c : cases) {
    auto v = TF::readWholeText(c.text, ProbeChain::readsPrec);
    ASSERT_EQ(v.has_value(), c.reads) << c.text;
    if (!v) continue;
    EXPECT_EQ(v->modifier().n, -3);
    EXPECT_EQ(v->inner().modifier().n, -5);
    EXPECT_EQ(v->inner().inner().gen, 2);
    // Printing drops the extra blanks and parentheses, so every accepted row ends in the same
    // text.
    EXPECT_EQ(show(*v, 0), "ModifiedLayout (Probe {n = -3}) (ModifiedLayout (Tagged (-5)) (Inner 2))");
  }
  // At 11 the application needs its parentheses.
  EXPECT_TRUE(ProbeChain::readsPrec(11, "ModifiedLayout (Probe {n = 1}) (ModifiedLayout (Tagged 1) (Inner 2))").empty());
}

// A modifier of the configuration's own that only declares its fields: its
// printer and reader come from the base, instantiated in this source.
struct Declared : LayoutModifier<Declared> {
  static constexpr TypeId typeId{"Kestil.Test", "Declared"};
  int n = 0;
  std::vector<Window> ws;
  // The fields are printed and read in the order listed here, so reordering them changes the text
  // that can be read back.
  static constexpr auto textForm() {
    return TF::recordForm<Declared>("Declared", TF::member("n", &Declared::n, TF::integerForm<int>),
                                    TF::member("ws", &Declared::ws, windowsForm));
  }
  // Being defaulted, it covers a field added later without any edit, while textForm has to be
  // extended by hand.
  bool operator==(const Declared&) const = default;
};

TEST_F(ModifierTest, AModifierWithADeclaredFormPrintsAndReadsBack) {
  using Chain = ModifiedLayout<Declared, ModifiedLayout<Tagged, Inner>>;
  Declared d;
  d.n = -2;
  d.ws = {7, 9};
  const std::string text = "ModifiedLayout (Declared {n = -2, ws = [7,9]}) (ModifiedLayout (Tagged 0) (Inner 1))";
  EXPECT_EQ(show(Chain(d, ModifiedLayout<Tagged, Inner>(Tagged{}, Inner(log, 1))), 0), text);
  auto back = TF::readWholeText(text, Chain::readsPrec);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->modifier(), d);
  // The same fields in the other order are refused, as the reader follows the declared order.
  EXPECT_FALSE(TF::readWholeText("ModifiedLayout (Declared {ws = [7,9], n = -2}) (ModifiedLayout (Tagged 0) (Inner 1))",
                                 Chain::readsPrec));
}

TEST_F(ModifierTest, TheBoxRestoresAWholeChainAndRefusesAnother) {
  // The configured chain holds zeros throughout and serves to say which type to read. The saved
  // text has 4, 9 and 1, so matching output can only come from the text.
  const Layout configured = Layout::box(ProbeChain(Probe{}, ModifiedLayout<Tagged, Inner>(Tagged{}, Inner(log))));
  Probe p;
  p.n = 4;
  Tagged t;
  t.n = 9;
  const std::string saved = show(ProbeChain(p, ModifiedLayout<Tagged, Inner>(t, Inner(log, 1))), 0);
  auto back = readsLayout(configured, saved);
  ASSERT_EQ(back.size(), 1u);
  // Each reading pairs a layout with the text left over, so an empty remainder means that the
  // whole input was used.
  EXPECT_TRUE(back[0].second.empty());
  EXPECT_EQ(back[0].first.show(), saved);
  // A text of another chain gives an empty list of readings, not an exception.
  EXPECT_TRUE(readsLayout(configured, show(ModifiedLayout<Plain, Inner>(Plain{}, Inner(log)), 0)).empty());
}

}  // namespace

// The status-line printer: the workspace section by class, the sections
// and their order, the guard, and the urgent list it reads. The title
// lookup needs a server; the lines with a title are in StatusBarXTest.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Kestil/Hooks/StatusBar/Fixture.hpp"
#include "Kestil/Hooks/StatusBar/PP.hpp"
#include "Kestil/Hooks/UrgencyHook.hpp"
#include "Kestil/Util/ExtensibleState.hpp"

namespace {

using namespace Kestil::Core;
using namespace Kestil::Hooks::StatusBar::PP;
namespace SS = Kestil::StackSet;
namespace ES = Kestil::Util::ExtensibleState;
using Kestil::Hooks::UrgencyHook::Urgents;

// A layout with fixed answers: it shows as "L", which is what the layout section prints, handles
// no message and is never read back from text.
class L : public LayoutClass {
 public:
  void showsPrec(std::string& out, int) const override { out += "L"; }
  TypeId typeId() const override { return {"Test", "L"}; }
  LayoutPtr handleMessage(X&, const SomeMessage&) const override { return nullptr; }
  std::string description() const override { return "L"; }
  static Kestil::TextForm::Readings<L> readsPrec(int, Kestil::TextForm::Input) { return {}; }
};

const std::vector<std::string> nine{"1", "2", "3", "4", "5", "6", "7", "8", "9"};

// Workspaces "1".."9" on `screens` screens, "1" on the current one; each
// entry puts windows on a tag, the first of them focused.
WindowStackSet windowSet(const std::map<std::string, std::vector<Window>>& windows, int screens = 1) {
  // With n screens the first tag is current, the next n - 1 are visible and the rest hidden, so
  // two screens put "2" on the second one.
  auto s = SS::new_<WindowStackSet>(Layout::box(L()), nine,
                                    std::vector<ScreenDetail>(static_cast<std::size_t>(screens)));
  SS::forEachWorkspace(s, [&](WindowWorkspace& w) {
    // A tag without an entry keeps its empty stack and counts as an empty workspace.
    if (auto it = windows.find(w.tag); it != windows.end()) w.stack = SS::differentiate(it->second);
    // The result false lets the walk go on to the next workspace; windows may be wanted on several
    // tags.
    return false;
  });
  return s;
}

// Hands the list back as it came, so the rows show the order in which the workspaces are gathered:
// current, visible, hidden.
const WorkspaceSort unsorted = [](std::vector<WindowWorkspace> ws) { return ws; };

struct Case {
  std::string name;
  std::map<std::string, std::vector<Window>> windows;
  int screens;
  std::vector<Window> urgents;
  // Edits the row's own copy of the default record; null leaves the defaults as they are.
  std::function<void(PP&)> change;
  std::string section;
};

TEST(PprWindowSet, PrintsEachWorkspaceByItsClass) {
  auto star = [](const std::string& s) { return "*" + s + "*"; };
  // The rows settle which printer wins when several fit: first the one wsPrinters chooses, then
  // urgent, then current, visible or hidden. By default the current tag prints as [1], a visible
  // one as <2>, hidden and urgent ones bare, and an empty hidden one as nothing. Whatever prints
  // as nothing also takes no separator, which is why "[1] 3" has no gaps for 2 or 4 to 9.
  const std::vector<Case> cases{
      {"current with windows, one hidden", {{"1", {10}}, {"3", {30}}}, 1, {}, nullptr, "[1] 3"},
      {"an empty current workspace is printed", {{"3", {30}}}, 1, {}, nullptr, "[1] 3"},
      {"urgent and current: urgent only", {{"1", {10}}, {"3", {30}}}, 1, {10}, nullptr, "1 3"},
      {"urgent with its own printer", {{"1", {10}}, {"3", {30, 31}}}, 1, {31},
       [&](PP& p) { p.urgentWsFormat = star; }, "[1] *3*"},
      {"urgent ids of no window mark nothing", {{"1", {10}}}, 1, {99, 98}, nullptr, "[1]"},
      {"urgent id listed twice", {{"3", {30}}}, 1, {30, 30}, [&](PP& p) { p.urgentWsFormat = star; },
       "[1] *3*"},
      {"an empty visible workspace", {{"1", {10}}}, 2, {}, nullptr, "[1] <2>"},
      {"an empty visible workspace with its own printer", {{"1", {10}}}, 2, {},
       [&](PP& p) { p.visibleEmptyWsFormat = star; }, "[1] *2*"},
      {"a visible workspace with windows ignores that printer", {{"2", {20}}}, 2, {},
       [&](PP& p) { p.visibleEmptyWsFormat = star; }, "[1] <2>"},
      {"hidden empty ones can be printed too", {{"1", {10}}}, 1, {},
       [](PP& p) { p.hiddenEmptyWsFormat = [](const std::string& s) { return "." + s; }; },
       "[1] .2 .3 .4 .5 .6 .7 .8 .9"},
      {"a renamer that empties the current tag", {{"1", {10}}, {"3", {30}}}, 1, {},
       [](PP& p) { p.wsRenamer = [](const std::string& t, const WindowWorkspace&) { return t == "1" ? "" : t; }; },
       "3"},
      {"the renamer sees the workspace", {{"3", {30, 31}}}, 1, {},
       [](PP& p) {
         p.wsRenamer = [](const std::string& t, const WindowWorkspace& w) {
           // Workspace 3 holds two windows and becomes "3#2"; one without a stack keeps its tag,
           // so the empty current one still prints as [1].
           return w.stack ? t + "#" + std::to_string(SS::integrate(*w.stack).size()) : t;
         };
       },
       "[1] 3#2"},
      {"a chosen printer wins over urgent", {{"1", {10}}, {"3", {30}}}, 1, {30},
       [&](PP& p) {
         p.wsPrinters = [&](const WS& ws) -> std::optional<Printer> {
           if (ws.printedWorkspace.tag == "3") return Printer(star);
           // No choice here means the usual printer for the class is taken, so 1 still prints as
           // [1].
           return std::nullopt;
         };
       },
       "[1] *3*"},
      {"a chosen printer sees the context", {{"1", {10}}, {"4", {40}}}, 1, {40},
       [](PP& p) {
         p.wsPrinters = [](const WS& ws) -> std::optional<Printer> {
           if (!isUrgent(ws)) return std::nullopt;
           const std::string sep = ws.printerRecord.wsSeparator;
           // One urgent window and eight hidden workspaces, nine tags less the one on the screen,
           // give the 9 in "u4 9".
           const auto n = ws.urgentWindows.size() + ws.renderedWindowSet.hidden.size();
           // The separator and the number are copied into the printer, because it is called after
           // this function has returned.
           return Printer([sep, n](const std::string& s) { return "u" + s + sep + std::to_string(n); });
         };
       },
       "[1] u4 9"},
      {"separators", {{"1", {10}}, {"2", {20}}, {"5", {50}}}, 1, {},
       [](PP& p) { p.wsSeparator = "|"; }, "[1]|2|5"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so that one row's change does not reach the next.
    PP pp = defaultPrinterRecord;
    if (c.change) c.change(pp);
    const auto s = windowSet(c.windows, c.screens);
    EXPECT_EQ(pprWindowSet(unsorted, c.urgents, pp, s), c.section) << c.name;
  }
}

TEST(PprWindowSet, SortsBeforePrintingAndTheCurrentMayMove) {
  // view brings "3" to the current screen and sends "1" to the hidden ones, so the current tag is
  // no longer the first of the configured list.
  auto s = SS::view("3", windowSet({{"1", {10}}, {"3", {30}}}));
  const WorkspaceSort reversed = [](std::vector<WindowWorkspace> ws) {
    std::reverse(ws.begin(), ws.end());
    return ws;
  };
  // workspaces order is 3, then hidden in their stored order: 1 2 4 ... 9.
  EXPECT_EQ(pprWindowSet(unsorted, {}, defaultPrinterRecord, s), "[3] 1");
  EXPECT_EQ(pprWindowSet(reversed, {}, defaultPrinterRecord, s), "1 [3]");
  // A sort may also drop workspaces. With none left the section is empty, even though window 10 is
  // urgent.
  const WorkspaceSort none = [](std::vector<WindowWorkspace>) { return std::vector<WindowWorkspace>{}; };
  EXPECT_EQ(pprWindowSet(none, {10}, defaultPrinterRecord, s), "");
}

TEST(IsUrgent, CountsAWindowForItsFirstWorkspace) {
  // On two screens "1" is current, "2" visible and "3" hidden, so the lookup passes the first two
  // before it comes to window 30.
  auto s = windowSet({{"1", {10}}, {"3", {30}}}, 2);
  const std::vector<Window> urgents{30};
  const PP& pp = defaultPrinterRecord;
  auto urgent = [&](const WindowWorkspace& w) { return isUrgent(WS{urgents, s, w, pp}); };
  EXPECT_FALSE(urgent(s.current.workspace));
  EXPECT_FALSE(urgent(s.visible[0].workspace));
  // The iterator stays valid below: the stacks of the hidden workspaces change, but not their
  // number.
  const auto three = std::find_if(s.hidden.begin(), s.hidden.end(), [](auto& w) { return w.tag == "3"; });
  EXPECT_TRUE(urgent(*three));
  // The same window on a later workspace too: only the first counts.
  three->stack = SS::differentiate(std::vector<Window>{30});
  // Visible workspaces are searched before hidden ones, so window 30 now belongs to "2", and "3"
  // loses the mark though it still holds the window.
  s.visible[0].workspace.stack = SS::differentiate(std::vector<Window>{30});
  EXPECT_TRUE(urgent(s.visible[0].workspace));
  EXPECT_FALSE(urgent(*three));
  // A workspace that is not in the set still counts by its tag.
  WindowWorkspace copy = s.visible[0].workspace;
  // Even without its stack the copy counts as urgent: the window is looked up in the set, and only
  // the tag found there is compared with the copy's.
  copy.stack.reset();
  EXPECT_TRUE(urgent(copy));
}

// ---- the whole line --------------------------------------------------------

struct Rendering {
  // x is built from the two members above it and goes on referring to them. That is why conf can
  // still be filled in the constructor's body, and why the tests read state directly after a
  // rendering through x.
  XConf conf;
  XState state;
  X x{conf, state};
  // The tags are those of the configuration, which the default sort follows; they may differ from
  // the tags in the window set.
  explicit Rendering(WindowStackSet s, std::vector<std::string> tags = nine)
      : state(Kestil::Test::StatusBar::stateWith(std::move(s))) {
    conf.activeConfig = std::make_shared<const XConfig<Layout>>(Kestil::Test::StatusBar::bareConfig(std::move(tags)));
  }
};

// No focused window: nothing asks the server for a title.
WindowStackSet unfocused() { return windowSet({{"3", {30}}}); }

TEST(DynamicLogString, SectionsAndTheirOrder) {
  struct LineCase {
    std::string name;
    std::function<void(PP&)> change;
    std::string line;
  };
  // Three ways for a logger to add no section: an empty text, no value, and a Failure, which is
  // held back so that the loggers after it still run.
  const Action<std::optional<std::string>> empty = [](X&) { return std::optional<std::string>(""); };
  const Action<std::optional<std::string>> nothing = [](X&) { return std::optional<std::string>(); };
  const Action<std::optional<std::string>> failing = [](X&) -> std::optional<std::string> {
    throw Failure("logger failed");
  };
  auto says = [](std::string s) { return Action<std::optional<std::string>>([s](X&) { return s; }); };
  // The sections come in the order workspaces, layout, title, then the extra loggers. No window
  // has the focus, so the title is empty and drops out together with its separator. Empty sections
  // go only after sectionOrder and titleFormat have run, which is why both of them still see the
  // empty title.
  const std::vector<LineCase> cases{
      {"the defaults", nullptr, "[1] 3 : L"},
      {"extra loggers that give nothing add no separator", [&](PP& p) { p.extraLoggers = {empty, nothing, failing}; },
       "[1] 3 : L"},
      {"extra sections in logger order", [&](PP& p) { p.extraLoggers = {says("x"), failing, says("y")}; },
       "[1] 3 : L : x : y"},
      {"an order that drops everything", [](PP& p) { p.sectionOrder = [](auto) { return std::vector<std::string>{}; }; },
       ""},
      {"the order sees the empty title in its place",
       [](PP& p) {
         p.sectionOrder = [](std::vector<std::string> s) {
           // Shows what was passed in: three sections, with the empty title at position 2, give
           // "3e", and the other two follow in swapped order.
           return std::vector<std::string>{std::to_string(s.size()) + (s[2].empty() ? "e" : "f"), s[1], s[0]};
         };
       },
       "3e : L : [1] 3"},
      {"layout and separator", [](PP& p) {
         p.layoutFormat = [](const std::string& s) { return "(" + s + ")"; };
         p.sectionSeparator = " | ";
       }, "[1] 3 | (L)"},
      {"the title printers see the empty title",
       [](PP& p) { p.titleFormat = [](const std::string& s) { return "t=" + s; }; }, "[1] 3 : L : t="},
      {"filtering out the current workspace keeps layout and title",
       [](PP& p) { p = filterOutWsPP({"1"}, p); }, "3 : L"},
      {"filtering twice", [](PP& p) { p = filterOutWsPP({"3"}, filterOutWsPP({"1"}, p)); }, "L"},
      {"filtering what is not there", [](PP& p) { p = filterOutWsPP({"NSP", ""}, p); }, "[1] 3 : L"},
  };
  for (const auto& c : cases) {
    Rendering r(unfocused());
    PP pp = defaultPrinterRecord;
    if (c.change) c.change(pp);
    // The form with the underscore lets a failure out, the other one turns it into a mark. When
    // nothing fails the two have to agree.
    EXPECT_EQ(dynamicLogString_(r.x, pp), c.line) << c.name;
    EXPECT_EQ(dynamicLogString(r.x, pp), c.line) << c.name;
  }
}

TEST(DynamicLogString, FilterOutRunsBeforeTheOldSort) {
  Rendering r(windowSet({{"3", {30}}}));
  PP pp = defaultPrinterRecord;
  std::vector<std::string> seen;
  // Notes the tags that reach the record's own sort. The filter wraps that sort, so only "1" and
  // "3" should arrive once the seven other tags are filtered out.
  pp.wsSortAction = [&seen](X&) -> WorkspaceSort {
    return [&seen](std::vector<WindowWorkspace> ws) {
      for (auto& w : ws) seen.push_back(w.tag);
      return ws;
    };
  };
  EXPECT_EQ(dynamicLogString_(r.x, filterOutWsPP({"2", "4", "5", "6", "7", "8", "9"}, pp)), "[1] 3 : L");
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "3"}));
}

TEST(DynamicLogString, TheDefaultSortFollowsTheConfiguredTags) {
  // The configuration below lists only "c" and "b". Those two come first, in that order, and the
  // tags it does not list follow as they came: NSP, then a.
  auto s = SS::new_<WindowStackSet>(Layout::box(L()), {"b", "NSP", "a", "c"}, {ScreenDetail{}});
  Window next = 1;
  SS::forEachWorkspace(s, [&next](WindowWorkspace& w) {
    // The hidden workspaces need a window to be printed at all. "b" is current and stays empty, so
    // there is no focused window whose title would be asked for.
    if (w.tag != "b") w.stack = SS::differentiate(std::vector<Window>{next++});
    return false;
  });
  Rendering r(s, {"c", "b"});
  EXPECT_EQ(dynamicLogString_(r.x, defaultPrinterRecord), "c [b] NSP a : L");
  EXPECT_EQ(dynamicLogString_(r.x, filterOutWsPP({"NSP"}, defaultPrinterRecord)), "c [b] a : L");
}

TEST(DynamicLogString, AFailureGivesTheMarkAndDropsTheStateChanges) {
  Rendering r(windowSet({{"3", {30}}}));
  // State restored from text stays a string until it is first asked for; rendering reads this one
  // to find window 30 urgent, and so reaches the printer that throws.
  r.state.extensionStates.mut()["Urgents"] = std::string("Urgents {fromUrgents = [30]}");
  PP pp = defaultPrinterRecord;
  pp.urgentWsFormat = [](const std::string&) -> std::string { throw Failure("printer failed"); };
  EXPECT_THROW(dynamicLogString_(r.x, pp), Failure);
  // Puts the text back, so that the check after the next call speaks for that call alone and not
  // for the one that let the failure out.
  r.state.extensionStates.mut()["Urgents"] = std::string("Urgents {fromUrgents = [30]}");
  EXPECT_EQ(dynamicLogString(r.x, pp), "_|_");
  // Reading the list replaces the string by a live value. Finding the string again shows that the
  // state from before the rendering was put back.
  EXPECT_TRUE(std::holds_alternative<std::string>(r.state.extensionStates->at("Urgents")))
      << "the list read during the failed rendering is not kept";

  // Printers the record leaves unset fail the same way.
  PP unset = defaultPrinterRecord;
  unset.currentWsFormat = nullptr;
  EXPECT_EQ(dynamicLogString(r.x, unset), "_|_");
  PP badSort = defaultPrinterRecord;
  // This failure comes while the sort is being fetched, before a workspace is printed, and gives
  // the same mark.
  badSort.wsSortAction = [](X&) -> WorkspaceSort { throw Failure("no sort"); };
  EXPECT_EQ(dynamicLogString(r.x, badSort), "_|_");
}

// A number kept as extension state, 0 until something is stored. Reading it back tells which
// logger's change has survived.
struct Mark {
  static constexpr TypeId typeId{"Test", "Mark"};
  static Mark initialValue() { return {0}; }
  static std::shared_ptr<const ExtensionValue> extensionType(Mark m) { return std::make_shared<StateExtension<Mark>>(m); }
  int n;
};

TEST(DynamicLogString, ALoggersFailureDropsOnlyItsOwnChanges) {
  Rendering r(unfocused());
  PP pp = defaultPrinterRecord;
  // The first logger stores 1, the second stores 2 and then fails, the third prints what it finds.
  // It prints 1: the failing logger's change is undone, while the earlier one stays.
  pp.extraLoggers = {
      [](X& x) { ES::put(x, Mark{1}); return std::optional<std::string>("one"); },
      [](X& x) -> std::optional<std::string> { ES::put(x, Mark{2}); throw Failure("two"); },
      [](X& x) { return std::optional<std::string>(std::to_string(ES::get<Mark>(x).n)); },
  };
  EXPECT_EQ(dynamicLogString(r.x, pp), "[1] 3 : L : one : 1");
  EXPECT_EQ(ES::get<Mark>(r.x).n, 1) << "the state changes of a rendering that succeeds stay";
}

TEST(DynamicLogString, RestoredUrgentsMarkTheirWorkspace) {
  // The current workspace gets an empty list of windows, so the title needs no server.
  Rendering r(windowSet({{"1", {}}, {"3", {30}}, {"5", {50}}}));
  r.state.extensionStates.mut()["Urgents"] = std::string("Urgents {fromUrgents = [50]}");
  PP pp = defaultPrinterRecord;
  pp.urgentWsFormat = [](const std::string& s) { return "!" + s; };
  EXPECT_EQ(dynamicLogString(r.x, pp), "[1] 3 !5 : L");
  EXPECT_EQ(ES::get<Urgents>(r.x).fromUrgents, (std::vector<Window>{50})) << "read once, then live";
  // After the first read the entry holds the live value in place of the text.
  ASSERT_FALSE(std::holds_alternative<std::string>(r.state.extensionStates->at("Urgents")));

  Rendering none(unfocused());
  EXPECT_EQ(dynamicLogString(none.x, pp), "[1] 3 : L");
  // Asking for the list when there is no entry must not create one.
  EXPECT_EQ(none.state.extensionStates->count("Urgents"), 0u) << "no list restored, none written";
}

}  // namespace

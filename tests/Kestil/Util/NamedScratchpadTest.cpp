// Scratchpad state: filling it from the configured records, exclusive
// groups, and the manage hook's order, all without a server.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "Kestil/Util/ExtensibleState.hpp"
#include "Kestil/Util/NamedScratchpad.hpp"
#include "support/Sets.hpp"

namespace {

using namespace Kestil::Util::NamedScratchpad;
using namespace Kestil::Core;
namespace ES = Kestil::Util::ExtensibleState;
using Strings = std::vector<std::string>;

// A record that accepts one window and whose hook floats it at x = mark/10,
// so tests can tell records and hook order apart.
NS record(const std::string& name, Window accepts, long mark, const std::string& command = "") {
  return NS{name, command.empty() ? name + "-cmd" : command, [accepts](X&, Window w) { return w == accepts; },
            [mark](X&, Window w) -> WindowSetTransform {
              return [w, mark](WindowStackSet s) {
                s.floating.insert_or_assign(w, Kestil::StackSet::RationalRect{Kestil::Test::q(mark, 10), 0, 0, 0});
                return s;
              };
            }};
}

struct Scratch : ::testing::Test {
  XConf conf;
  XState state{Kestil::Test::screens({{0, 0, 100, 100}}), {}, {}, {}, {}, 0};
  X x{conf, state};

  NSPState stored() { return ES::get<NSPState>(x); }
  static Strings commands(const std::vector<NS>& rs) {
    Strings r;
    for (auto& n : rs) r.push_back(n.nsName + ":" + n.nsCommand);
    return r;
  }
  static Strings keys(const NSPState& s) {
    Strings r;
    for (auto& [k, v] : s.scratchpadsByName) r.push_back(k + ":" + v.nsCommand);
    return r;
  }
};

TEST_F(Scratch, ExclusiveGroupsListTheOtherMembers) {
  struct Case {
    std::vector<Strings> groups;
    std::map<std::string, Strings> expected;
  } cases[] = {
      {{{"a", "b", "c"}}, {{"a", {"b", "c"}}, {"b", {"a", "c"}}, {"c", {"b", "a"}}}},
      {{{"a", "b"}, {"a", "c"}}, {{"a", {"c", "b"}}, {"b", {"a"}}, {"c", {"a"}}}},
      // Listed twice, counted once: never its own partner.
      {{{"a", "b", "a"}}, {{"a", {"b"}}, {"b", {"a"}}}},
      {{{"a", "a"}}, {{"a", {}}}},
      {{}, {}},
  };
  for (auto& c : cases) EXPECT_EQ(exclusiveNames(c.groups), c.expected);
}

TEST_F(Scratch, AddExclusivesStoresPlaceholdersUntilTheFill) {
  addExclusives(x, {{"a", "b"}});
  NSPState st = stored();
  EXPECT_TRUE(st.scratchpadsByName.empty());
  ASSERT_EQ(st.exclusiveGroups.at("a").size(), 1u);
  const NS& placeholder = st.exclusiveGroups.at("a").front();
  EXPECT_EQ(placeholder.nsName, "b");
  EXPECT_EQ(placeholder.nsCommand, "");
  EXPECT_FALSE(placeholder.nsQuery(x, 1));
  auto set = *state.stackSet;
  EXPECT_EQ(placeholder.nsHook(x, 1)(set), set);

  // Two records named "a": the later wins in the map and in the groups;
  // "zz" has no record and keeps its placeholder.
  addExclusives(x, {{"a", "b", "zz"}});
  st = fillNSPState(x, {record("a", 1, 1, "first"), record("b", 2, 2), record("a", 3, 3, "second")});
  EXPECT_EQ(keys(st), (Strings{"a:second", "b:b-cmd"}));
  EXPECT_EQ(commands(st.exclusiveGroups.at("b")), (Strings{"a:second", "zz:"}));
  EXPECT_EQ(commands(st.exclusiveGroups.at("zz")), (Strings{"b:b-cmd", "a:second"}));
  EXPECT_EQ(keys(stored()), keys(st));

  // Filled: later fills only read, whatever list they get.
  EXPECT_EQ(keys(fillNSPState(x, {record("c", 4, 4)})), keys(st));
  // New groups get the filled records at once.
  addExclusives(x, {{"b", "c"}});
  st = stored();
  EXPECT_EQ(keys(st), (Strings{"a:second", "b:b-cmd"}));
  EXPECT_EQ(commands(st.exclusiveGroups.at("c")), (Strings{"b:b-cmd"}));
  EXPECT_EQ(commands(st.exclusiveGroups.at("b")), (Strings{"c:"}));
}

TEST_F(Scratch, AnEmptyListLeavesTheStateUnfilled) {
  EXPECT_TRUE(fillNSPState(x, {}).scratchpadsByName.empty());
  EXPECT_EQ(keys(fillNSPState(x, {record("a", 1, 1)})), (Strings{"a:a-cmd"}));
}

TEST_F(Scratch, ManageHookAppliesTheSmallestNameLast) {
  // "b" is listed first but its name sorts after "a": a's rectangle stays.
  const auto hook = namedScratchpadManageHook({record("b", 7, 2), record("a", 7, 1), record("c", 8, 3)});
  const auto s = *state.stackSet;
  EXPECT_EQ(hook(x, 7)(s).floating.at(7).x, Kestil::Test::q(1, 10));
  EXPECT_EQ(hook(x, 8)(s).floating.at(8).x, Kestil::Test::q(3, 10));
  EXPECT_EQ(hook(x, 9)(s), s);
  EXPECT_EQ(keys(stored()), (Strings{"a:a-cmd", "b:b-cmd", "c:c-cmd"}));
}

TEST_F(Scratch, EveryWayInMarksTheParkingWorkspace) {
  const std::pair<const char*, std::function<void(X&)>> ways[] = {
      {"start-up", [](X& x) { addExclusives(x, {{"a", "b"}}); }},
      {"a new window", [](X& x) { namedScratchpadManageHook({record("a", 1, 1)})(x, 2); }},
      {"a toggle's fill, nothing configured", [](X& x) { fillNSPState(x, {}); }},
  };
  for (const auto& [what, way] : ways) {
    SCOPED_TRACE(what);
    XState fresh{Kestil::Test::screens({{0, 0, 100, 100}}), {}, {}, {}, {}, 0};
    X in{conf, fresh};
    way(in);
    EXPECT_EQ(parkingWorkspaces(fresh), (std::set<std::string>{"NSP"}));
    // Saved with the window set, and known from the saved text before any
    // extension has run in the next process.
    const std::string key(ParkingWorkspaces::typeId.name);
    const auto& live = std::get<std::shared_ptr<const ExtensionValue>>(fresh.extensionStates->at(key));
    ASSERT_TRUE(live && live->persistent());
    XState next{fresh.stackSet, {}, {}, {}, {}, 0};
    next.extensionStates.mut()[key] = live->show();
    EXPECT_EQ(parkingWorkspaces(next), (std::set<std::string>{"NSP"}));
  }
}

}  // namespace

/*
 * Checks a store of per-type state in which a slot, keyed by the type's name, holds either a live
 * value or text saved earlier. Reading a slot that holds text parses it for a persistent type and
 * puts the live value in its place, while a live-only type leaves the text alone until a put
 * overwrites it. The types defined first cover both kinds and a name clash. The fixture looks into
 * the slots directly to see which form they hold.
 */
#include "Kestil/Util/ExtensibleState.hpp"
#include "support/FullLayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestil::Core;
namespace ES = Kestil::Util::ExtensibleState;
namespace TF = Kestil::TextForm;

namespace {

// Persistent; prints as "Counter n". The text "Twice" reads two ways;
// "Half B" reads whole as 3 and, leaving " B", as 4.
struct Counter {
  static constexpr TypeId typeId{"Kestil.Test", "Counter"};
  static Counter initialValue() { return {0}; }
  // The wrapper chosen here decides whether the type counts as persistent: this one answers true
  // to persistent(), the StateExtension used by Live answers false.
  static std::shared_ptr<const ExtensionValue> extensionType(Counter c) {
    return std::make_shared<PersistentExtension<Counter>>(c);
  }
  static void showsPrec(std::string& out, int prec, const Counter& c) {
    TF::ApplyShows(out, prec, "Counter").arg([](std::string& o, int p, int v) { TF::showInteger(o, p, v); }, c.n).end();
  }
  // Collects every reading that applies instead of stopping at the first, each with the input it
  // leaves unread. Ambiguous text therefore shows up as more than one element.
  static TF::Readings<Counter> readsPrec(int prec, TF::Input in) {
    return TF::enclosable(prec, in, [](int p, TF::Input in) {
      TF::Readings<Counter> out;
      if (auto rest = TF::applyStart(p, in, "Counter"))
        for (auto& [v, r] : TF::readIntegral<int>(11, *rest)) out.push_back({{v}, r});
      if (auto rest = TF::ident(in, "Twice")) {
        out.push_back({{1}, *rest});
        out.push_back({{2}, *rest});
      }
      if (auto rest = TF::ident(in, "Half")) {
        if (auto whole = TF::ident(*rest, "B")) out.push_back({{3}, *whole});
        out.push_back({{4}, *rest});
      }
      return out;
    });
  }
  bool operator==(const Counter&) const = default;
  int n;
};

// Live only.
struct Live {
  static constexpr TypeId typeId{"Kestil.Test", "Live"};
  static Live initialValue() { return {7}; }
  static std::shared_ptr<const ExtensionValue> extensionType(Live v) { return std::make_shared<StateExtension<Live>>(v); }
  bool operator==(const Live&) const = default;
  int n;
};

// Another module's type of the same name as Counter: the same slot.
struct OtherCounter {
  static constexpr TypeId typeId{"Kestil.Other", "Counter"};
  // Differs from Counter's 0, so a result tells which type's initial value was used.
  static OtherCounter initialValue() { return {-1}; }
  static std::shared_ptr<const ExtensionValue> extensionType(OtherCounter v) {
    return std::make_shared<StateExtension<OtherCounter>>(v);
  }
  int n;
};

using Kestil::Test::Full;

struct ExtensibleStateTest : testing::Test {
  XConf conf;
  XState state{Kestil::StackSet::new_<WindowStackSet>(Layout::box(Full()), {"1"}, {ScreenDetail{}}),
               {}, {}, {}, {}, 0};
  X x{conf, state};

  // Looks at the slot without get, which could turn saved text into a live value and so change
  // what is being checked. Null means that the slot is missing or still holds text.
  const ExtensionValue* live(const std::string& key) {
    auto it = state.extensionStates->find(key);
    if (it == state.extensionStates->end()) return nullptr;
    auto p = std::get_if<std::shared_ptr<const ExtensionValue>>(&it->second);
    return p ? p->get() : nullptr;
  }
  std::optional<std::string> text(const std::string& key) {
    auto it = state.extensionStates->find(key);
    if (it == state.extensionStates->end()) return std::nullopt;
    auto p = std::get_if<std::string>(&it->second);
    return p ? std::optional<std::string>(*p) : std::nullopt;
  }
};

TEST_F(ExtensibleStateTest, GetOfAnEmptySlotWritesNothing) {
  EXPECT_EQ(ES::get<Counter>(x).n, 0);
  EXPECT_EQ(ES::get<Live>(x).n, 7);
  EXPECT_TRUE(state.extensionStates->empty());
}

TEST_F(ExtensibleStateTest, StoredTextOfAPersistentType) {
  struct Case {
    std::string stored;
    int value;
  };
  // Text counts only if it has a single reading that leaves nothing over; otherwise the initial
  // value 0 is used. "Half" reads only as 4 and is taken. "Half B" reads whole as 3 but also as 4
  // with " B" left, so it gives 0, as does "Counter 5 " with its trailing space.
  const std::vector<Case> cases{
      {"Counter 5", 5},    {"((Counter 5))", 5}, {"Counter (-3)", -3}, {"Counter 5 ", 0},
      {"\nCounter 5", 5},  {"Twice", 0},         {"", 0},              {"Counter", 0},
      {"garbage ]]", 0},   {"Half", 4},          {"Half B", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("stored " + c.stored);
    // The previous case left a live value in the slot, which would be read in place of the new
    // text.
    state.extensionStates.mut().clear();
    state.extensionStates.mut()["Counter"] = c.stored;
    EXPECT_EQ(ES::get<Counter>(x).n, c.value);
    // Claimed: a live value now, printed as the state file would store it.
    ASSERT_NE(live("Counter"), nullptr);
    EXPECT_TRUE(live("Counter")->persistent());
    EXPECT_EQ(live("Counter")->show(), "Counter " + (c.value < 0 ? "(" + std::to_string(c.value) + ")"
                                                                  : std::to_string(c.value)));
    // This second read is served by the live value, as the text was replaced by the first.
    EXPECT_EQ(ES::get<Counter>(x).n, c.value);
  }
}

TEST_F(ExtensibleStateTest, StoredTextOfALiveTypeStays) {
  state.extensionStates.mut()["Live"] = std::string("Live 9");
  EXPECT_EQ(ES::get<Live>(x).n, 7);
  EXPECT_EQ(text("Live"), "Live 9");
  ES::put(x, Live{8});
  EXPECT_EQ(text("Live"), std::nullopt);
  EXPECT_FALSE(live("Live")->persistent());
  EXPECT_EQ(ES::get<Live>(x).n, 8);
}

TEST_F(ExtensibleStateTest, PutBeforeGetReplacesTheTextUnread) {
  state.extensionStates.mut()["Counter"] = std::string("Counter 5");
  ES::put(x, Counter{2});
  EXPECT_EQ(ES::get<Counter>(x).n, 2);
}

TEST_F(ExtensibleStateTest, WritesEvenWhenEqual) {
  ES::put(x, Counter{3});
  // The stored values are equal, so only the object's address can reveal a write. These pointers
  // are for comparison and must not be dereferenced after the slot is overwritten.
  const ExtensionValue* first = live("Counter");
  ES::put(x, Counter{3});
  const ExtensionValue* second = live("Counter");
  EXPECT_NE(first, second);
  ES::modifyM<Counter>(x, [](X&, Counter c) { return c; });
  EXPECT_NE(live("Counter"), second);
  EXPECT_EQ(ES::get<Counter>(x).n, 3);
}

// The result tells whether the function returned something different from what was read, and only
// then is the slot written: 3 to 3 keeps the same object, 3 to 4 replaces it.
TEST_F(ExtensibleStateTest, ModifiedM) {
  ES::put(x, Counter{3});
  const ExtensionValue* before = live("Counter");
  EXPECT_FALSE(ES::modifiedM<Counter>(x, [](X&, Counter c) { return c; }));
  EXPECT_EQ(live("Counter"), before) << "an equal value is not written";
  EXPECT_TRUE(ES::modifiedM<Counter>(x, [](X&, Counter c) { return Counter{c.n + 1}; }));
  EXPECT_EQ(ES::get<Counter>(x).n, 4);

  // A saved text is claimed by the read even when nothing changes.
  state.extensionStates.mut()["Counter"] = std::string("Counter 6");
  EXPECT_FALSE(ES::modifiedM<Counter>(x, [](X&, Counter c) { return c; }));
  ASSERT_NE(live("Counter"), nullptr);
  EXPECT_EQ(ES::get<Counter>(x).n, 6);

  // The comparison is with the value read before f ran, not with what f stored.
  EXPECT_FALSE(ES::modifiedM<Counter>(x, [](X& x, Counter c) {
    ES::put(x, Counter{50});
    return c;
  }));
  // The function stored 50 but returned the 6 it was given. That equals the value read, so nothing
  // is written after it and the 50 stays.
  EXPECT_EQ(ES::get<Counter>(x).n, 50);
}

TEST_F(ExtensibleStateTest, ModifyMStoresTheResultLast) {
  std::vector<int> seen;
  ES::modifyM<Counter>(x, [&](X& x, Counter c) {
    seen.push_back(c.n);
    ES::put(x, Counter{100});
    return Counter{c.n + 1};
  });
  EXPECT_EQ(seen, std::vector<int>{0});
  // The 100 stored inside the function is overwritten by its result, 0 + 1.
  EXPECT_EQ(ES::get<Counter>(x).n, 1);
}

TEST_F(ExtensibleStateTest, GetsProjectsAndClaims) {
  state.extensionStates.mut()["Counter"] = std::string("Counter 4");
  EXPECT_EQ(ES::gets<Counter>(x, [](const Counter& c) { return c.n * 10; }), 40);
  ASSERT_NE(live("Counter"), nullptr);
}

TEST_F(ExtensibleStateTest, TypesSharingANameShareTheSlot) {
  ES::put(x, Counter{5});
  // The slot holds a Counter, so this type falls back to its own initial value. After the put of 9
  // the roles swap and Counter reads 0.
  EXPECT_EQ(ES::get<OtherCounter>(x).n, -1);
  EXPECT_EQ(ES::get<Counter>(x).n, 5) << "reading the other type leaves the entry alone";
  ES::put(x, OtherCounter{9});
  EXPECT_EQ(ES::get<OtherCounter>(x).n, 9);
  EXPECT_EQ(ES::get<Counter>(x).n, 0);
  EXPECT_EQ(state.extensionStates->size(), 1u);
}

TEST_F(ExtensibleStateTest, AFailingModifyUnderAGuardLeavesNoTrace) {
  state.extensionStates.mut()["Counter"] = std::string("Counter 6");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(userCode<void>(x, [](X& x) {
    ES::modifyM<Counter>(x, [](X&, Counter) -> Counter { throw Failure("no"); });
  }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "no\n");
  // modifyM reads the slot before calling the function, which would have claimed the text. Finding
  // it here again shows that the guard restored the earlier state.
  EXPECT_EQ(text("Counter"), "Counter 6");
}

}  // namespace

// The urgent-window list: its text form and how the printer reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kestil/Hooks/UrgencyHook.hpp"
#include "Kestil/Util/ExtensibleState.hpp"
#include "Kestil/Hooks/StatusBar/Fixture.hpp"
#include "support/Text.hpp"

namespace {

using namespace Kestil::Core;
using Kestil::Hooks::UrgencyHook::readUrgents;
using Kestil::Hooks::UrgencyHook::Urgents;

// The precedence is that of the surrounding text: at 0 the record stands bare, at 11 it comes back
// in parentheses, as UrgentsText.WrittenAndReadBack checks.
std::string show(const Urgents& u, int prec = 0) { return Kestil::Test::shownAt(u, prec); }
std::optional<Urgents> read(const std::string& text) { return Kestil::Test::readWholeOf<Urgents>(text); }

TEST(UrgentsText, WrittenAndReadBack) {
  EXPECT_EQ(show({}), "Urgents {fromUrgents = []}");
  EXPECT_EQ(show({{1, 2, 3}}), "Urgents {fromUrgents = [1,2,3]}");
  EXPECT_EQ(show({{4194313, 6291462}}), "Urgents {fromUrgents = [4194313,6291462]}");
  // The largest 64-bit id, 2^64 - 1, has to be printed as unsigned; a signed conversion would
  // write -1, a form the reader refuses.
  EXPECT_EQ(show({{18446744073709551615u}}), "Urgents {fromUrgents = [18446744073709551615]}");
  EXPECT_EQ(show({{5}}, 11), "(Urgents {fromUrgents = [5]})");
  // Round trips cover the bare and the parenthesised form. The list 7, 7, 0 shows that duplicates,
  // order and a zero id survive, so the ids are kept as a list and not as a set.
  for (const Urgents& u : std::vector<Urgents>{{}, {{1, 2, 3}}, {{7, 7, 0}}, {{18446744073709551615u, 1}}}) {
    EXPECT_EQ(read(show(u)), u) << show(u);
    EXPECT_EQ(read(show(u, 11)), u) << show(u, 11);
  }
}

TEST(UrgentsText, Reads) {
  struct Case {
    std::string text;
    std::vector<Window> ids;
  };
  // Spaces, newlines and extra parentheses may surround tokens, even a single number. Hexadecimal
  // and octal are read too: 0x10 gives 16 and 0o10 gives 8.
  const std::vector<Case> cases{
      {"Urgents {fromUrgents = []}", {}},
      {"( Urgents { fromUrgents = [ 1 , 2 ] } )", {1, 2}},
      {"Urgents\n{\nfromUrgents\n=\n[\n1\n,\n2\n]\n}", {1, 2}},
      {"((Urgents {fromUrgents = [(3)]}))", {3}},
      {"Urgents {fromUrgents = [0x10,0o10]}", {16, 8}},
      {"Urgents {fromUrgents = [18446744073709551615]}", {18446744073709551615u}},
  };
  for (const auto& c : cases) {
    const auto r = read(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(r->fromUrgents, c.ids) << c.text;
  }
}

// A refusal is an empty optional for the whole text, never a partial list: a missing bracket, a
// trailing comma, a negative id or text left after the record loses the ids that were readable.
TEST(UrgentsText, Refuses) {
  for (const std::string t : {
           "Urgents {fromUrgents = [1,2]",
           "Urgents {urgents = [1]}",
           "Urgents {fromUrgents = [18446744073709551616]}",  // 0 modulo 2^64
           "Urgents {fromUrgents = [-1]}",
           "Urgents {fromUrgents = [1,]}",
           "Urgents {fromUrgents = 1}",
           "Urgents fromUrgents = [1]",
           "Urgents {fromUrgents = [1]} Urgents",
           "StatusBarPIDs {getPIDs = fromList []}",
       })
    EXPECT_EQ(read(t), std::nullopt) << t;
}

TEST(ReadUrgents, EntryLifeCycle) {
  XConf conf;
  XState st = Kestil::Test::StatusBar::freshState();
  X x(conf, st);
  // Nothing restored: the empty list, and no entry appears.
  EXPECT_TRUE(readUrgents(x).empty());
  // Reading must leave the map untouched when there is no entry, or a mere look at the list would
  // add one to the extension state.
  EXPECT_EQ(st.extensionStates->count("Urgents"), 0u);

  // A restored text is read once and then lives on as the value.
  st.extensionStates.mut()["Urgents"] = std::string("Urgents {fromUrgents = [9,4,9]}");
  // The ids come back in their written order with the repeated 9 kept.
  EXPECT_EQ(readUrgents(x), (std::vector<Window>{9, 4, 9}));
  // Looked up after the read, because readUrgents replaces the string stored under this key with
  // the parsed value.
  const auto& entry = st.extensionStates->at("Urgents");
  // This has to hold before the next line, since std::get<1> throws if the entry is still the
  // string.
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const ExtensionValue>>(entry));
  EXPECT_EQ(std::get<1>(entry)->show(), "Urgents {fromUrgents = [9,4,9]}");

  // A text out of range reads as nothing at all, not as a wrapped id.
  st.extensionStates.mut()["Urgents"] = std::string("Urgents {fromUrgents = [18446744073709551617]}");
  // The number is 2^64 + 1, which would wrap to window 1.
  EXPECT_TRUE(readUrgents(x).empty());
}

}  // namespace

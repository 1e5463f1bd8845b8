/*
 * Checks the parser that turns textual key descriptions into pairs of modifier mask and key
 * symbol, and the code that nests, filters and merges the resulting bindings. Parser tests compare
 * against literal numbers, using a shared configuration whose modifier mask is 0x40. Actions are
 * opaque functions, so the keymap tests take them from a Trace, run the finished table and compare
 * the text that the actions append to its log. Expected warnings are read by capturing stderr
 * around the call that prints them.
 */
#include "Kestil/Util/EZConfig.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kestil/Prelude.hpp"
#include "support/Records.hpp"

using namespace Kestil::Core;
namespace EZ = Kestil::Util::EZConfig;
namespace NA = Kestil::Util::NamedActions;
using EZ::KeyCombo;
using EZ::KeySequence;

namespace {

XConfig<Layout> record(KeyMask modifierMask) { return Kestil::Test::plainConfig(modifierMask); }

const XConfig<Layout> conf = record(0x40);

TEST(EZConfigTest, AcceptedDescriptionsAndTheirCombos) {
  // Modifier bits are combined with OR, so order and repetition do not matter: "C-S-a" and "S-C-a"
  // both give 4 | 1 = 5, and "C-C-a" stays 4. M1 to M5 are 8, 16, 32, 64 and 128, together 0xF8. A
  // capital adds no shift bit: "M-X" is mask 0x40 with symbol 0x58, while "M-S-x" is 0x41 with
  // 0x78.
  const std::vector<std::pair<std::string, KeySequence>> cases{
      {"M-<Return>", {{0x40, 0xFF0D}}},
      {"M-S-r", {{0x41, 0x72}}},
      {"M-C-3", {{0x44, 0x33}}},
      {"<XF86AudioPlay>", {{0, 0x1008FF14}}},
      {"M-<Space>", {{0x40, 0x20}}},
      {"C-S-a", {{5, 0x61}}},
      {"S-C-a", {{5, 0x61}}},
      {"C-C-a", {{4, 0x61}}},
      {"M--", {{0x40, 0x2D}}},
      {"M-X", {{0x40, 0x58}}},
      {"M-S-x", {{0x41, 0x78}}},
      {"M1-M2-M3-M4-M5-a", {{0xF8, 0x61}}},
      {"<", {{0, 0x3C}}},
      {">", {{0, 0x3E}}},
      {"M", {{0, 0x4D}}},
      {"M-\u00E9", {{0x40, 0xE9}}},
      {"\u00A0", {{0, 0xA0}}},
      {"M-a b", {{0x40, 0x61}, {0, 0x62}}},
      {"M-a  b", {{0x40, 0x61}, {0, 0x62}}},
      {"<Esc> <F12> <KP_9> <Scroll_lock>", {{0, 0xFF1B}, {0, 0xFFC9}, {0, 0xFFB9}, {0, 0xFF14}}},
  };
  for (const auto& [text, keys] : cases) {
    EXPECT_EQ(EZ::readKeySequence(conf, text), keys) << text;
  }
  // "M-" follows the record's mask.
  EXPECT_EQ(EZ::readKeySequence(record(0x8), "M-a"), (KeySequence{{0x8, 0x61}}));
}

// One bad part refuses the whole text. Names are case-sensitive, so "<esc>" fails where "<Esc>"
// parses. "<Return" fails because "<" reads as the less-than key and leaves "Return" with no space
// before it. A no-break space is a key, not a separator, and U+0100 lies just past the Latin-1
// characters that are accepted.
TEST(EZConfigTest, RefusedDescriptions) {
  for (const std::string text :
       {"M-", "<>", "<esc>", " M-a", "M-a ", "M6-x", "M0-x", "a\tb", "", "a\u00A0b", "<Return", "<Scroll_Lock>",
        "<F0>", "<F25>", "M-\xC3", "\xE9", "C-", "a  ", " ", "<XF86NoSuchKey>", "\u0100", "M-a\xFF", "<<Return>", "M-<Return>>"}) {
    // PrintToString escapes tabs and broken UTF-8, which would be unreadable in a failure message.
    EXPECT_EQ(EZ::readKeySequence(conf, text), std::nullopt) << testing::PrintToString(text);
  }
}

// Descriptions of a megabyte, each repeating one part of the grammar: they
// parse or fail, without a stack frame per repetition.
TEST(EZConfigTest, MegabyteDescriptionsParseOrFail) {
  constexpr std::size_t mb = 1 << 20;
  const auto times = [](const std::string& part, std::size_t n) {
    std::string s;
    s.reserve(part.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += part;
    return s;
  };
  struct Case {
    std::string what, text;
    std::optional<std::size_t> combos;  // none: refused
    KeyCombo last;
  };
  // Repeating "M-" sets the same bit 524288 times, so the mask stays 0x40. In the last row each "
  // C-b" is four bytes, so mb / 4 copies after the "a" give 262144 + 1 combos.
  const std::vector<Case> cases{
      {"modifiers, then a key", times("M-", mb / 2) + "a", 1, {0x40, 0x61}},
      {"modifiers alone", times("M-", mb / 2), std::nullopt, {}},
      {"spaces between two keys", "a" + std::string(mb, ' ') + "b", 2, {0, 0x62}},
      {"leading spaces", std::string(mb, ' ') + "a", std::nullopt, {}},
      {"trailing spaces", "a" + std::string(mb, ' '), std::nullopt, {}},
      {"a sequence of keys", "a" + times(" C-b", mb / 4), mb / 4 + 1, {4, 0x62}},
  };
  for (const Case& c : cases) {
    const auto keys = EZ::readKeySequence(conf, c.text);
    // Passing this means both optionals are filled or both are empty, so *c.combos may be read
    // once keys is known to hold a value. Only the label is printed, as the text is a megabyte
    // long.
    ASSERT_EQ(keys.has_value(), c.combos.has_value()) << c.what;
    if (!keys) continue;
    EXPECT_EQ(keys->size(), *c.combos) << c.what;
    EXPECT_EQ(keys->back(), c.last) << c.what;
  }
}

// A parser returns a list of readings, each pairing a value with the unread rest of the input. An
// empty list means failure, and leftover input is not an error at this level.
TEST(EZConfigTest, KeyParsersStandAlone) {
  const auto key = EZ::parseKey();
  EXPECT_EQ(key("<Return>x").size(), 1u);
  EXPECT_EQ(key("<Return>x")[0].second, "x");
  EXPECT_EQ(key("<Ret")[0].first, 0x3Cu);  // the less-than key, "Ret" left over
  const auto mod = EZ::parseModifier(conf);
  EXPECT_EQ(mod("M4-")[0].first, 64u);
  EXPECT_TRUE(mod("M9-").empty());
  EXPECT_TRUE(mod("a").empty());
  EXPECT_EQ(EZ::parseKeyCombo(conf)("S-M-q rest")[0].first, (KeyCombo{0x41, 0x71}));
}

// A submap maker that leaves a trace: running its action prints the table.
struct Trace {
  // Actions, submaps and copies of a Trace share this one string through the pointer, so they may
  // outlive the Trace they came from and still write to the same log.
  std::shared_ptr<std::string> log = std::make_shared<std::string>();
  Action<void> act(const std::string& name) const {
    return [log = log, name](X&) { *log += name; };
  }
  EZ::SubmapMaker maker() const {
    return [log = log](const std::vector<std::pair<KeyCombo, Action<void>>>& entries) -> Action<void> {
      // Runs the whole table instead of waiting for one key, so a single call exposes every nested
      // entry. A submap inside it adds its own braces.
      return [log, entries](X& x) {
        *log += "{";
        for (const auto& [k, a] : entries) {
          // Room for 8 hex digits, a slash, 16 hex digits, the closing mark and the terminator, 27
          // bytes in all.
          char buf[40];
          std::snprintf(buf, sizeof buf, "%x/%lx:", k.first, static_cast<unsigned long>(k.second));
          *log += buf;
          a(x);
          *log += ";";
        }
        *log += "}";
      };
    };
  }
  std::string run(const std::vector<std::pair<KeyCombo, Action<void>>>& entries) const {
    XConf c;
    XState s = Kestil::Test::plainState();
    X x{c, s};
    log->clear();
    for (const auto& [k, a] : entries) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%x/%lx=", k.first, static_cast<unsigned long>(k.second));
      *log += buf;
      a(x);
      *log += " ";
    }
    // Returned by value, so one expectation can compare two runs although both clear and refill
    // the same log.
    return *log;
  }
};

// Names each action after its position in the list, so a "2" in the trace means the third
// description's binding survived. The descriptions must parse, as the optional is dereferenced
// without a check.
std::vector<EZ::ParsedBinding> parsed(const Trace& t, const std::vector<std::string>& descriptions) {
  std::vector<EZ::ParsedBinding> out;
  for (std::size_t i = 0; i < descriptions.size(); ++i)
    out.push_back({*EZ::readKeySequence(conf, descriptions[i]), t.act(std::to_string(i)), descriptions[i]});
  return out;
}

TEST(EZConfigTest, SubmapShapes) {
  struct Case {
    std::vector<std::string> descriptions;
    std::string shape;
    std::vector<std::string> messages;
  };
  // In the fourth row the first two bindings share "a b" and land in the innermost table as 0/63:0
  // and 0/64:1. "a e" stops one level higher as 0/65:2, and "f" shares no prefix, so it stays at
  // the top as 0/66=3.
  const std::vector<Case> cases{
      {{"M-<Return>", "M-S-r"}, "40/ff0d=0 41/72=1 ", {}},
      {{"M-a b", "M-a c"}, "40/61={0/62:0;0/63:1;} ", {}},
      {{"M-a b"}, "40/61={0/62:0;} ", {}},
      {{"a b c", "a b d", "a e", "f"}, "0/61={0/62:{0/63:0;0/64:1;};0/65:2;} 0/66=3 ", {}},
      // Sorted by key, whatever the list order.
      {{"b", "a"}, "0/61=1 0/62=0 ", {}},
      // Equal sequences: the later binding wins.
      {{"M-a", "M-a"}, "40/61=1 ", {"\"M-a\" and \"M-a\" bind the same keys"}},
      {{"a b", "x", "a  b"}, "0/61={0/62:2;} 0/78=1 ", {"\"a b\" and \"a  b\" bind the same keys"}},
      {{"a", "a", "a"}, "0/61=2 ", {"\"a\" and \"a\" bind", "\"a\" and \"a\" bind"}},
      // A proper prefix is dropped; the longer ones keep their submap.
      {{"M-a", "M-a b", "M-a c"}, "40/61={0/62:1;0/63:2;} ", {"\"M-a\" is dropped: it begins \"M-a b\""}},
      {{"a b c", "a b"}, "0/61={0/62:{0/63:0;};} ", {"\"a b\" is dropped: it begins \"a b c\""}},
      {{"a b", "a", "a b"}, "0/61={0/62:2;} ",
       {"\"a b\" and \"a b\" bind the same keys", "\"a\" is dropped: it begins \"a b\""}},
  };
  for (const auto& c : cases) {
    Trace t;
    testing::internal::CaptureStderr();
    const auto entries = EZ::mkSubmaps_(t.maker(), parsed(t, c.descriptions));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.run(entries), c.shape) << testing::PrintToString(c.descriptions);
    std::size_t lines = 0;
    for (char ch : err) lines += ch == '\n';
    // The substring search below would miss a surplus warning; the line count catches it.
    EXPECT_EQ(lines, c.messages.size()) << err;
    for (const auto& m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << err;
  }
}

TEST(EZConfigTest, MkKeymapDropsWhatDoesNotParseAndSaysSo) {
  Trace t;
  testing::internal::CaptureStderr();
  const auto keys = EZ::mkKeymap(conf, {{"M-<Return>", t.act("term")}, {"M-", t.act("bad")}, {"M-S-r", t.act("r")},
                                        {"M-a b", t.act("ab")}, {"M-a c", t.act("ac")}, {"M-6-x", t.act("bad2")}});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "mkKeymap: invalid key description \"M-\" is dropped\n"
            "mkKeymap: invalid key description \"M-6-x\" is dropped\n");
  std::vector<KeyCombo> combos;
  for (const auto& [k, a] : keys) combos.push_back(k);
  EXPECT_EQ(combos, (std::vector<KeyCombo>{{0x40, 0x61}, {0x40, 0xFF0D}, {0x41, 0x72}}));
  // The entry for 0x40/0x61 is left out because its submap does not come from the Trace maker and
  // would not print its table.
  EXPECT_EQ(t.run({{{0x40, 0xFF0D}, keys.at({0x40, 0xFF0D})}, {{0x41, 0x72}, keys.at({0x41, 0x72})}}),
            "40/ff0d=term 41/72=r ");
}

KeyActionMap named(const Trace& t, const std::vector<std::pair<KeyCombo, std::string>>& xs) {
  KeyActionMap m;
  for (const auto& [k, n] : xs) m.insert_or_assign(k, t.act(n));
  return m;
}

std::string names(const Trace& t, const KeyActionMap& m) {
  return t.run({m.begin(), m.end()});
}

TEST(EZConfigTest, UnionKeepsTheFirstMapsActions) {
  Trace t;
  const auto first = named(t, {{{0, 1}, "a"}, {{0, 3}, "c"}});
  const auto second = named(t, {{{0, 1}, "A"}, {{0, 2}, "B"}, {{1, 0}, "D"}});
  EXPECT_EQ(names(t, NA::union_(first, second)), "0/1=a 0/2=B 0/3=c 1/0=D ");
  EXPECT_EQ(names(t, NA::union_(second, first)), "0/1=A 0/2=B 0/3=c 1/0=D ");
  EXPECT_EQ(names(t, NA::union_(first, first)), names(t, first));
  EXPECT_EQ(names(t, NA::union_(first, {})), names(t, first));
  EXPECT_EQ(names(t, NA::union_({}, first)), names(t, first));
}

TEST(EZConfigTest, AdditionalKeysWinOverOldBindingsAndLaterPairsOverEarlier) {
  Trace t;
  auto c = record(0x40);
  c.keyBindings = [t](const XConfig<Layout>& r) {
    return named(t, {{{r.modifierMask, 0x61}, "old-a"}, {{r.modifierMask, 0x62}, "old-b"}});
  };
  c.borderThickness = 7;
  // The added combos are fixed numbers, while the old ones are computed from the record passed in.
  // With mask 0x40 both sides claim 40/61 and the new action wins; with mask 0x8 the old one moves
  // to 8/61 and both remain.
  const auto added = EZ::additionalKeys(c, {{{0x40, 0x61}, t.act("new-a")}, {{0, 0x7A}, t.act("z1")},
                                            {{0, 0x7A}, t.act("z2")}});
  EXPECT_EQ(added.borderThickness, 7u);
  EXPECT_EQ(names(t, added.keyBindings(added)), "0/7a=z2 40/61=new-a 40/62=old-b ");
  // The old bindings still see the record they are given.
  EXPECT_EQ(names(t, added.keyBindings(record(0x8))), "0/7a=z2 8/61=old-a 8/62=old-b 40/61=new-a ");
}

}  // namespace

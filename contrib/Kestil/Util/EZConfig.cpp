/*
 * Turns textual key descriptions into key-action maps. Small parsers are combined from key to
 * combo to sequence, and a description counts only if a reading reaches its end. mkKeymap parses
 * the bindings, mkSubmaps_ sorts them and settles clashes, and group folds sequences with the same
 * first combo into nested submaps. The sort must come first, because duplicates, prefixes and
 * shared first combos are all found by comparing neighbours.
 */
#include "Kestil/Util/EZConfig.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "Kestil/Actions/Submap.hpp"
#include "Kestil/Prelude.hpp"

namespace Kestil::Util::EZConfig {

namespace P = Parser;
using Core::KeyMask;
using Core::KeySym;

namespace {

// The first entry of each name; names are unique within the tables anyway.
std::unordered_map<std::string_view, KeySym> index(const Prelude::KeyTable& t) {
  // The keys are views into the table's own strings, so the table must outlive the map; both
  // callers pass tables that last for the process.
  std::unordered_map<std::string_view, KeySym> m;
  for (const auto& [name, sym] : t) m.emplace(name, sym);
  return m;
}

// "<" then the choice over allSpecialKeys of name ">". Names hold no ">",
// so the alternative that completes is the one naming exactly the text up
// to the first ">"; a lookup finds it without trying each in turn.
P::Parser<KeySym> specialKey() {
  return P::Parser<KeySym>([](P::Input in) {
    P::Results<KeySym> out;
    if (in.empty() || in.front() != '<') return out;
    const auto close = in.find('>', 1);
    if (close == P::Input::npos) return out;
    static const auto names = index(Prelude::allSpecialKeys());  // the first bracket builds the tables
    if (auto it = names.find(in.substr(1, close - 1)); it != names.end()) out.push_back({it->second, in.substr(close + 1)});
    return out;
  });
}

// The choice over regularKeys of its single characters, by lookup.
P::Parser<KeySym> regularKey() {
  return P::Parser<KeySym>([](P::Input in) {
    P::Results<KeySym> out;
    const auto d = P::decode(in);
    if (!d) return out;
    static const auto chars = index(Prelude::regularKeys());
    // The bytes the decoded character took: U+00E9 is two bytes in UTF-8, so the remainder is two
    // shorter than the input and n is 2.
    const std::size_t n = in.size() - d->second.size();
    if (auto it = chars.find(in.substr(0, n)); it != chars.end()) out.push_back({it->second, d->second});
    return out;
  });
}

std::string quoted(std::string_view s) {
  std::string out;
  TextForm::showString(out, s);
  return out;
}

void warn(const std::string& line) {
  std::fflush(stdout);
  std::fputs(("mkKeymap: " + line + "\n").c_str(), stderr);
}

bool isProperPrefix(const KeySequence& a, const KeySequence& b) {
  return a.size() < b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Sorted bindings without clashes in; entries out.
std::vector<std::pair<KeyCombo, Core::Action<void>>> group(const SubmapMaker& makeSubmap,
                                                           std::vector<ParsedBinding> sorted) {
  // Each pass takes the run i..j of one first combo. front() needs non-empty sequences, which
  // holds in the recursion too: no sequence is a prefix of another, so a run of several has no
  // one-key member. Cutting off the shared combo keeps the order, so the rest needs no new sort.
  std::vector<std::pair<KeyCombo, Core::Action<void>>> out;
  for (std::size_t i = 0; i < sorted.size();) {
    const KeyCombo first = sorted[i].keys.front();
    std::size_t j = i + 1;
    while (j < sorted.size() && sorted[j].keys.front() == first) ++j;
    // A lone "M-a b" fails this test too, since its second key needs a submap with one entry.
    if (j == i + 1 && sorted[i].keys.size() == 1) {
      out.emplace_back(first, std::move(sorted[i].action));
    } else {
      std::vector<ParsedBinding> rest;
      rest.reserve(j - i);
      for (std::size_t k = i; k < j; ++k) {
        auto& b = sorted[k];
        rest.push_back({KeySequence(b.keys.begin() + 1, b.keys.end()), std::move(b.action), std::move(b.description)});
      }
      out.emplace_back(first, makeSubmap(group(makeSubmap, std::move(rest))));
    }
    i = j;
  }
  return out;
}

}  // namespace

// A "<" that opens no known name fails the first parser but is itself a regular character, so
// "M-<" binds that key.
P::Parser<KeySym> parseKey() { return specialKey() | regularKey(); }

P::Parser<KeyMask> parseModifier(const Core::XConfig<Core::Layout>& c) {
  const auto mod = [](std::string text, KeyMask mask) { return P::then(P::string(std::move(text)), P::pure(mask)); };
  const auto numbered = P::then(
      P::char_('M'), P::bind(P::satisfy([](char32_t d) { return d >= '1' && d <= '5'; }), [](char32_t d) {
        // satisfy admits only 1 to 5, which keeps the index in 0 to 4: "M4-" picks masks[3], 64.
        static constexpr KeyMask masks[] = {8, 16, 32, 64, 128};
        return P::then(P::char_('-'), P::pure(masks[d - '1']));
      }));
  return P::choice<KeyMask>({mod("M-", c.modifierMask), mod("C-", 4), mod("S-", 1), numbered});
}

P::Parser<KeyCombo> parseKeyCombo(const Core::XConfig<Core::Layout>& c) {
  return P::bind(P::many(parseModifier(c)), [](const std::vector<KeyMask>& mods) {
    // Modifiers are or-ed, so their order and repeats do not matter: "C-S-a" and "S-C-S-a" both
    // give 4 | 1 = 5. With none the mask stays 0.
    KeyMask mask = 0;
    for (KeyMask m : mods) mask |= m;
    return P::map(parseKey(), [mask](KeySym sym) { return KeyCombo{mask, sym}; });
  });
}

P::Parser<KeySequence> parseKeySequence(const Core::XConfig<Core::Layout>& c) {
  const auto combo = parseKeyCombo(c);
  const auto separator = P::then(P::char_(' '), P::many(P::char_(' ')));
  return P::bind(combo, [combo, separator](const KeyCombo& first) {
    return P::map(P::many(P::then(separator, combo)), [first](const KeySequence& more) {
      // Starting from the first combo means a parsed sequence is never empty.
      KeySequence all{first};
      all.insert(all.end(), more.begin(), more.end());
      return all;
    });
  });
}

namespace {

P::Parser<KeySequence> parseDescription(const Core::XConfig<Core::Layout>& c) {
  return P::bind(parseKeySequence(c), [](const KeySequence& s) { return P::then(P::eof(), P::pure(s)); });
}

// Of several readings the first is taken; those that stop short were already ruled out by eof in
// parseDescription.
std::optional<KeySequence> firstResult(const P::Parser<KeySequence>& p, std::string_view text) {
  auto results = p(text);
  if (results.empty()) return std::nullopt;
  return std::move(results.front().first);
}

}  // namespace

std::optional<KeySequence> readKeySequence(const Core::XConfig<Core::Layout>& c, std::string_view description) {
  return firstResult(parseDescription(c), description);
}

std::vector<std::pair<KeyCombo, Core::Action<void>>> mkSubmaps_(const SubmapMaker& makeSubmap,
                                                                std::vector<ParsedBinding> bindings) {
  // Stable, so among equal sequences the one latest in the list ends the run and is the one kept.
  std::stable_sort(bindings.begin(), bindings.end(),
                   [](const ParsedBinding& a, const ParsedBinding& b) { return a.keys < b.keys; });
  // Sorted, equal sequences stand together in list order, and the sequences
  // a prefix begins follow it directly.
  std::vector<ParsedBinding> kept;
  kept.reserve(bindings.size());
  for (std::size_t i = 0; i < bindings.size();) {
    std::size_t last = i;
    while (last + 1 < bindings.size() && bindings[last + 1].keys == bindings[i].keys) ++last;
    for (std::size_t k = i; k < last; ++k)
      warn(quoted(bindings[k].description) + " and " + quoted(bindings[last].description) +
           " bind the same keys; the later one is kept");
    auto& b = bindings[last];
    const std::size_t next = last + 1;
    // An empty sequence, which a direct caller could pass, must not reach group, where front()
    // would have nothing to read.
    if (b.keys.empty()) {
      // nothing to bind
    } else if (next < bindings.size() && isProperPrefix(b.keys, bindings[next].keys)) {
      // Looking one ahead is enough in sorted order. With "a", "a b" and "a b c", the first is
      // dropped for the second and the second for the third, so only "a b c" is kept.
      warn(quoted(b.description) + " is dropped: it begins " + quoted(bindings[next].description));
    } else {
      kept.push_back(std::move(b));
    }
    i = next;
  }
  return group(makeSubmap, std::move(kept));
}

KeyActionMap mkKeymap(const Core::XConfig<Core::Layout>& c, const std::vector<Binding>& bindings) {
  std::vector<ParsedBinding> parsed;
  parsed.reserve(bindings.size());
  const auto whole = parseDescription(c);
  for (const auto& [description, action] : bindings) {
    auto keys = firstResult(whole, description);
    if (!keys) {
      warn("invalid key description " + quoted(description) + " is dropped");
      continue;
    }
    parsed.push_back({std::move(*keys), action, description});
  }
  const SubmapMaker makeSubmap = [](const std::vector<std::pair<KeyCombo, Core::Action<void>>>& entries) {
    return Actions::Submap::submap(Config::fromList(entries));
  };
  return Config::fromList(mkSubmaps_(makeSubmap, std::move(parsed)));
}

}  // namespace Kestil::Util::EZConfig

// Key bindings written as text ("M-S-r", "M-<Return>", "M-a b"): the
// description language, key maps built from descriptions, with key
// sequences as submaps, and bindings added to a configuration record.
//
// A description is UTF-8, read by code point: combos separated by one or
// more spaces; a combo is any number of the modifiers "M-" (the record's
// modifierMask), "C-", "S-", "M1-".."M5-", then a key: a single character
// from "!" to "~" or U+00A0 to U+00FF, or a name in angle brackets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kestil/Config.hpp"
#include "Kestil/Core.hpp"
#include "Kestil/Util/NamedActions.hpp"
#include "Kestil/Util/Parser.hpp"

namespace Kestil::Util::EZConfig {

using Core::KeyActionMap;
using KeyCombo = std::pair<Core::KeyMask, Core::KeySym>;
using KeySequence = std::vector<KeyCombo>;
using Binding = std::pair<std::string, Core::Action<void>>;

Parser::Parser<Core::KeySym> parseKey();
Parser::Parser<Core::KeyMask> parseModifier(const Core::XConfig<Core::Layout>& c);
Parser::Parser<KeyCombo> parseKeyCombo(const Core::XConfig<Core::Layout>& c);
Parser::Parser<KeySequence> parseKeySequence(const Core::XConfig<Core::Layout>& c);
// The whole description, or nothing.
std::optional<KeySequence> readKeySequence(const Core::XConfig<Core::Layout>& c, std::string_view description);

struct ParsedBinding {
  KeySequence keys;
  Core::Action<void> action;
  std::string description;  // names the binding in messages
};

using SubmapMaker = std::function<Core::Action<void>(const std::vector<std::pair<KeyCombo, Core::Action<void>>>&)>;

// One entry per first combo, in key order: a single one-key binding is its
// action, anything else a submap (made by makeSubmap) of the rest of the
// sequences. Clashes are settled first, each with one line on standard
// error: of equal sequences the later binding wins; a sequence that is a
// proper prefix of another is dropped, the longer ones keep their submap.
std::vector<std::pair<KeyCombo, Core::Action<void>>> mkSubmaps_(const SubmapMaker& makeSubmap,
                                                                std::vector<ParsedBinding> bindings);

// The key-action map of textual bindings, "M-" read as c's modifierMask. A
// description that does not parse is dropped with one line on standard
// error; the others still bind.
KeyActionMap mkKeymap(const Core::XConfig<Core::Layout>& c, const std::vector<Binding>& bindings);

// c with keys added in front of its key bindings: an added combo replaces
// an old binding of it, and a later added pair an earlier one.
template <class L>
Core::XConfig<L> additionalKeys(Core::XConfig<L> c, const std::vector<std::pair<KeyCombo, Core::Action<void>>>& keys) {
  c.keyBindings = [added = Config::fromList(keys), old = c.keyBindings](const Core::XConfig<Core::Layout>& conf) {
    return NamedActions::union_(added, old ? old(conf) : KeyActionMap{});
  };
  return c;
}

}  // namespace Kestil::Util::EZConfig

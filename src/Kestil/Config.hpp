// The few defaults a configuration record takes from the library, and the
// builder of key maps.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Config {

using Core::ButtonActionMap;
using Core::Layout;
using Core::XConfig;

// X colour names; the start-up falls back on them.
inline const std::string normalBorderColor = "gray";
inline const std::string focusedBorderColor = "red";

// "1" .. "9". Inline, so a record built at namespace scope sees it filled.
inline const std::vector<std::string> workspaces = [] {
  std::vector<std::string> tags;
  for (int i = 1; i <= 9; ++i) tags.push_back(std::to_string(i));
  return tags;
}();

// On the record's modifierMask: button 1 moves, button 3 resizes (both
// focus first), button 2 focuses; each then raises the focus to master.
ButtonActionMap mouseBindings(const XConfig<Core::Layout>& conf);

// Accepts no arguments: any fails with "unrecognized flags:" and the list.
XConfig<Core::Layout> defaultExtraArgsHandler(const std::vector<std::string>& args, XConfig<Core::Layout> conf);

// A later pair for a key replaces an earlier one. Key maps by default:
// fromList({{{mask, sym}, action}, ...}).
template <class V = Core::Action<void>, class K = std::pair<Core::KeyMask, Core::KeySym>>
std::map<K, V> fromList(const std::vector<std::pair<K, V>>& pairs) {
  std::map<K, V> m;
  for (const auto& [k, v] : pairs) m.insert_or_assign(k, v);
  return m;
}

}  // namespace Kestil::Config

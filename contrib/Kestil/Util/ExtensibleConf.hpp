// Typed settings carried in the configuration record's configExtensions,
// read back by type. A settings type S declares
// `static constexpr Core::TypeId typeId`.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "Kestil/Core.hpp"
#include "Kestil/Util/PureX.hpp"

namespace Kestil::Util::ExtensibleConf {

// The entry that holds v under its own type's identity.
template <class S>
Core::ConfigExtension extension(S v) {
  return {S::typeId, std::make_shared<const S>(std::move(v))};
}

// The value held for S in a record's extensions: nothing when there is no
// entry, or when the entry holds a value of another type.
template <class S>
std::optional<S> lookup(const Core::XConfig<Core::Layout>& c) {
  const auto it = c.configExtensions.find(S::typeId);
  if (it == c.configExtensions.end() || it->second.typeId != S::typeId || !it->second.value)
    return std::nullopt;
  return *static_cast<const S*>(it->second.value.get());
}

// The same in the running configuration.
template <class S>
std::optional<S> ask(PureX::XLike auto& x) {
  const auto& c = x.conf().activeConfig;
  if (!c) return std::nullopt;
  return lookup<S>(*c);
}

}  // namespace Kestil::Util::ExtensibleConf

// The contexts the extension-state operations run in: anything that reads
// the environment record and reads and replaces the state record. The core
// action's context is the one such context.
#pragma once

#include <concepts>

#include "Kestil/Core.hpp"

namespace Kestil::Util::PureX {

template <class M>
concept XLike = requires(M& m) {
  { m.conf() } -> std::same_as<const Core::XConf&>;
  { m.state() } -> std::same_as<Core::XState&>;
};

static_assert(XLike<Core::X>);

}  // namespace Kestil::Util::PureX

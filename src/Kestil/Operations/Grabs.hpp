// The key codes to grab for the bound key symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::KeyMask;
using Core::KeySym;
using Core::X;

// (mask, key code) pairs to grab for the bound (mask, key symbol) pairs.
std::vector<std::pair<KeyMask, std::uint8_t>> mkGrabs(X& x, const std::vector<std::pair<KeyMask, KeySym>>& keys);

}  // namespace Kestil::Operations

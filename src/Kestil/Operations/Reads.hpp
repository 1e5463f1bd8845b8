// The reads that adopting a window makes, in parts: each asked for first,
// then answered, so that one wait serves them all.
#pragma once

#include "Kestil/Operations/Placement.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::Operations {

Requests::PropertyRead normalHintsRead(Display* d, Window w);
SizeHints sizeHintsFrom(const std::optional<std::vector<long>>& items);
Requests::PropertyRead transientForRead(Display* d, Window w);
// floatLocation and isFixedSizeOrTransient once their reads are sent.
std::pair<ScreenId, StackSet::RationalRect> floatLocationFrom(X& x, Window w, Requests::PropertyRead& hints,
                                                              Core::AttributesRead& attributes);
bool fixedSizeOrTransientFrom(Requests::PropertyRead& hints, Requests::PropertyRead& transientFor);

}  // namespace Kestil::Operations

// Lets a configuration refuse the configure requests of chosen floating
// windows: the window keeps its place and the client is told where it is.
#pragma once

#include <optional>

#include "Kestil/Core.hpp"

namespace Kestil::Hooks::FloatConfigureReq {

using Core::WindowSetTransform;
using Core::X;
using Core::XEvent;

// The answer of a query: refuse the request, and apply change first when
// there is one.
struct Refuse {
  std::optional<WindowSetTransform> change;
};
// Absent: the request is not ours, the engine answers it.
using ConfigureRequestQuery = Core::Query<std::optional<Refuse>>;

// An event hook: false when it answered a floating window's request itself
// (a synthetic ConfigureNotify of the window's geometry), true otherwise.
bool floatConfReqHook(const ConfigureRequestQuery& q, X& x, const XEvent& e);

// Refuses every window whose WM_CLASS class is "steam" in any case.
std::optional<Refuse> steamFlickerQuery(X& x, Core::Window w);
bool fixSteamFlicker(X& x, const XEvent& e);

}  // namespace Kestil::Hooks::FloatConfigureReq

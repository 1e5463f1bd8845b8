#include "Kestil/Hooks/FloatConfigureReq.hpp"

#include <X11/Xlib.h>

#include "Kestil/ManageHook.hpp"
#include "Kestil/Operations.hpp"

namespace Kestil::Hooks::FloatConfigureReq {

using namespace Kestil::Core;

bool floatConfReqHook(const ConfigureRequestQuery& q, X& x, const XEvent& e) {
  if (e.type != ConfigureRequest) return true;
  const Window w = e.xconfigurerequest.window;
  if (!x.state().stackSet->floating.count(w)) return true;
  const auto answer = q(x, w);
  if (!answer) return true;
  if (answer->change) Operations::windows(x, *answer->change);
  Display* d = x.conf().displayHandle;
  withWindowAttributes(x, d, w, [w](X& x, const WindowAttributes& wa) {
    Operations::sendConfigureNotify(x.conf().displayHandle, w, wa, wa.border_width);
  });
  return false;
}

std::optional<Refuse> steamFlickerQuery(X& x, Window w) {
  std::string klass = Kestil::ManageHook::getClassHint(x, w).second;
  // ASCII lowering is the whole simple Unicode mapping as far as "steam"
  // goes: no other character lowers to one of its letters.
  for (char& c : klass)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (klass == "steam") return Refuse{};
  return std::nullopt;
}

bool fixSteamFlicker(X& x, const XEvent& e) { return floatConfReqHook(steamFlickerQuery, x, e); }

}  // namespace Kestil::Hooks::FloatConfigureReq

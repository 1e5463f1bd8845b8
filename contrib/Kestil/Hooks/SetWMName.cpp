#include "Kestil/Hooks/SetWMName.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unordered_set>
#include <vector>

#include "Kestil/ManageHook.hpp"
#include "Kestil/Requests.hpp"

namespace Kestil::Hooks::SetWMName {

using namespace Kestil::Core;
using Kestil::ManageHook::getLongProperty;

namespace {

std::vector<long> longsOrEmpty(Display* d, Window w, Atom a) {
  return getLongProperty(d, w, a).value_or(std::vector<long>{});
}

// The first occurrence of each value stays, in place. A set, since another
// client may have left a property of any length.
std::vector<long> nubLongs(const std::vector<long>& xs) {
  std::vector<long> out;
  std::unordered_set<long> seen;
  for (long v : xs)
    if (seen.insert(v).second) out.push_back(v);
  return out;
}

}  // namespace

Window getSupportWindow(X& x) {
  Display* d = x.conf().displayHandle;
  const Window root = x.conf().rootWindow;
  const Atom check = getAtom(x, "_NET_SUPPORTING_WM_CHECK");
  const auto named = longsOrEmpty(d, root, check);
  if (!named.empty()) {
    const auto candidate = static_cast<Window>(named.front());
    // Only a window that names itself is a check window: an id left by an
    // earlier manager may belong to a client by now, and our name must
    // never land on a client's window. A vanished window reads as nothing.
    const auto own = longsOrEmpty(d, candidate, check);
    if (!own.empty() && static_cast<Window>(own.front()) == candidate) return candidate;
  }
  Requests::DecorationAttributes attrs;
  attrs.geometry = {-100, -100, 1, 1};
  attrs.eventMask = PropertyChangeMask;
  const Window w = Requests::createWindow(x, attrs);
  Requests::map(x, w);
  Requests::lower(x, w);
  return w;
}

void setWMName(X& x, const std::string& name) {
  const Window root = x.conf().rootWindow;
  const Atom check = getAtom(x, "_NET_SUPPORTING_WM_CHECK");
  const Atom wmName = getAtom(x, "_NET_WM_NAME");
  const Atom supported = getAtom(x, "_NET_SUPPORTED");
  const Atom utf8 = getAtom(x, "UTF8_STRING");
  const Window w = getSupportWindow(x);
  Requests::setLongProperty(x, root, check, XA_WINDOW, {static_cast<long>(w)});
  Requests::setLongProperty(x, w, check, XA_WINDOW, {static_cast<long>(w)});
  // The name is UTF-8 already: every text of this program is.
  Requests::setByteProperty(x, w, wmName, utf8, name);
  prependSupported(x, supported, {check, wmName});
}

void prependSupported(X& x, Atom supported, const std::vector<Atom>& front) {
  Display* d = x.conf().displayHandle;
  const Window root = x.conf().rootWindow;
  std::vector<long> list(front.begin(), front.end());
  const auto old = longsOrEmpty(d, root, supported);
  list.insert(list.end(), old.begin(), old.end());
  Requests::setLongProperty(x, root, supported, XA_ATOM, nubLongs(list));
}

}  // namespace Kestil::Hooks::SetWMName

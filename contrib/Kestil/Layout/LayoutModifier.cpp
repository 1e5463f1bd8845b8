/*
 * Holds the helpers of modified layouts that need no template: they classify messages, build the
 * type name of a modifier and layout pair, and raise the failure for a mistyped replacement.
 */
#include "Kestil/Layout/LayoutModifier.hpp"

#include <X11/Xlib.h>

namespace Kestil::Layout::LayoutModifier {

bool isReleaseMessage(const SomeMessage& m) {
  // Only two values exist; the cast alone decides.
  return Core::castMessage<Core::LayoutMessages>(m) != nullptr;
}

std::optional<int> eventType(const SomeMessage& m) {
  if (const Core::XEvent* e = Core::castEvent(m)) return e->type;
  return std::nullopt;
}

// Modifier A.M around layout B.L gives ModifiedLayout (A.M) (B.L).
std::string modifiedTypeName(Core::TypeId modifier, Core::TypeId inner) {
  std::string n = "ModifiedLayout (";
  n.append(modifier.module).append(".").append(modifier.name).append(") (");
  n.append(inner.module).append(".").append(inner.name).append(")");
  return n;
}

// Never returns; asInner relies on this to hand back a non-null pointer.
void wrongReplacement(Core::TypeId expected, Core::TypeId got) {
  std::string text = "layout ";
  text.append(expected.module).append(".").append(expected.name);
  text.append(" answered a replacement of type ").append(got.module).append(".").append(got.name);
  throw Core::Failure(text);
}

}  // namespace Kestil::Layout::LayoutModifier

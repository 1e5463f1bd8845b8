/*
 * Creates a window through the request layer in one step, then optionally types it. The colour is
 * resolved first because its pixel is part of the creation attributes, and the type can only be
 * set afterwards because it is a property on the new window's id.
 */
#include "Kestil/Util/XUtils.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "Kestil/Requests.hpp"
#include "Kestil/Util/Font.hpp"

namespace Kestil::Util::XUtils {

Core::Window createNewWindow(Core::X& x, const Core::Rectangle& r, std::optional<Core::EventMask> mask,
                             const std::string& colour, bool overrideRedirect) {
  const Core::Pixel pixel = Font::stringToPixel(x.conf().displayHandle, colour);
  // A zero size would make the request fail and leave the id naming nothing:
  // the record's window creation makes it 1.
  const Core::Window w = Requests::createWindow(x, Requests::DecorationAttributes{.geometry = r,
                                                                                   .borderWidth = 0,
                                                                                   .background = pixel,
                                                                                   .border = pixel,
                                                                                   .eventMask = mask.value_or(ExposureMask),
                                                                                   .overrideRedirect = overrideRedirect,
                                                                                   .inputOnly = false,
                                                                                   .cursor = std::nullopt});
  // Presence decides, not the value: a given mask of 0 selects no events and still gets the
  // desktop type, while an absent one selects exposure and stays untyped.
  if (mask) {
    // The type is an extra: the handler does nothing, so after a failure caught here the caller
    // still receives the window.
    Core::catchX<void>(
        x,
        [w](Core::X& x) {
          const Core::Atom type = Core::getAtom(x, "_NET_WM_WINDOW_TYPE");
          const long desktop = static_cast<long>(Core::getAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP"));
          Requests::setLongProperty(x, w, type, XA_ATOM, {desktop});
        },
        [](Core::X&) {});
  }
  return w;
}

}  // namespace Kestil::Util::XUtils

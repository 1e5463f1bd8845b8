#include "Kestil/Util/Hacks.hpp"

#include <cerrno>
#include <cstdlib>

namespace Kestil::Util::Hacks {

void setNonReparenting() {
  // putenv keeps the pointer as part of the environment, so it must live
  // for the whole process; one buffer serves every call.
  static char text[] = "_JAVA_AWT_WM_NONREPARENTING=1";
  if (::putenv(text) != 0) throw Core::ioError("putenv", errno);
}

}  // namespace Kestil::Util::Hacks

/*
 * Turns a broken precondition of the window set into a thrown Error.
 */
#include "Kestil/StackSet.hpp"

namespace Kestil::StackSet {

void abort(const std::string& message) { throw Error("kestil: StackSet: " + message); }

}  // namespace Kestil::StackSet

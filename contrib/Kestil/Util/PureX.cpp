#include "Kestil/Util/PureX.hpp"

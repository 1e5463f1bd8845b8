#include "Kestil/Util/ExtensibleConf.hpp"

#include "Kestil/Util/Stack.hpp"

// The core: the action type with its environment, state and configuration
// records, the guards around user code, and the layout, message and
// extension-state interfaces, one header each under Core/; this one pulls
// them all. Xlib stays out of them (its macros break other headers); the
// engine's sources include it.
#pragma once

#include "Kestil/Core/Values.hpp"
#include "Kestil/Core/Action.hpp"
#include "Kestil/Core/Records.hpp"
#include "Kestil/Core/Layouts.hpp"
#include "Kestil/Core/Extension.hpp"

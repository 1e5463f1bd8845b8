// The engine's window operations: the refresh, messages to layouts, manage
// and unmanage, focus, floating and drags, screens, the keyboard, colours, the
// state file and the restart. Implemented in Operations/, a header and a
// source per part; this header pulls them all.
#pragma once

#include "Kestil/Operations/Screens.hpp"
#include "Kestil/Operations/Placement.hpp"
#include "Kestil/Operations/Focus.hpp"
#include "Kestil/Operations/Properties.hpp"
#include "Kestil/Operations/Floating.hpp"
#include "Kestil/Operations/Restart.hpp"
#include "Kestil/Operations/Refresh.hpp"
#include "Kestil/Operations/Messages.hpp"
#include "Kestil/Operations/Manage.hpp"
#include "Kestil/Operations/Keyboard.hpp"
#include "Kestil/Operations/Colors.hpp"
#include "Kestil/Operations/StateFile.hpp"

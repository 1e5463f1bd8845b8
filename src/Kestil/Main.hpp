// The program entry and the start-up sequence. The event loop, the
// handlers and the grabs have headers of their own under Main/; this one
// pulls them in.
#pragma once

#include <set>
#include <string>
#include <unordered_set>

#include "Kestil/Core.hpp"
#include "Kestil/Main/EventLoop.hpp"
#include "Kestil/Main/Grabs.hpp"
#include "Kestil/Main/Handlers.hpp"

namespace Kestil::Main {

using Core::Directories;
using Core::Display;
using Core::KeyMask;
using Core::KeySym;
using Core::Rectangle;
using Core::Window;
using Core::WindowStackSet;
using Core::X;
using Core::XConf;
using Core::XConfig;
using Core::XEvent;
using Core::XState;

// ==== entry and command line ====

// The arguments the program was started with (without element 0), and its
// name (element 0 without its directory). While the manager runs the
// arguments read as empty.
std::vector<std::string> getArgs();
std::string getProgName();

// The non-template entry: answers the command line or starts the manager.
void kestilEntry(const XConfig<Core::Layout>& conf);

// The configuration's main program calls this with its record. It returns
// after answering an option; otherwise the manager runs until the end.
template <class L>
void kestil(const XConfig<L>& conf) {
  kestilEntry(boxLayout(conf));
}

// Hands over to the compiled configuration program in the cache directory
// unless this process is that program; returns when there is none to run.
void buildLaunch(const Directories& dirs);


// ==== start-up, event loop, handlers, grabs, X error handler ====

// Takes over the display named by the environment and runs the manager;
// never returns (the program ends inside the event loop).
[[noreturn]] void launch(const XConfig<Core::Layout>& conf, const Directories& dirs);
// The window set the first refresh starts from: as it was saved while the
// server has the same screens, whichever of them was current; paired with
// the server's screens as a screen change pairs them, passing over the
// parking workspaces, when they changed (a state file from other monitors,
// or a crafted one); without the windows the scan did not keep, and
// without floating entries of windows no workspace holds.
WindowStackSet startingWindowSet(WindowStackSet s, const std::vector<Rectangle>& screens,
                                 const std::set<std::string>& parking, const std::unordered_set<Window>& kept);

}  // namespace Kestil::Main

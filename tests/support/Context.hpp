// An action context on a test's own connection, wired as the engine wires
// its own: no manager runs, the test calls the actions itself.
#pragma once

#include <memory>

#include "Kestil/Core.hpp"
#include "support/Records.hpp"
#include "support/Wait.hpp"

#include <X11/X.h>

namespace Kestil::Test {

// The display and root of conn, and the configuration given (none: the
// context is only for reads).
inline void wireContext(Core::XConf& conf, XConnection& conn,
                        std::shared_ptr<const Core::XConfig<Core::Layout>> config = nullptr) {
  conf.displayHandle = conn.get();
  conf.rootWindow = conn.root();
  conf.activeConfig = std::move(config);
}

// The configuration of contexts that follow the clients: gray and red
// borders of the given width, focus on entry and on click, their structure
// and property changes selected.
inline Core::XConfig<Core::Layout> followingConfig(Core::Layout layout, std::vector<std::string> workspaces,
                                                   Core::Dimension border) {
  auto c = configWith(std::move(layout), std::move(workspaces));
  c.normalBorderColor = "gray", c.focusedBorderColor = "red";
  c.focusFollowsPointer = c.clickFocusesOnly = true;
  c.borderThickness = border;
  c.clientEventMask = StructureNotifyMask | PropertyChangeMask;
  return c;
}

}  // namespace Kestil::Test

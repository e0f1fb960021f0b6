#pragma once
// The window's side of the bridge: a user content manager whose only script message handler
// lives in an isolated world of the top frame, answered through CommandBridge.
#include <webkit2/webkit2.h>

#include "quillet/shell/command_bridge.hpp"

namespace quillet::shell::gtk {

// A new content manager (caller owns the reference) with the relay and invoke scripts
// installed and the handler connected. `bridge` must outlive the manager's use.
WebKitUserContentManager* make_bridged_content_manager(CommandBridge& bridge);

}  // namespace quillet::shell::gtk

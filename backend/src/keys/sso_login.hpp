#pragma once
// The browser round trip of single sign-on, with its waits and its opener passed in.
#include <string>

#include "quillet/backend/admin_state.hpp"
#include "quillet/core/loopback_listener.hpp"
#include "quillet/core/url_opener.hpp"

namespace quillet::backend::keys {

CommandResult sso_login(AdminState& state, const std::string& server_url, const std::string& email,
                        const core::ListenerLimits& limits, core::UrlOpener& opener);

}  // namespace quillet::backend::keys

#pragma once
#include <string>

#include "app.hpp"

namespace quillet::devserver {

// Moves an account to another organisation: it leaves the old organisation's groups and
// shared folders, loses any administrative role and delegated permissions, stops being a
// recovery administrator there, and its sessions end.
void move_account(App& app, const std::string& user_id, const std::string& target_tenant_id);

}  // namespace quillet::devserver

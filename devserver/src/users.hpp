#pragma once
#include "router.hpp"

namespace quillet::devserver {

// /admin/users (role, permissions, active, move, devices, escrow, recovery) and
// /admin/devices/{id}/approve.
void register_user_routes(Router& router);

}  // namespace quillet::devserver

#pragma once
#include "router.hpp"

namespace quillet::devserver {

// /admin/groups and its members.
void register_group_routes(Router& router);

}  // namespace quillet::devserver

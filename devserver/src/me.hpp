#pragma once
#include "router.hpp"

namespace quillet::devserver {

// GET /me, POST /me/keys.
void register_me_routes(Router& router);

}  // namespace quillet::devserver

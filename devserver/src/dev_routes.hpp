#pragma once
// Routes that only a development server has: they change what a real server never would,
// so that the console's handling of it can be shown and tested.
#include "router.hpp"

namespace quillet::devserver {

void register_dev_routes(Router& router);

}  // namespace quillet::devserver

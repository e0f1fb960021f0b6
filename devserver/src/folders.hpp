#pragma once
#include "router.hpp"

namespace quillet::devserver {

// /admin/shared-folders and its members with their sealed folder keys.
void register_folder_routes(Router& router);

}  // namespace quillet::devserver

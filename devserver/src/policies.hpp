#pragma once
#include "router.hpp"

namespace quillet::devserver {

// The organisation's client policies, with defaults for what was never set.
Json policies_of(App& app, const std::string& tenant_id);
// GET, PUT /admin/policies.
void register_policy_routes(Router& router);

}  // namespace quillet::devserver

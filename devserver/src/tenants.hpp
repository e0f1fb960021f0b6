#pragma once
#include "router.hpp"

namespace quillet::devserver {

// /admin/tenants and its domains, claim, recovery administrator and SSO-only settings.
void register_tenant_routes(Router& router);

}  // namespace quillet::devserver

#pragma once
#include "router.hpp"

namespace quillet::devserver {

// POST /auth/prelogin, /auth/login, /auth/refresh.
void register_auth_routes(Router& router);

// The account's KDF record, or a stable made-up one for an address without a vault.
Json kdf_record(App& app, const std::string& email);

}  // namespace quillet::devserver

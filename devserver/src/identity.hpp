#pragma once
#include "router.hpp"

namespace quillet::devserver {

// /admin/sso-config (and its test) and /admin/scim-tokens.
void register_identity_routes(Router& router);

// "http://{Host}" of the request, the address clients reach this server at.
std::string public_base(const httplib::Request& req);

}  // namespace quillet::devserver

#pragma once
#include "router.hpp"

namespace quillet::devserver {

// Single sign-on: discovery, the stand-in identity provider page, the code exchange and
// the first vault of an account that signed in through its provider.
void register_sso_login_routes(Router& router);

}  // namespace quillet::devserver

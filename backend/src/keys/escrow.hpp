#pragma once
// The user's escrowed vault key: sealed to the recovery administrator, opened here with the
// session's sharing private key.
#include <string>

#include "quillet/backend/admin_state.hpp"

namespace quillet::backend::keys {

// GET "/admin/users/{userId}/escrow" and open it. `no_escrow` is the command's own text for
// an account without an escrow.
core::Result<core::SecretBytes, std::string> open_escrow(Session& session,
                                                         const std::string& user_id,
                                                         const char* no_escrow);

}  // namespace quillet::backend::keys

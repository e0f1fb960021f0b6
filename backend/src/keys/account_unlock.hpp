#pragma once
// The last step of every sign-in: read the account, open (or make) the sharing key, collect
// the sealed folder keys, remember the server, and hand back the session content.
#include <memory>
#include <string>

#include "quillet/backend/admin_state.hpp"

namespace quillet::backend::keys {

// `api` already carries the new access token. The vault key is wiped before this returns,
// on every path.
core::Result<Session, std::string> unlock_account_keys(std::shared_ptr<core::ApiClient> api,
                                                       std::string email,
                                                       std::string server_address,
                                                       std::string refresh_token,
                                                       core::SecretBytes& vault_key);

}  // namespace quillet::backend::keys

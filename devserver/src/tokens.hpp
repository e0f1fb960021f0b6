#pragma once
#include <string>

#include "app.hpp"

namespace quillet::devserver {

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
};

// Issues a new access token (valid for --access-ttl) and refresh token (30 days, one use).
// Only their hashes are stored.
TokenPair issue_tokens(App& app, const std::string& user_id);
// Ends every session of the account (suspension, move).
void revoke_tokens(App& app, const std::string& user_id);

}  // namespace quillet::devserver

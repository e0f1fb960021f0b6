/*
 * Stores and deletes token rows by hash and account; the plain secrets leave issue_tokens in the
 * returned pair. Each issue first clears the expired rows of every account.
 */
#include "tokens.hpp"

#include "util.hpp"

namespace quillet::devserver {

namespace {
// 30 days come to 2,592,000,000 ms, more than a 32-bit int holds, so the LL must stay on the first
// factor.
constexpr int64_t kRefreshLifetimeMs = 30LL * 24 * 3600 * 1000;
}

TokenPair issue_tokens(App& app, const std::string& user_id) {
  TokenPair pair{new_secret("qat_"), new_secret("qrt_")};
  int64_t now = now_ms();
  app.db.run("DELETE FROM access_tokens WHERE expires_ms <= ?1", now);
  app.db.run("DELETE FROM refresh_tokens WHERE expires_ms <= ?1", now);
  app.db.run("INSERT INTO access_tokens (token_hash, user_id, expires_ms) VALUES (?1, ?2, ?3)",
             hash_hex(pair.access_token), user_id, now + app.options.access_ttl_seconds * 1000);
  app.db.run("INSERT INTO refresh_tokens (token_hash, user_id, expires_ms) VALUES (?1, ?2, ?3)",
             hash_hex(pair.refresh_token), user_id, now + kRefreshLifetimeMs);
  return pair;
}

void revoke_tokens(App& app, const std::string& user_id) {
  app.db.run("DELETE FROM access_tokens WHERE user_id = ?1", user_id);
  app.db.run("DELETE FROM refresh_tokens WHERE user_id = ?1", user_id);
}

}  // namespace quillet::devserver

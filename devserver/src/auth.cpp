/*
 * Answers the three public authentication routes: key-derivation settings for an address, sign-in
 * with a derived key, and the exchange of a refresh token for a new pair. Login and refresh both
 * require an active user in an active tenant, and both end in issue_tokens. Nothing is held in
 * memory between calls; what one call leaves for the next is in the database.
 */
#include "auth.hpp"

#include "audit.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "request_reading.hpp"
#include "tokens.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

// Copies the bytes as they are, so the result is raw data, not readable text. Passing the length
// keeps zero bytes that a plain C string would end at.
std::string bytes_text(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

RouteAnswer prelogin(App& app, const Call& call) {
  auto email = read_string_member(call.req, "email");
  if (!email) return email.error();
  return json_answer(Json{{"kdf", kdf_record(app, *email)}});
}

// Single sign-on enforced for this address by its organisation.
bool sso_required(App& app, const std::string& tenant_id, const std::string& email) {
  // A tenant without a row, or with either flag off, enforces nothing.
  Stmt s = app.db.prepare("SELECT enabled, enforce FROM sso_configs WHERE tenant_id = ?1");
  s.with(tenant_id);
  if (!s.step() || !s.flag(0) || !s.flag(1)) return false;
  // With no domains listed, enforcement covers the whole tenant. With one listed, a user whose
  // address is under a different domain may still use a password.
  auto domains = app.db.count("SELECT COUNT(*) FROM domains WHERE tenant_id = ?1", tenant_id);
  if (domains.value_or(0) == 0) return true;
  return app.db
      .count("SELECT 1 FROM domains WHERE tenant_id = ?1 AND domain = ?2", tenant_id,
             email_domain(email))
      .has_value();
}

// The order of the refusals matters: the key is checked first, then suspension, then single
// sign-on, so the later, more telling answers reach only a caller who presented the right key.
RouteAnswer login(App& app, const Call& call) {
  auto body = read_object(call.req);
  if (!body) return body.error();
  Fields f(*body);
  std::string email = f.string("email");
  std::string auth_key_text = f.base64("authKey", 32);
  if (!f.ok()) return f.error();
  // Dereferenced without a check because f.base64 has already required text that decodes to
  // exactly 32 bytes, and f.ok() has returned on failure.
  auto auth_key = core::base64_decode(auth_key_text);
  std::string presented = hash_hex(bytes_text(*auth_key));

  Stmt s = app.db.prepare(
      "SELECT u.id, u.email, u.auth_hash, u.wrapped_vault_key, u.active, t.active, u.tenant_id "
      "FROM users u JOIN tenants t ON t.id = u.tenant_id WHERE u.email = ?1");
  s.with(lower(email));
  bool found = s.step();
  // An unknown address is compared with a filler, so the comparison runs either way. The result
  // cannot let anyone in, because !found refuses below.
  std::string stored = found ? s.text(2) : std::string(64, '0');
  bool match = core::equal_constant_time(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(presented.data()),
                               presented.size()));
  // An unknown address, an account without a key hash or wrapped vault key, and a wrong key share
  // one answer, so the caller cannot tell them apart.
  if (!found || s.is_null(2) || s.is_null(3) || !match) return unauthorized();
  std::string user_id = s.text(0);
  std::string user_email = s.text(1);
  std::string wrapped = s.text(3);
  bool user_active = s.flag(4);
  bool tenant_active = s.flag(5);
  std::string tenant_id = s.text(6);
  if (!user_active) return forbidden("account is suspended");
  if (!tenant_active) return forbidden("organisation is suspended");
  if (sso_required(app, tenant_id, user_email)) {
    return forbidden("single sign-on is required for this address");
  }
  // Tokens and the audit entry come after the last refusal, so a failed attempt leaves neither.
  TokenPair tokens = issue_tokens(app, user_id);
  write_audit(app, AuditEntry{tenant_id, user_email, "user.login", user_email, "master password",
                              call.ip()});
  return json_answer(Json{{"userId", user_id},
                          {"email", user_email},
                          {"accessToken", tokens.access_token},
                          {"refreshToken", tokens.refresh_token},
                          {"wrappedVaultKey", wrapped}});
}

// One query tests that the token is known, unused and unexpired and that user and tenant are
// active. Suspending either therefore stops the next refresh, with the same 401 as a bad token.
RouteAnswer refresh(App& app, const Call& call) {
  auto token = read_string_member(call.req, "refreshToken");
  if (!token) return token.error();
  Stmt s = app.db.prepare(
      "SELECT r.user_id FROM refresh_tokens r JOIN users u ON u.id = r.user_id "
      "JOIN tenants t ON t.id = u.tenant_id "
      "WHERE r.token_hash = ?1 AND r.used = 0 AND r.expires_ms > ?2 AND u.active = 1 "
      "AND t.active = 1");
  // The table is searched by hash, so the presented token must be hashed the same way as when it
  // was stored.
  std::string token_hash = hash_hex(*token);
  s.with(token_hash, now_ms());
  if (!s.step()) return unauthorized();
  std::string user_id = s.text(0);
  // Rotation: the presented token is spent; presenting it again is refused.
  app.db.run("UPDATE refresh_tokens SET used = 1 WHERE token_hash = ?1", token_hash);
  TokenPair tokens = issue_tokens(app, user_id);
  return json_answer(
      Json{{"accessToken", tokens.access_token}, {"refreshToken", tokens.refresh_token}});
}

}  // namespace

// An account without a salt is filtered out by the query and gets the made-up record, just like an
// unknown address.
Json kdf_record(App& app, const std::string& email) {
  Stmt s = app.db.prepare(
      "SELECT kdf_algorithm, kdf_memory, kdf_iterations, kdf_parallelism, kdf_salt FROM users "
      "WHERE email = ?1 AND kdf_salt IS NOT NULL");
  s.with(lower(email));
  if (s.step()) {
    return Json{{"algorithm", s.text(0)},
                {"memoryKiB", s.integer(1)},
                {"iterations", s.integer(2)},
                {"parallelism", s.integer(3)},
                {"salt", s.text(4)}};
  }
  // Unknown addresses get a record that looks like a real one and never changes, so the
  // answer does not tell which accounts exist.
  std::string label = "prelogin/" + lower(email);
  // The salt depends only on the server's key and the lowercased address, so no row is needed to
  // repeat it. Changing prelogin_key would change these answers.
  core::SecretBytes derived = core::hkdf_sha256(app.prelogin_key.span(), label);
  std::string salt = core::base64_encode(derived.span().subspan(0, 16));
  return Json{{"algorithm", "argon2id"},
              {"memoryKiB", core::kDefaultKdfParams.memory_kib},
              {"iterations", core::kDefaultKdfParams.iterations},
              {"parallelism", core::kDefaultKdfParams.parallelism},
              {"salt", salt}};
}

void register_auth_routes(Router& router) {
  router.post("/api/v1/auth/prelogin", Access::Public, prelogin);
  router.post("/api/v1/auth/login", Access::Public, login);
  router.post("/api/v1/auth/refresh", Access::Public, refresh);
}

}  // namespace quillet::devserver

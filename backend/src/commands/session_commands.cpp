// The table's "Session" section: the status, sign-in with the master password or single
// sign-on (whose browser round trip is in keys/sso_login.cpp), sign-out and the organisation
// the console acts on.
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "../keys/account_unlock.hpp"
#include "../keys/session_store.hpp"
#include "../keys/sso_login.hpp"
#include "../keys/wipe_guard.hpp"
#include "../keys/wire_records.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/console_lock.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/backend/session_request.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/client_policy.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "quillet/core/server_address.hpp"
#include "quillet/core/sso.hpp"
#include "quillet/core/utf8.hpp"

namespace quillet::backend {

CommandResult admin_status(AdminState& state) {
  // Held until the record is complete, because both the status and the auto-lock part read the
  // session in place.
  std::lock_guard lock(state.session_mutex);
  if (!state.session) return status_record(nullptr);
  core::Json record = status_record(&*state.session);
  record["locked"] = state.session->locked;
  record["autoLock"] = auto_lock_record(state, *state.session);
  return record;
}

CommandResult admin_logout(AdminState& state) {
  {
    // Destroying the session wipes its sharing private key.
    std::lock_guard lock(state.session_mutex);
    // The session and the pending sign-on have separate mutexes, each taken in its own scope. The
    // two are not held together here, so no lock order arises. Dropping the pending part as well
    // means a half-finished single sign-on cannot be completed after signing out.
    state.session.reset();
  }
  {
    std::lock_guard lock(state.pending_mutex);
    state.pending.reset();
  }
  std::lock_guard lock(state.session_mutex);
  return status_record(nullptr);
}

CommandResult set_active_tenant(AdminState& state, const std::optional<std::string>& tenant_id) {
  return with_session(state, [&](Session& session) -> CommandResult {
    // No tenant is passed on as the empty string, which acting_organisation in the access review
    // commands reads as the administrator's own organisation.
    session.api->set_active_tenant(tenant_id.value_or(std::string()));
    return core::Json(nullptr);
  });
}

// Master-password sign-in.
namespace {
constexpr const char* kInvalidLogin = "invalid email or master password";
constexpr const char* kVaultKeyUnreadable = "could not decrypt vault key (wrong password?)";
// As many as the reads the page sends at once after sign-in (the Overview's).
constexpr size_t kEarlyConnections = 8;

// Opens the connections the page's first reads will use while the sign-in itself goes on
// (prelogin, key derivation, login), so that no read then waits for a handshake. Only over
// TLS: plain HTTP goes to this machine, where a connection costs nothing. Joined when the
// sign-in ends; without a thread to spare there are just no early connections.
class EarlyConnections {
 public:
  explicit EarlyConnections(const std::shared_ptr<core::ApiClient>& api) {
    // Searching backwards from position 0 can match only at the start, so this is a plain prefix
    // test.
    if (api->base().rfind("https://", 0) != 0) return;
    try {
      // The lambda copies the shared pointer, so the client outlives the thread's use of it even
      // after admin_login has moved its own pointer into the session.
      opener_ = std::thread([api] { api->open_connections(kEarlyConnections); });
    } catch (const std::system_error&) {
    }
  }
  ~EarlyConnections() {
    // Destroying a std::thread that is still joinable ends the program, so the join is required.
    // It also means that a failed sign-in returns only once open_connections has finished.
    if (opener_.joinable()) opener_.join();
  }
  EarlyConnections(const EarlyConnections&) = delete;
  EarlyConnections& operator=(const EarlyConnections&) = delete;

 private:
  std::thread opener_;
};
}  // namespace

// Prelogin fetches the key derivation settings, and the password then yields two keys. The
// authentication key goes to the server as proof; the encryption key stays here and opens the
// wrapped vault key that the login answer brings. The password itself is in neither request. It
// comes in by non-const reference so that the guard on the first line works on the caller's own
// string, whichever way the function returns.
CommandResult admin_login(AdminState& state, const std::string& server_url,
                          const std::string& email, std::string& master_password) {
  core::StringWipe wipe_password(master_password);

  auto canonical = core::canonical_server_address(server_url);
  if (!canonical) return core::err(std::move(canonical).error());
  auto api = std::make_shared<core::ApiClient>(*canonical);
  EarlyConnections early(api);

  core::Json prelogin_body = core::Json::object();
  prelogin_body["email"] = email;
  // The last argument is false for both calls made before there is an access token; create_vault
  // passes true, once a token has been set.
  auto prelogin = api->post("/auth/prelogin", prelogin_body, false);
  if (!prelogin) return core::err(prelogin.error().message());
  auto prelogin_json = keys::parse_answer(*prelogin);
  if (!prelogin_json) return core::err(std::move(prelogin_json).error());
  auto kdf = keys::decode_prelogin(*prelogin_json);
  if (!kdf) return core::err(keys::decoding_failure(kdf.error()));

  auto derived = core::derive_account_keys(master_password, *kdf);
  if (!derived) return core::err(std::move(derived).error());
  core::AccountKeys account_keys = std::move(derived).value();

  core::Json login_body = core::Json::object();
  login_body["email"] = email;
  login_body["authKey"] = core::base64_encode(account_keys.authentication_key.span());
  account_keys.authentication_key.wipe();
  auto login = api->post("/auth/login", login_body, false);
  // The body holds a base64 copy of the key wiped above. It is cleared before the result is
  // examined, so the failure returns are covered too.
  keys::wipe_member(login_body, "authKey");
  if (!login) {
    // Only a refusal by the server is reported as wrong credentials. Other failures, such as an
    // unreachable server, keep their own message so that the password is not blamed for them.
    if (login.error().kind == core::ApiErrorKind::Unauthorized) {
      return core::err(std::string(kInvalidLogin));
    }
    return core::err(login.error().message());
  }
  auto login_json = keys::parse_answer(*login);
  if (!login_json) return core::err(std::move(login_json).error());
  auto login_data = keys::decode_login(*login_json);
  if (!login_data) return core::err(keys::decoding_failure(login_data.error()));
  // Set before the client is handed to unlock_account_keys, so that requests made through it from
  // then on have the token.
  api->set_access_token(login_data->access_token);

  auto envelope = core::base64_decode(login_data->wrapped_vault_key);
  if (!envelope) return core::err(std::move(envelope).error());
  auto unwrapped = core::unwrap_vault_key(account_keys.encryption_key, *envelope);
  account_keys.encryption_key.wipe();
  if (!unwrapped) return core::err(std::string(kVaultKeyUnreadable));
  core::SecretBytes vault_key = std::move(unwrapped).value();

  auto session = keys::unlock_account_keys(std::move(api), std::move(login_data->email),
                                           std::move(canonical).value(),
                                           std::move(login_data->refresh_token), vault_key);
  if (!session) return core::err(std::move(session).error());
  // The derivation settings and the wrapped key are kept with the session; with the master
  // password, they are what open_vault_key takes in admin_sso_complete. The envelope is moved only
  // now because unwrapping needed it earlier.
  session->unlock.kdf = *kdf;
  session->unlock.wrapped_vault_key = std::move(envelope).value();
  // This is the first use of state, so a sign-in that fails at an earlier step leaves an existing
  // session as it was.
  return keys::store_session(state, std::move(session).value());
}

// Whether the organisation behind an e-mail address offers single sign-on.
CommandResult admin_sso_availability(const std::string& server_url, const std::string& email) {
  // Every failure reads as "not available": the sign-in screen then offers the password form.
  const core::SsoAvailability unavailable;
  auto canonical = core::canonical_server_address(server_url);
  if (!canonical) return unavailable.to_json();
  core::ApiClient api(*canonical);
  auto answer = api.get_public("/auth/sso/config?email=" + core::percent_encode(email));
  if (!answer) return unavailable.to_json();
  auto availability = core::decode_sso_availability(*answer);
  if (!availability) return unavailable.to_json();
  return availability->to_json();
}

CommandResult admin_sso_login(AdminState& state, const std::string& server_url,
                              const std::string& email) {
  return keys::sso_login(state, server_url, email, core::ListenerLimits{},
                         core::system_url_opener());
}

// Finishes single sign-on with the master password: creates the vault or opens it.
namespace {

// Returned when no sign-on was started, when sign-out dropped it, or when an earlier completion
// already took it.
constexpr const char* kNoPending = "no single sign-on session is in progress";

// The minimum from the account's client policy; the default when it cannot be read.
uint32_t minimum_password_length(core::ApiClient& api) {
  // A failed request or an unreadable answer does not stop vault creation; it only means the
  // built-in default applies. An account record without policies is passed on as JSON null.
  auto answer = api.get_record("/me");
  if (!answer) return core::ClientPolicy{}.min_master_password_length;
  auto me = keys::decode_me(*answer);
  if (!me) return core::ClientPolicy{}.min_master_password_length;
  return core::read_client_policy(me->policies.value_or(core::Json(nullptr)))
      .min_master_password_length;
}

// A new vault for an account that has none: its key wrapped under the new password.
core::Result<core::SecretBytes, std::string> create_vault(core::ApiClient& api,
                                                          const std::string& master_password,
                                                          SsoPending::Vault& made) {
  const uint32_t minimum = minimum_password_length(api);
  // Counts code points, not bytes: "pässwörd" is 8 characters although it takes 10 bytes in UTF-8,
  // so it fails a minimum of 9.
  if (core::code_point_count(master_password) < minimum) {
    return core::err("master password must be at least " + std::to_string(minimum) + " characters");
  }
  // The salt is new for each vault and is sent with the parameters below, since the same keys can
  // be derived again only with both.
  const core::Bytes salt = core::random_bytes(core::kSaltSize);
  const core::KdfParams params = core::kDefaultKdfParams;
  auto master_key = core::derive_master_key(
      {reinterpret_cast<const uint8_t*>(master_password.data()), master_password.size()}, salt,
      params);
  if (!master_key) return core::err(master_key.error().message());
  core::AccountKeys account_keys = core::split_master_key(*master_key);
  master_key->wipe();
  // The vault key is random and does not depend on the password, which only yields the key that
  // wraps it.
  core::SecretBytes vault_key = core::random_secret(core::kKeySize);
  auto envelope = core::wrap_vault_key(account_keys.encryption_key, vault_key);
  account_keys.encryption_key.wipe();
  if (!envelope) return core::err(envelope.error().message());

  core::Json body = core::Json::object();
  body["authKey"] = core::base64_encode(account_keys.authentication_key.span());
  account_keys.authentication_key.wipe();
  body["kdf"] = keys::wire_kdf_json(params, core::base64_encode(salt));
  body["wrappedVaultKey"] = core::base64_encode(*envelope);
  auto created = api.post("/auth/sso/vault", body, true);
  keys::wipe_member(body, "authKey");
  if (!created) return core::err(created.error().message());
  // Filled only after the server has accepted the vault, for admin_sso_complete to copy into the
  // session. The salt is stored as base64 here, while the derivation above took its raw bytes.
  made.kdf.memory_kib = params.memory_kib;
  made.kdf.iterations = params.iterations;
  made.kdf.parallelism = params.parallelism;
  made.kdf.salt = core::base64_encode(salt);
  made.wrapped_vault_key = std::move(envelope).value();
  return vault_key;
}

}  // namespace

CommandResult admin_sso_complete(AdminState& state, std::string& master_password) {
  core::StringWipe wipe_password(master_password);

  std::optional<SsoPending> pending;
  {
    std::lock_guard lock(state.pending_mutex);
    pending = std::move(state.pending);
    // Moving from an optional leaves it engaged with a moved-from value, so without this reset a
    // second call would still find a pending sign-on. The lock is released before the slow key
    // derivation and the requests. Each attempt uses up the pending sign-on, whether or not it
    // succeeds.
    state.pending.reset();
  }
  if (!pending) return core::err(std::string(kNoPending));
  // Needed before create_vault, which reads the account's policy and posts the new vault through
  // this client.
  pending->api->set_access_token(pending->access_token);

  SsoPending::Vault made;
  // An account that already has a vault opens it with the password; one without gets a new vault,
  // and only then is made filled in.
  auto vault_key = pending->vault ? core::open_vault_key(master_password, pending->vault->kdf,
                                                         pending->vault->wrapped_vault_key)
                                  : create_vault(*pending->api, master_password, made);
  if (!vault_key) return core::err(std::move(vault_key).error());

  auto session = keys::unlock_account_keys(std::move(pending->api), std::move(pending->email),
                                           std::move(pending->server_address),
                                           std::move(pending->refresh_token), *vault_key);
  if (!session) return core::err(std::move(session).error());
  // Picks the same source as the choice above. The moves into unlock_account_keys took other
  // members of pending, so its vault is still intact here.
  const SsoPending::Vault& vault = pending->vault ? *pending->vault : made;
  session->unlock.kdf = vault.kdf;
  session->unlock.wrapped_vault_key = vault.wrapped_vault_key;
  return keys::store_session(state, std::move(session).value());
}

}  // namespace quillet::backend

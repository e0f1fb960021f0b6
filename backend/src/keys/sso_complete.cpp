// Finishes single sign-on with the master password: creates the vault or opens it.
#include "account_unlock.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/client_policy.hpp"
#include "quillet/core/utf8.hpp"
#include "session_store.hpp"
#include "wipe_guard.hpp"
#include "wire_records.hpp"

namespace quillet::backend {

namespace {

// Also the answer to a second call after an attempt that failed, because each attempt takes the
// pending sign-on out of the state.
constexpr const char* kNoPending = "no single sign-on session is in progress";

// The minimum from the account's client policy; the default when it cannot be read.
uint32_t minimum_password_length(core::ApiClient& api) {
  // Needs the access token, which admin_sso_complete sets on the client before calling
  // create_vault.
  auto answer = api.get_record("/me");
  if (!answer) return core::ClientPolicy{}.min_master_password_length;
  auto me = keys::decode_me(*answer);
  if (!me) return core::ClientPolicy{}.min_master_password_length;
  return core::read_client_policy(me->policies.value_or(core::Json(nullptr)))
      .min_master_password_length;
}

// A new vault for an account that has none: its key wrapped under the new password.
core::Result<core::SecretBytes, std::string> create_vault(core::ApiClient& api,
                                                          const std::string& master_password) {
  // The minimum is checked before any derivation or request, so a password that is too short costs
  // only the policy lookup. Length is counted in code points: twelve two-byte letters count as 12,
  // not 24.
  const uint32_t minimum = minimum_password_length(api);
  if (core::code_point_count(master_password) < minimum) {
    return core::err("master password must be at least " + std::to_string(minimum) + " characters");
  }
  const core::Bytes salt = core::random_bytes(core::kSaltSize);
  const core::KdfParams params = core::kDefaultKdfParams;
  auto master_key = core::derive_master_key(
      {reinterpret_cast<const uint8_t*>(master_password.data()), master_password.size()}, salt,
      params);
  if (!master_key) return core::err(master_key.error().message());
  core::AccountKeys account_keys = core::split_master_key(*master_key);
  // Both account keys have been split off by now, so the master key is no longer needed.
  master_key->wipe();
  // The vault key is random and not derived from the password; the password's encryption key only
  // wraps it.
  core::SecretBytes vault_key = core::random_secret(core::kKeySize);
  auto envelope = core::wrap_vault_key(account_keys.encryption_key, vault_key);
  account_keys.encryption_key.wipe();
  if (!envelope) return core::err(envelope.error().message());

  core::Json body = core::Json::object();
  // The server gets the authentication key and the wrapped vault key; the encryption key that
  // opens the envelope has already been wiped and is not sent.
  body["authKey"] = core::base64_encode(account_keys.authentication_key.span());
  account_keys.authentication_key.wipe();
  body["kdf"] = keys::wire_kdf_json(params, core::base64_encode(salt));
  body["wrappedVaultKey"] = core::base64_encode(*envelope);
  auto created = api.post("/auth/sso/vault", body, true);
  // Wiped before the result is looked at, so a refused request is covered as well.
  keys::wipe_member(body, "authKey");
  if (!created) return core::err(created.error().message());
  return vault_key;
}

// Opens the existing vault without asking the server: the parameters and the envelope were put in
// the pending sign-on by sso_login.
core::Result<core::SecretBytes, std::string> open_vault(const SsoPending::Vault& vault,
                                                        const std::string& master_password) {
  auto derived = core::derive_account_keys(master_password, vault.kdf);
  if (!derived) return core::err(std::move(derived).error());
  core::AccountKeys account_keys = std::move(derived).value();
  // Single sign-on has already authenticated the account, so this half of the derived keys has no
  // use here.
  account_keys.authentication_key.wipe();
  auto vault_key = core::unwrap_vault_key(account_keys.encryption_key, vault.wrapped_vault_key);
  account_keys.encryption_key.wipe();
  // The password is not compared with anything; failing to unwrap the key is what shows that it is
  // wrong.
  if (!vault_key) return core::err(std::string("wrong master password"));
  return std::move(vault_key).value();
}

}  // namespace

// Second half of single sign-on, after sso_login has left a pending record. Either branch yields
// the plain vault key, and from there the path is the same as for a password sign-in.
CommandResult admin_sso_complete(AdminState& state, std::string& master_password) {
  core::StringWipe wipe_password(master_password);

  std::optional<SsoPending> pending;
  {
    std::lock_guard lock(state.pending_mutex);
    pending = std::move(state.pending);
    // A moved-from optional still counts as holding a value, so without the reset the next call
    // would find an emptied record instead of none.
    state.pending.reset();
  }
  if (!pending) return core::err(std::string(kNoPending));
  // Must come before create_vault, whose policy lookup and vault request go out through this
  // client.
  pending->api->set_access_token(pending->access_token);

  auto vault_key = pending->vault ? open_vault(*pending->vault, master_password)
                                  : create_vault(*pending->api, master_password);
  if (!vault_key) return core::err(std::move(vault_key).error());

  // Takes the client, address and refresh token out of `pending`, which must not be used for them
  // afterwards.
  auto session = keys::unlock_account_keys(std::move(pending->api), std::move(pending->email),
                                           std::move(pending->server_address),
                                           std::move(pending->refresh_token), *vault_key);
  if (!session) return core::err(std::move(session).error());
  return keys::store_session(state, std::move(session).value());
}

}  // namespace quillet::backend

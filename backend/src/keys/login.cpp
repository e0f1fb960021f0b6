// Master-password sign-in.
#include "account_unlock.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/server_address.hpp"
#include "session_store.hpp"
#include "wipe_guard.hpp"
#include "wire_records.hpp"

namespace quillet::backend {

namespace {
// Used only when the server answers the login call with Unauthorized; other failures pass on the
// API's own message.
constexpr const char* kInvalidLogin = "invalid email or master password";
constexpr const char* kVaultKeyUnreadable = "could not decrypt vault key (wrong password?)";
}  // namespace

// The password itself stays on this side: it yields two keys, one sent to the server as proof and
// one kept here to open the vault key the server returns. `state` is touched only by the final
// store_session, so a failure at an earlier step leaves an existing session in place.
CommandResult admin_login(AdminState& state, const std::string& server_url,
                          const std::string& email, std::string& master_password) {
  // Declared first so that its scope covers every return below; the caller must not count on the
  // password afterwards.
  core::StringWipe wipe_password(master_password);

  auto canonical = core::canonical_server_address(server_url);
  if (!canonical) return core::err(std::move(canonical).error());
  auto api = std::make_shared<core::ApiClient>(*canonical);

  core::Json prelogin_body = core::Json::object();
  prelogin_body["email"] = email;
  // The derivation needs this account's own parameters, so they have to be fetched before any key
  // can exist.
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
  // The request body holds its own base64 copy, so the raw key can go before the call is made.
  account_keys.authentication_key.wipe();
  auto login = api->post("/auth/login", login_body, false);
  // Runs before the answer is examined, so the failure returns below leave no key in the body
  // either.
  keys::wipe_member(login_body, "authKey");
  if (!login) {
    if (login.error().kind == core::ApiErrorKind::Unauthorized) {
      return core::err(std::string(kInvalidLogin));
    }
    return core::err(login.error().message());
  }
  auto login_json = keys::parse_answer(*login);
  if (!login_json) return core::err(std::move(login_json).error());
  auto login_data = keys::decode_login(*login_json);
  if (!login_data) return core::err(keys::decoding_failure(login_data.error()));
  api->set_access_token(login_data->access_token);

  auto envelope = core::base64_decode(login_data->wrapped_vault_key);
  if (!envelope) return core::err(std::move(envelope).error());
  // The login has already been accepted here, so a failure concerns the envelope or its key, not
  // the sign-in.
  auto unwrapped = core::unwrap_vault_key(account_keys.encryption_key, *envelope);
  account_keys.encryption_key.wipe();
  if (!unwrapped) return core::err(std::string(kVaultKeyUnreadable));
  core::SecretBytes vault_key = std::move(unwrapped).value();

  // `canonical` and the fields of `login_data` are moved from here on, which is why this comes
  // after their last other use.
  auto session = keys::unlock_account_keys(std::move(api), std::move(login_data->email),
                                           std::move(canonical).value(),
                                           std::move(login_data->refresh_token), vault_key);
  if (!session) return core::err(std::move(session).error());
  return keys::store_session(state, std::move(session).value());
}

}  // namespace quillet::backend

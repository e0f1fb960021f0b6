/*
 * Turns a signed-in API client and a vault key into a Session. The "/me" record decides whether
 * the sharing private key is opened from its stored envelope or a new pair is made and uploaded;
 * either way the steps after it work with one private key and one envelope. Refusals about the
 * account and its keys come before the session is filled. Folder keys are carried along still
 * sealed, and note_folder_keys runs last because it works on the finished session.
 */
#include "account_unlock.hpp"

#include "pinned_keys.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/client_policy.hpp"
#include "quillet/core/server_address.hpp"
#include "wire_records.hpp"

namespace quillet::backend::keys {

namespace {

constexpr const char* kNotAdmin = "this account is not a Quillet administrator";
constexpr const char* kStoredKeyUnreadable = "stored sharing key could not be decrypted";
constexpr const char* kForeignPublicKey =
    "the server lists a sharing key for your account that does not belong to your private key; "
    "sign-in stopped and nothing was sent";
constexpr const char* kKeyWithoutPrivate =
    "the server holds a sharing key for this account without its sealed private key; refusing "
    "to replace it";

// A new pair for an account that has none yet, uploaded under the vault key.
core::Result<core::SecretBytes, std::string> create_sharing_key(core::ApiClient& api,
                                                                const core::SecretBytes& vault_key,
                                                                core::Bytes& envelope_out) {
  // The private half goes to the server only as an envelope encrypted under the vault key. It is
  // handed to the caller after the upload has succeeded, so no session starts with a key the
  // server refused.
  core::SharingKeyPair pair = core::generate_sharing_key_pair();
  auto envelope = core::encrypt_key(vault_key, core::labels::kPrivateKey, pair.private_key.span());
  if (!envelope) return core::err(envelope.error().message());
  core::Json body = core::Json::object();
  body["publicKey"] = core::base64_encode(pair.public_key);
  body["encPrivateKey"] = core::base64_encode(*envelope);
  auto posted = api.post("/me/keys", body, true);
  if (!posted) return core::err(posted.error().message());
  // Set only after the server took the pair; on a failure the caller's bytes stay as they were.
  envelope_out = std::move(envelope).value();
  return std::move(pair.private_key);
}

core::Result<core::SecretBytes, std::string> open_sharing_key(const std::string& enc_private_key,
                                                              const core::SecretBytes& vault_key) {
  auto envelope = core::base64_decode(enc_private_key);
  if (!envelope) return core::err(envelope.error());
  auto opened = core::decrypt_key(vault_key, core::labels::kPrivateKey, *envelope);
  // An envelope can decrypt and still hold something of the wrong length, so the size is part of
  // the test and gives the same message.
  if (!opened || opened->size() != core::kKeySize)
    return core::err(std::string(kStoredKeyUnreadable));
  return std::move(opened).value();
}

}  // namespace

core::Result<Session, std::string> unlock_account_keys(std::shared_ptr<core::ApiClient> api,
                                                       std::string email,
                                                       std::string server_address,
                                                       std::string refresh_token,
                                                       core::SecretBytes& vault_key) {
  // Holds a reference, so the caller's own key is cleared. Being declared first, it is destroyed
  // after the other locals, on early returns as well.
  struct WipeVaultKey {
    core::SecretBytes& key;
    ~WipeVaultKey() { key.wipe(); }
  } wipe_vault_key{vault_key};

  auto answer = api->get_record("/me");
  if (!answer) return core::err(answer.error().message());
  auto me = decode_me(*answer);
  if (!me) return core::err(decoding_failure(me.error()));
  if (!me->is_admin) return core::err(std::string(kNotAdmin));

  // An empty envelope counts as none. With a public key listed and an envelope of "", the next
  // test refuses; with neither present, a new pair is made.
  const bool has_stored_key = me->enc_private_key && !me->enc_private_key->empty();
  // A new pair would orphan every folder key and escrowed vault key sealed to the old one.
  if (!has_stored_key && me->public_key && !me->public_key->empty()) {
    return core::err(std::string(kKeyWithoutPrivate));
  }
  // Filled only when a pair is created; with a stored key it stays empty and the session takes the
  // envelope from the record instead.
  core::Bytes created_envelope;
  auto private_key = has_stored_key ? open_sharing_key(*me->enc_private_key, vault_key)
                                    : create_sharing_key(*api, vault_key, created_envelope);
  if (!private_key) return core::err(std::move(private_key).error());
  // The key others seal to for this account must open with the private key just opened;
  // otherwise folder keys and escrows meant for this administrator would go to someone else.
  if (has_stored_key) {
    // A pair made just above skips this check, because the record was read before the upload and
    // cannot list it.
    auto listed = core::base64_decode(me->public_key.value_or(std::string()));
    if (!listed || !core::equal_constant_time(*listed, core::public_key_of(*private_key))) {
      return core::err(std::string(kForeignPublicKey));
    }
  }

  std::map<std::string, core::Bytes> folder_keys;
  for (const MeFolder& folder : me->shared_folders) {
    auto sealed = core::base64_decode(folder.wrapped_folder_key);
    if (!sealed) continue;  // a folder whose key does not decode is simply not held
    // If an id is listed twice, the later entry replaces the earlier one.
    folder_keys[folder.id] = std::move(sealed).value();
  }

  // Has to run before server_address is moved into the session.
  core::write_remembered_server(server_address);

  Session session;
  session.api = std::move(api);
  session.user_id = std::move(me->user_id);
  session.email = std::move(email);
  session.server_address = std::move(server_address);
  session.tenant_id = me->tenant_id.value_or(std::string());
  session.role = me->role.value_or(std::string());
  session.refresh_token = std::move(refresh_token);
  session.folder_keys = std::move(folder_keys);
  session.sharing_private_key = std::move(private_key).value();
  // Derived from the private key, not taken from the record, so it is right for a stored pair and
  // a new one alike.
  session.unlock.public_key = core::public_key_of(session.sharing_private_key);
  if (has_stored_key) {
    // Taking the value unchecked is sound here: open_sharing_key already decoded this same text,
    // and a failure there has returned.
    session.unlock.enc_private_key = core::base64_decode(*me->enc_private_key).value();
  } else {
    session.unlock.enc_private_key = std::move(created_envelope);
  }
  session.policy_lock_minutes =
      core::read_client_policy(me->policies.value_or(core::Json(nullptr))).max_auto_lock_minutes;
  // Known from sign-in, so a folder's key handed back in another folder's slot is caught
  // before it is ever used.
  auto noted = note_folder_keys(session);
  if (!noted) return core::err(std::move(noted).error());
  return session;
}

}  // namespace quillet::backend::keys

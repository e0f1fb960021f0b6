// One-time account-recovery codes.
#include "escrow.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/backend/session_call.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "quillet/core/recovery_code.hpp"
#include "wire_records.hpp"

namespace quillet::backend {

namespace {
// Handed to open_escrow together with the account it is about.
constexpr const char* kNoEscrow = "this account has not escrowed a recovery key";
}  // namespace

// Wraps the account's vault key, taken from its escrow, under a key derived from a fresh code. The
// server receives the hash, the derivation parameters and the envelope, but not the code, which
// goes back to the caller only once the server has accepted the rest.
CommandResult issue_recovery_code(AdminState& state, const std::string& user_id) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto vault_key = keys::open_escrow(session, user_id, kNoEscrow);
    if (!vault_key) return core::err(std::move(vault_key).error());

    std::string code = core::generate_recovery_code();
    const core::Bytes salt = core::random_bytes(core::kSaltSize);
    const core::KdfParams params = core::kDefaultKdfParams;
    auto wrap_key = core::derive_recovery_wrap_key(code, salt, params);
    if (!wrap_key) {
      // The code is wiped by hand on each failure path after its creation, because on success it
      // must survive to be returned.
      core::wipe_string(code);
      return core::err(wrap_key.error().message());
    }
    auto envelope = core::encrypt_key(*wrap_key, core::labels::kVaultKey, vault_key->span());
    // Both keys are finished with once the envelope is made, and are wiped before its result is
    // tested so that the failure path is covered too.
    wrap_key->wipe();
    vault_key->wipe();
    if (!envelope) {
      core::wipe_string(code);
      return core::err(envelope.error().message());
    }
    const core::Bytes ticket_hash = core::recovery_ticket_hash(code);

    core::Json body = core::Json::object();
    body["ticketHash"] = core::base64_encode(ticket_hash);
    // The salt and parameters travel with the envelope, since the wrapping key cannot be derived
    // again from the code without them.
    body["kdf"] = keys::wire_kdf_json(params, core::base64_encode(salt));
    body["wrappedVaultKey"] = core::base64_encode(*envelope);
    const std::string path = "/admin/users/" + core::path_segment(user_id) + "/recovery";
    auto done = authed(session, [&] { return session.api->post(path, body, true); });
    if (!done) {
      core::wipe_string(code);
      return core::err(std::move(done).error());
    }
    return core::Json(std::move(code));
  });
}

}  // namespace quillet::backend

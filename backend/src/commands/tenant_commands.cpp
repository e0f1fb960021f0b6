// The table's "Tenants and domains" section: organisations, their domains, moving users
// between them, the recovery administrator and the one-time recovery codes.
#include "../keys/escrow.hpp"
#include "../keys/hand_over.hpp"
#include "../keys/wire_records.hpp"
#include "admin_request.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/backend/session_request.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "quillet/core/recovery_code.hpp"
#include "quillet/core/utf8.hpp"

namespace quillet::backend {

using core::Json;
using core::path_segment;

namespace {

std::string tenant_path(const std::string& tenant_id) {
  // The id passes through path_segment so that it stays a single part of the path, ahead of
  // suffixes such as "/domains".
  return "/admin/tenants/" + path_segment(tenant_id);
}

}  // namespace

CommandResult list_tenants(AdminState& state) {
  return detail::get_pass_through(state, "/admin/tenants");
}

CommandResult create_tenant(AdminState& state, const std::string& name,
                            const std::optional<std::string>& parent_id) {
  Json body = Json::object();
  body["name"] = std::string(core::trim_unicode_whitespace(name));
  // Without a parent the field is left out altogether, not sent as null.
  if (parent_id) body["parentId"] = *parent_id;
  return with_session(state, [&](Session& session) -> CommandResult {
    auto answer = authed(session, [&] { return session.api->post("/admin/tenants", body, true); });
    if (!answer) return core::err(std::move(answer).error());
    // The answer is parsed here because the caller gets only the new id, not the whole record.
    // Text that is not JSON and a record without a usable id are both reported as server errors.
    auto parsed = core::parse_json(*answer);
    if (!parsed) return core::err(core::ApiError::server(std::move(parsed).error()).message());
    core::RecordReader reader(*parsed, "Resp");
    std::string id = reader.string("id");
    // Reading the field returns a plain string, not a result, so the reader has to be asked for
    // errors before the id is used.
    if (!reader.ok()) return core::err(core::ApiError::server(reader.error()).message());
    return Json(std::move(id));
  });
}

CommandResult update_tenant(AdminState& state, const std::string& tenant_id,
                            const std::optional<std::string>& name,
                            const std::optional<bool>& active) {
  // Only the fields that were given enter the patch. The optional keeps "not given" apart from
  // false: with no name and active false, the body is {"active":false}.
  Json body = Json::object();
  if (name) body["name"] = *name;
  if (active) body["active"] = *active;
  return detail::act(state,
                     [&](core::ApiClient& api) { return api.patch(tenant_path(tenant_id), body); });
}

CommandResult delete_tenant(AdminState& state, const std::string& tenant_id) {
  return detail::act(state, [&](core::ApiClient& api) { return api.del(tenant_path(tenant_id)); });
}

CommandResult tenant_domains(AdminState& state, const std::string& tenant_id) {
  return detail::get_pass_through(state, tenant_path(tenant_id) + "/domains");
}

CommandResult set_tenant_domains(AdminState& state, const std::string& tenant_id,
                                 const std::vector<std::string>& domains) {
  Json body = Json::object();
  // The complete list is sent in one request, and an empty vector goes out as an empty array, not
  // as a missing field.
  body["domains"] = domains;
  return detail::act(state, [&](core::ApiClient& api) {
    return api.put(tenant_path(tenant_id) + "/domains", body);
  });
}

CommandResult claim_domain(AdminState& state, const std::string& tenant_id,
                           const std::string& domain) {
  Json body = Json::object();
  body["domain"] = domain;
  return detail::post_pass_through(state, tenant_path(tenant_id) + "/claim-domain", body);
}

CommandResult move_user(AdminState& state, const std::string& user_id,
                        const std::string& target_tenant_id) {
  Json body = Json::object();
  body["targetTenantId"] = target_tenant_id;
  std::string path = "/admin/users/" + path_segment(user_id) + "/move";
  // The return type is spelled out because the two returns, an error and an empty success, do not
  // share a type to deduce. The text that post answers with is dropped, since the move reports
  // only success or failure.
  return detail::act(state, [&](core::ApiClient& api) -> core::Result<void, core::ApiError> {
    auto answer = api.post(path, body, true);
    if (!answer) return core::err(std::move(answer).error());
    return {};
  });
}

CommandResult set_recovery_admin(AdminState& state, const std::string& tenant_id,
                                 const std::optional<std::string>& user_id) {
  // The empty id turns account recovery off for the organisation.
  Json body = Json::object();
  // The field is present in either case, so a missing user id is sent as an explicit empty string.
  body["userId"] = user_id.value_or(std::string());
  return detail::act(state, [&](core::ApiClient& api) {
    return api.put(tenant_path(tenant_id) + "/recovery-admin", body);
  });
}

CommandResult set_sso_only_login(AdminState& state, const std::string& tenant_id, bool enabled) {
  Json body = Json::object();
  body["enabled"] = enabled;
  return detail::act(state, [&](core::ApiClient& api) {
    return api.put(tenant_path(tenant_id) + "/sso-only", body);
  });
}

// One-time account-recovery codes.
namespace {
// Handed to open_escrow as the message for an account with no escrowed key.
constexpr const char* kNoEscrow = "this account has not escrowed a recovery key";
}  // namespace

// Opens the user's escrowed vault key and wraps it again under a key derived from a fresh one-time
// code. The server receives the wrapped key, the derivation settings and a hash of the code; the
// code itself is not in the request and leaves this function only as the returned value.
CommandResult issue_recovery_code(AdminState& state, const std::string& user_id) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto vault_key = keys::open_escrow(session, user_id, kNoEscrow);
    if (!vault_key) return core::err(std::move(vault_key).error());
    // The recipient carries no public key or e-mail address, because the vault key goes to whoever
    // holds the code and is not sealed to a sharing key. The check comes before the code is
    // generated, so a refusal leaves no code to wipe.
    auto cleared = keys::clear_hand_over(
        session, keys::Recipient{keys::HandOverTo::code, user_id, std::string(), {}, {}});
    if (!cleared) return core::err(std::move(cleared).error());

    std::string code = core::generate_recovery_code();
    const core::Bytes salt = core::random_bytes(core::kSaltSize);
    const core::KdfParams params = core::kDefaultKdfParams;
    // Deriving the same wrapping key again takes the code, this salt and these parameters, which
    // is why the last two are sent in the body.
    auto wrap_key = core::derive_recovery_wrap_key(code, salt, params);
    if (!wrap_key) {
      // From here on each failure return wipes the code first, because a plain std::string does
      // not clear its memory when it is freed.
      core::wipe_string(code);
      return core::err(wrap_key.error().message());
    }
    auto envelope = core::encrypt_key(*wrap_key, core::labels::kVaultKey, vault_key->span());
    // Both keys are wiped before the envelope is checked, so the failure return below is covered
    // as well as success.
    wrap_key->wipe();
    vault_key->wipe();
    if (!envelope) {
      core::wipe_string(code);
      return core::err(envelope.error().message());
    }
    // Has to be computed while the code is still whole; the final return moves it away.
    const core::Bytes ticket_hash = core::recovery_ticket_hash(code);

    core::Json body = core::Json::object();
    body["ticketHash"] = core::base64_encode(ticket_hash);
    body["kdf"] = keys::wire_kdf_json(params, core::base64_encode(salt));
    body["wrappedVaultKey"] = core::base64_encode(*envelope);
    const std::string path = "/admin/users/" + core::path_segment(user_id) + "/recovery";
    auto done = authed(session, [&] { return session.api->post(path, body, true); });
    if (!done) {
      // The code is handed out only once the server has accepted its record; if the request fails,
      // it is wiped and the caller sees just the error.
      core::wipe_string(code);
      return core::err(std::move(done).error());
    }
    return core::Json(std::move(code));
  });
}

}  // namespace quillet::backend

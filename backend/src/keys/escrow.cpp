#include "escrow.hpp"

#include "pinned_keys.hpp"

#include "quillet/backend/session_request.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/percent_encoding.hpp"

namespace quillet::backend::keys {

namespace {
constexpr const char* kForeignEscrow = "that escrowed key was sealed to a different administrator";
}  // namespace

core::Result<core::SecretBytes, std::string> open_escrow(Session& session,
                                                         const std::string& user_id,
                                                         const char* no_escrow) {
  const std::string path = "/admin/users/" + core::path_segment(user_id) + "/escrow";
  auto answer = authed(session, [&] { return session.api->get_record(path); });
  if (!answer) return core::err(std::move(answer).error());
  // A lock while the request was out took the key that would open it.
  if (session.locked) return core::err(std::string(kSessionLocked));

  std::optional<std::string> sealed_text;
  if (answer->is_object()) {
    core::RecordReader reader(*answer, "escrow");
    sealed_text = reader.optional_string("sealedVaultKey");
    if (!reader.ok()) sealed_text.reset();
  }
  if (!sealed_text) return core::err(std::string(no_escrow));

  auto sealed = core::base64_decode(*sealed_text);
  if (!sealed) return core::err(std::move(sealed).error());
  auto vault_key = core::open_sealed_key(session.sharing_private_key, *sealed);
  if (!vault_key) return core::err(std::string(kForeignEscrow));
  // A sealed box does not say whose key it holds: one seen before for another account is
  // someone else's escrow handed back in place of this one.
  auto checked = check_opened_key(session, OpenedKeyKind::vault, user_id, *vault_key);
  if (!checked) {
    vault_key->wipe();
    return core::err(std::move(checked).error());
  }
  return std::move(vault_key).value();
}

}  // namespace quillet::backend::keys

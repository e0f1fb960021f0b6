#include "dev_routes.hpp"

#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"

namespace quillet::devserver {

namespace {

// POST /api/v1/dev/users/{email or id}/rotate-sharing-key: gives the account a new sharing key
// pair, as a compromised server swapping a member's key would. The server never held the old
// private key's vault, so the account's sealed private key is dropped, and the new private
// key is answered (a made-up account's, like the fixture file) so a test can open what the
// console then seals to it.
Reply rotate_sharing_key(App& app, const Call& call) {
  const std::string email = call.param(1);
  const auto user_id = app.db.text("SELECT id FROM users WHERE email = ?1 OR id = ?1", email);
  if (!user_id) return not_found("no such account");
  core::SharingKeyPair pair = core::generate_sharing_key_pair();
  const std::string public_key = core::base64_encode(pair.public_key);
  app.db.run("UPDATE users SET public_key = ?1, enc_private_key = NULL WHERE id = ?2", public_key,
             *user_id);
  return json_reply(Json{{"userId", *user_id},
                         {"publicKey", public_key},
                         {"privateKey", core::base64_encode(pair.private_key.span())}});
}

}  // namespace

void register_dev_routes(Router& router) {
  router.post("/api/v1/dev/users/([^/]+)/rotate-sharing-key", Access::Public, rotate_sharing_key);
}

}  // namespace quillet::devserver

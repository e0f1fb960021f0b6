#include "dev_routes.hpp"

#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "store.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

// POST /api/v1/dev/users/{email or id}/rotate-sharing-key: gives the account a new sharing key
// pair, as a compromised server swapping a member's key would. The server never held the old
// private key's vault, so the account's sealed private key is dropped, and the new private
// key is answered (a made-up account's, like the fixture file) so a test can open what the
// console then seals to it.
RouteAnswer rotate_sharing_key(App& app, const Call& call) {
  const std::string email = call.param(1);
  const auto user_id = app.db.text("SELECT id FROM users WHERE email = ?1 OR id = ?1", email);
  if (!user_id) return not_found("no such account");
  core::SharingKeyPair pair = core::generate_sharing_key_pair();
  const std::string public_key = core::base64_encode(pair.public_key);
  app.db.run("UPDATE users SET public_key = ?1, enc_private_key = NULL WHERE id = ?2", public_key,
             *user_id);
  return json_answer(Json{{"userId", *user_id},
                          {"publicKey", public_key},
                          {"privateKey", core::base64_encode(pair.private_key.span())}});
}

// POST /api/v1/dev/users/{email or id}/recreate: deletes the account and makes it again under a
// new id with the same e-mail, organisation and role and a new sharing key pair, as a server
// handing a person's name to a key of its own would. Its memberships and devices go with the
// old account; the answer holds both ids and the new private key.
RouteAnswer recreate_user(App& app, const Call& call) {
  const std::string wanted = call.param(1);
  const auto old_id = app.db.text("SELECT id FROM users WHERE email = ?1 OR id = ?1", wanted);
  if (!old_id) return not_found("no such account");
  const auto email = app.db.text("SELECT email FROM users WHERE id = ?1", *old_id);
  const std::string user_id = new_id("u");
  core::SharingKeyPair pair = core::generate_sharing_key_pair();
  const std::string public_key = core::base64_encode(pair.public_key);
  Transaction transaction(app.db);
  // The e-mail is unique: the old row gives it up before the new one takes it.
  app.db.run("UPDATE users SET email = id || '.recreated' WHERE id = ?1", *old_id);
  app.db.run(
      "INSERT INTO users (id, tenant_id, email, role, active, permissions, public_key, "
      "created_at, seq) SELECT ?1, tenant_id, ?2, role, active, permissions, ?3, created_at, seq "
      "FROM users WHERE id = ?4",
      user_id, *email, public_key, *old_id);
  app.db.run("DELETE FROM users WHERE id = ?1", *old_id);
  transaction.commit();
  return json_answer(Json{{"userId", user_id},
                          {"previousUserId", *old_id},
                          {"publicKey", public_key},
                          {"privateKey", core::base64_encode(pair.private_key.span())}});
}

}  // namespace

void register_dev_routes(Router& router) {
  router.post("/api/v1/dev/users/([^/]+)/rotate-sharing-key", Access::Public, rotate_sharing_key);
  router.post("/api/v1/dev/users/([^/]+)/recreate", Access::Public, recreate_user);
}

}  // namespace quillet::devserver

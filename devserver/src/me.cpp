/*
 * Answers a signed-in user's profile and stores their sharing key pair once. The profile is put
 * together from the user and tenant row, the folder memberships and the organisation's policies.
 * The key route validates both members before it touches the store, then writes and audits. Both
 * handlers rely on being registered as `SignedIn`, because `who()` dereferences a caller that only
 * the router fills in.
 */
#include "me.hpp"

#include "access.hpp"
#include "audit.hpp"
#include "policies.hpp"
#include "request_reading.hpp"

namespace quillet::devserver {

namespace {

RouteAnswer get_me(App& app, const Call& call) {
  const Caller& caller = call.who();
  // The LEFT JOIN keeps the user's row when the tenant has no recovery admin; an inner join would
  // drop it and answer 401 to a valid user.
  Stmt s = app.db.prepare(
      "SELECT u.public_key, u.enc_private_key, u.escrow_to, t.sso_only, t.recovery_admin_id, "
      "a.public_key FROM users u JOIN tenants t ON t.id = u.tenant_id "
      "LEFT JOIN users a ON a.id = t.recovery_admin_id WHERE u.id = ?1");
  s.with(caller.user_id);
  if (!s.step()) return unauthorized();
  Json me = {{"userId", caller.user_id},
             {"email", caller.email},
             {"isAdmin", is_admin_role(caller.role)},
             {"role", caller.role},
             {"tenantId", caller.tenant_id}};
  // A null column leaves its member out instead of sending null, so a user without a key pair gets
  // no `publicKey` at all.
  if (!s.is_null(0)) me["publicKey"] = s.text(0);
  if (!s.is_null(1)) me["encPrivateKey"] = s.text(1);

  Json folders = Json::array();
  Stmt f = app.db.prepare(
      "SELECT f.id, f.name, m.role, m.wrapped_folder_key FROM folder_members m "
      "JOIN folders f ON f.id = m.folder_id WHERE m.user_id = ?1 ORDER BY f.seq");
  f.with(caller.user_id);
  while (f.step()) {
    folders.push_back(Json{{"id", f.text(0)},
                           {"name", f.text(1)},
                           {"role", f.text(2)},
                           {"wrappedFolderKey", f.text(3)}});
  }
  me["sharedFolders"] = std::move(folders);
  // `s` still stands on its single row, since the folder loop stepped a statement of its own.
  me["ssoOnlyLogin"] = s.flag(3);
  me["policies"] = policies_of(app, caller.tenant_id);
  // `enabled` follows the tenant's recovery admin alone, while `escrowedTo` comes from the user's
  // row, so either can appear without the other.
  Json recovery = {{"enabled", !s.is_null(4)}};
  if (!s.is_null(2)) recovery["escrowedTo"] = s.text(2);
  if (!s.is_null(4)) recovery["adminId"] = s.text(4);
  if (!s.is_null(5)) recovery["adminPublicKey"] = s.text(5);
  me["recovery"] = std::move(recovery);
  return json_answer(me);
}

RouteAnswer post_keys(App& app, const Call& call) {
  auto body = read_object(call.req);
  if (!body) return body.error();
  Fields f(*body);
  std::string public_key = f.base64("publicKey", 32);
  std::string enc_private_key = f.base64("encPrivateKey", 72);
  if (!f.ok()) return f.error();
  // Replacing a pair would orphan every folder key and escrow sealed to the old public key.
  if (app.db.count("SELECT 1 FROM users WHERE id = ?1 AND public_key IS NOT NULL",
                   call.who().user_id)) {
    return text_answer(409, "this account already has a sharing key");
  }
  // The router holds the app's lock for the whole handler, so no other request can store a pair
  // between the check above and this update.
  app.db.run("UPDATE users SET public_key = ?1, enc_private_key = ?2 WHERE id = ?3", public_key,
             enc_private_key, call.who().user_id);
  audit_change(app, call, call.who().tenant_id, "user.keys", call.who().email,
               "sharing key pair stored");
  return no_content();
}

}  // namespace

void register_me_routes(Router& router) {
  router.get("/api/v1/me", Access::SignedIn, get_me);
  router.post("/api/v1/me/keys", Access::SignedIn, post_keys);
}

}  // namespace quillet::devserver

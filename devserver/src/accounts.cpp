/*
 * Cuts an account's ties to its old organisation, makes it a plain user of the new one and revokes
 * its tokens.
 */
#include "accounts.hpp"

#include "tokens.hpp"

namespace quillet::devserver {

void move_account(App& app, const std::string& user_id, const std::string& target_tenant_id) {
  app.db.run("DELETE FROM group_members WHERE user_id = ?1", user_id);
  app.db.run("DELETE FROM folder_members WHERE user_id = ?1", user_id);
  app.db.run("UPDATE tenants SET recovery_admin_id = NULL WHERE recovery_admin_id = ?1", user_id);
  // auth_hash and wrapped_vault_key are left alone, so login can still match the same password.
  app.db.run(
      "UPDATE users SET tenant_id = ?1, role = 'user', permissions = NULL, escrow_sealed_key = "
      "NULL, escrow_to = NULL WHERE id = ?2",
      target_tenant_id, user_id);
  revoke_tokens(app, user_id);
}

}  // namespace quillet::devserver

/*
 * Holds the whole SQLite schema as one script, which ensure_schema runs against a store while
 * finding out whether that store was new. Rows that belong to a user, such as devices, memberships
 * and tokens, are declared to go with it through ON DELETE CASCADE, while users, groups and
 * folders reference their tenant without a cascade. SQLite acts on these clauses only while
 * foreign key enforcement is on for the connection, which the script does not set. The audit table
 * references nothing, so its entries do not depend on the tenant they name.
 */
#include "schema.hpp"

namespace quillet::devserver {

namespace {
// The server keeps only what a zero-knowledge server may keep: hashes of authentication
// keys and tokens, key envelopes, sealed keys and public keys. Never a key that opens a vault.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tenants (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  parent_id TEXT REFERENCES tenants(id),
  kind TEXT NOT NULL DEFAULT 'standard',
  active INTEGER NOT NULL DEFAULT 1,
  recovery_admin_id TEXT,
  sso_only INTEGER NOT NULL DEFAULT 0,
  seq INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tenants_parent ON tenants(parent_id);
CREATE TABLE IF NOT EXISTS domains (
  domain TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS domains_tenant ON domains(tenant_id);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  email TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL DEFAULT 'user',
  active INTEGER NOT NULL DEFAULT 1,
  permissions TEXT,
  auth_hash TEXT,
  kdf_algorithm TEXT,
  kdf_salt TEXT,
  kdf_memory INTEGER,
  kdf_iterations INTEGER,
  kdf_parallelism INTEGER,
  wrapped_vault_key TEXT,
  public_key TEXT,
  enc_private_key TEXT,
  escrow_sealed_key TEXT,
  escrow_to TEXT,
  created_at TEXT NOT NULL,
  seq INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS users_tenant ON users(tenant_id, seq);
CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  public_key TEXT NOT NULL,
  approved INTEGER NOT NULL DEFAULT 0,
  sealed_vault_key TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS devices_user ON devices(user_id);
CREATE TABLE IF NOT EXISTS recovery_tickets (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  ticket_hash TEXT NOT NULL,
  kdf TEXT NOT NULL,
  wrapped_vault_key TEXT NOT NULL,
  issued_by TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS groups (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  name TEXT NOT NULL,
  seq INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS groups_tenant ON groups(tenant_id);
CREATE TABLE IF NOT EXISTS group_members (
  group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  PRIMARY KEY (group_id, user_id)
);
CREATE INDEX IF NOT EXISTS group_members_user ON group_members(user_id);
CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  name TEXT NOT NULL,
  item_count INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  seq INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS folders_tenant ON folders(tenant_id);
CREATE TABLE IF NOT EXISTS folder_members (
  folder_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  wrapped_folder_key TEXT NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (folder_id, user_id)
);
CREATE INDEX IF NOT EXISTS folder_members_user ON folder_members(user_id);
CREATE TABLE IF NOT EXISTS sso_configs (
  tenant_id TEXT PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,
  enabled INTEGER NOT NULL DEFAULT 0,
  provider TEXT NOT NULL DEFAULT 'entra',
  issuer TEXT NOT NULL DEFAULT '',
  client_id TEXT NOT NULL DEFAULT '',
  client_secret_envelope TEXT,
  enforce INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS scim_tokens (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  last_used_at TEXT,
  seq INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS policies (
  tenant_id TEXT PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,
  body TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS audit (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  tenant_id TEXT,
  created_ms INTEGER NOT NULL,
  actor_email TEXT NOT NULL DEFAULT '',
  action TEXT NOT NULL,
  target_name TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '',
  ip TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS audit_tenant_time ON audit(tenant_id, created_ms);
CREATE INDEX IF NOT EXISTS audit_tenant_action_time ON audit(tenant_id, action, created_ms);
CREATE TABLE IF NOT EXISTS access_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  used INTEGER NOT NULL DEFAULT 0,
  expires_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sso_codes (
  code_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_ms INTEGER NOT NULL
);
)sql";
}  // namespace

// Works on new and existing stores alike: each statement says IF NOT EXISTS, so tables and rows
// already there stay as they are. For the same reason a column added to the script does not reach
// a table that exists; such a change needs its own ALTER TABLE. The result lets a caller tell a
// new store from one that was set up before.
bool ensure_schema(Db& db) {
  // Has to be asked before the script runs, since afterwards the tenants table exists in either
  // case and the store would look old. The query yields a row only when that table is there, and
  // no value means no row. This one table stands for the whole schema: a database with other
  // tables but without it counts as fresh.
  bool fresh = !db.count("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'tenants'")
                    .has_value();
  // The order inside the script matters for the indexes: CREATE INDEX fails when its table is not
  // there yet, so a new index belongs below the table it covers.
  db.exec(kSchema);
  return fresh;
}

}  // namespace quillet::devserver

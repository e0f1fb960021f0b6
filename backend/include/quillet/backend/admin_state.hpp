#pragma once
// The back end's only state: the signed-in session and the pending single sign-on.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quillet/backend/command_value.hpp"
#include "quillet/backend/key_store.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/api_client.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::backend {

using CommandResult = core::Result<CommandValue, std::string>;

namespace audit {
struct SealRun;
}

struct Session {
  std::shared_ptr<core::ApiClient> api;
  std::string user_id;
  std::string email;
  std::string server_address;  // canonical
  std::string tenant_id;       // own organisation; "" when the server gave none
  std::string role;            // "" when the server gave none
  std::string refresh_token;
  std::map<std::string, core::Bytes> folder_keys;  // folder id -> own sealed folder key
  core::SecretBytes sharing_private_key;           // wiped when the session goes away
  std::optional<KeyStore> key_store;               // this server's; read when first needed
  std::shared_ptr<audit::SealRun> audit_seal;      // a chained export being sealed in batches
  size_t hand_overs_cleared = 0;                   // keys let through the hand-over gate
};

struct SsoPending {
  struct Vault {
    core::WireKdf kdf;
    core::Bytes wrapped_vault_key;
  };
  std::shared_ptr<core::ApiClient> api;
  std::string email;
  std::string server_address;
  std::string access_token;
  std::string refresh_token;
  std::optional<Vault> vault;  // present when the account already has a vault
};

class AdminState {
 public:
  std::mutex session_mutex;  // held by a command for its whole run
  std::optional<Session> session;
  std::mutex pending_mutex;
  std::optional<SsoPending> pending;
};

// The status record: signedIn, userId, email, serverUrl, tenantId, role (in that order).
// Signed out, serverUrl is the remembered server or null.
core::Json status_record(const Session* session);

}  // namespace quillet::backend

#pragma once
// The back end's only state: the signed-in session and the pending single sign-on.
#include <chrono>
#include <cstdint>
#include <functional>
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

// What unlocking a locked console opens again, kept from sign-in: the key-derivation record
// and the envelopes as the server holds them. Nothing here opens without the master password.
struct UnlockRecord {
  core::WireKdf kdf;
  core::Bytes wrapped_vault_key;
  core::Bytes enc_private_key;
  core::Bytes public_key;  // the one the private key must match
};

// Time since boot, sleep included, so that an idle timer also counts a suspended machine.
std::chrono::nanoseconds boot_time();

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
  // Counts token refreshes, so that of many requests turned away together only the first
  // refreshes and the others repeat with its token. Guarded by the session lock.
  uint64_t token_generation = 0;
  bool last_refresh_failed = false;
  // Taken (outside the session lock) by the one caller refreshing the token at a time.
  std::shared_ptr<std::mutex> refresh_mutex = std::make_shared<std::mutex>();
  UnlockRecord unlock;
  bool locked = false;               // keys wiped; only the master password opens them again
  uint32_t policy_lock_minutes = 0;  // the organisation's maxAutoLockMinutes; 0: none
  // On AdminState::clock; none until the idle timer first looks (sign-in sets it).
  std::optional<std::chrono::nanoseconds> last_activity;
  uint32_t failed_unlocks = 0;  // wrong master passwords since the lock
  std::chrono::nanoseconds next_unlock_at{0};
  size_t hand_overs_cleared = 0;  // keys let through the hand-over gate
};

// The signed-in session, shared: a command waiting for the server lets go of the session lock
// and keeps its own reference, so a sign-out meanwhile never pulls the session from under it
// (the sharing private key is wiped when the last one goes).
class SessionSlot {
 public:
  SessionSlot() = default;
  SessionSlot& operator=(Session&& session) {
    session_ = std::make_shared<Session>(std::move(session));
    return *this;
  }
  explicit operator bool() const { return session_ != nullptr; }
  bool has_value() const { return session_ != nullptr; }
  Session& operator*() const { return *session_; }
  Session* operator->() const { return session_.get(); }
  void reset() { session_.reset(); }
  const std::shared_ptr<Session>& shared() const { return session_; }

 private:
  std::shared_ptr<Session> session_;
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
  // Guards the session slot and the session's state; a command lets go of it while it waits
  // for the server (see authed), so reads of the page go out together.
  std::mutex session_mutex;
  SessionSlot session;
  // The console's own auto-lock minutes, read from the data folder when first needed (under
  // session_mutex), and the clock the idle timer reads; tests set their own.
  std::optional<uint32_t> auto_lock_setting;
  std::function<std::chrono::nanoseconds()> clock = boot_time;
  std::mutex pending_mutex;
  std::optional<SsoPending> pending;
};

// The status record: signedIn, userId, email, serverUrl, tenantId, role (in that order).
// Signed out, serverUrl is the remembered server or null.
core::Json status_record(const Session* session);

}  // namespace quillet::backend

#pragma once
// The machinery the seeds build their organisations with: each call writes one tenant, user,
// folder, device or the like to the store, made with the project's own crypto, and keeps the
// private keys of the made-up accounts for the test fixture.
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::devserver {

struct SeedUser {
  std::string id;
  std::string email;
  std::string tenant_id;
  core::SecretBytes vault_key;    // empty when the account has no vault
  core::SecretBytes private_key;  // empty when the account has no sharing key
  core::Bytes public_key;
};

struct UserSpec {
  UserSpec(std::string email_text, std::string tenant, std::string role_name = "user")
      : email(std::move(email_text)), tenant_id(std::move(tenant)), role(std::move(role_name)) {}
  UserSpec& without_vault() {
    vault = false;
    keys = false;
    return *this;
  }
  UserSpec& without_keys() {
    keys = false;
    return *this;
  }
  UserSpec& with_real_kdf() {
    real_kdf = true;
    return *this;
  }

  std::string email;
  std::string tenant_id;
  std::string role;
  bool vault = true;
  bool keys = true;
  bool active = true;
  bool real_kdf = false;
  std::string permissions;  // JSON text or empty
};

class Seeder {
 public:
  explicit Seeder(App& app);

  std::string tenant(const std::string& name, const std::optional<std::string>& parent,
                     const std::string& kind, const std::vector<std::string>& domains);
  SeedUser& user(const UserSpec& spec);
  SeedUser& find(const std::string& email);
  // A folder whose key is sealed to each member's public key.
  std::string folder(const std::string& tenant_id, const std::string& name, int64_t items,
                     const std::vector<std::pair<std::string, std::string>>& members);
  // A folder in the large seed: members given by index into the users made so far.
  void folder_by_index(const std::string& tenant_id, const std::string& name,
                       const std::vector<size_t>& member_indexes);
  void escrow(const std::string& email, const std::string& admin_email);
  void device(const std::string& email, const std::string& name, bool approved);
  void group(const std::string& tenant_id, const std::string& name,
             const std::vector<std::string>& emails);
  void recovery_admin(const std::string& tenant_id, const std::string& email);
  void sso(const std::string& tenant_id, bool enabled, const std::string& provider,
           const std::string& issuer, const std::string& client_id, bool enforce);
  void scim_token(const std::string& tenant_id, const std::string& name, bool used);
  void policies(const std::string& tenant_id, const Json& body);
  // `count` past events in the organisation, spread over the last `days` days.
  void audit_history(const std::string& tenant_id, const std::vector<std::string>& actors,
                     const std::vector<std::string>& targets, int count, int days);
  // One event of a told story, `minutes_ago` before the seed's time; it draws no random numbers,
  // so the rest of a seed stays as it was.
  void past_event(const std::string& tenant_id, int64_t minutes_ago, const std::string& actor,
                  const std::string& action, const std::string& target, const std::string& detail);

  Json fixture() const;
  std::vector<SeedUser>& users() { return users_; }

 private:
  // What the server stores for one password, salt and costs, and the key that wraps the
  // vault key.
  struct DerivedLogin {
    core::Bytes salt;
    std::string auth_hash;
    core::SecretBytes encryption_key;
  };
  static DerivedLogin derive_login(const std::string& password, const core::KdfParams& params);

  App& app_;
  std::mt19937_64 rng_;
  int64_t base_ms_ = 0;
  int64_t last_history_ms_ = 0;
  int64_t tenant_seq_ = 0, folder_seq_ = 0, group_seq_ = 0, member_seq_ = 0, scim_seq_ = 0;
  std::vector<SeedUser> users_;
  std::map<std::string, size_t> by_email_;
  std::optional<Stmt> insert_user_;
  std::optional<DerivedLogin> shared_login_;  // made-up accounts share one salt and derivation
  std::optional<Stmt> insert_audit_;
  Json fixture_devices_ = Json::array();
  Json fixture_folders_ = Json::array();
};

// A tenant's policies: the shortest master password, the generator's shortest password, the
// longest auto-lock and who may create shared folders.
Json policy(int min_length, int generator, int autolock, const char* creation);

}  // namespace quillet::devserver

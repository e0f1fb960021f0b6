#include "seed.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

using core::base64_encode;

template <class T, class E>
T must(core::Result<T, E> result) {
  if (!result) throw std::runtime_error("seed: crypto failed");
  return std::move(result).value();
}

// Made-up accounts use the cheapest costs a console accepts, and share one salt and so one
// derivation, so that seeding stays fast however many there are; the demo administrator gets
// the real defaults and a salt of its own.
constexpr core::KdfParams kCheapKdf{core::kKdfBounds.min_memory_kib,
                                    core::kKdfBounds.min_iterations,
                                    core::kKdfBounds.min_parallelism};

// What the server stores for one password, salt and costs, and the key that wraps the vault key.
struct DerivedLogin {
  core::Bytes salt;
  std::string auth_hash;
  core::SecretBytes encryption_key;
};

DerivedLogin derive_login(const std::string& password, const core::KdfParams& params) {
  DerivedLogin out;
  out.salt = core::random_bytes(core::kSaltSize);
  core::SecretBytes master = must(core::derive_master_key(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(password.data()), password.size()),
      out.salt, params));
  core::AccountKeys keys = core::split_master_key(master);
  out.auth_hash =
      hash_hex(std::string_view(reinterpret_cast<const char*>(keys.authentication_key.data()),
                                keys.authentication_key.size()));
  out.encryption_key = std::move(keys.encryption_key);
  return out;
}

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
  explicit Seeder(App& app) : app_(app), rng_(20261214) { base_ms_ = now_ms(); }

  std::string tenant(const std::string& name, const std::optional<std::string>& parent,
                     const std::string& kind, const std::vector<std::string>& domains) {
    std::string id = new_id("t");
    app_.db.run(
        "INSERT INTO tenants (id, name, parent_id, kind, active, seq) VALUES (?1, ?2, ?3, ?4, 1, "
        "?5)",
        id, name, parent, kind, ++tenant_seq_);
    for (const auto& d : domains) {
      app_.db.run("INSERT INTO domains (domain, tenant_id) VALUES (?1, ?2)", d, id);
    }
    return id;
  }

  SeedUser& user(const UserSpec& spec) {
    SeedUser u;
    u.id = new_id("u");
    u.email = lower(spec.email);
    u.tenant_id = spec.tenant_id;
    std::optional<std::string> auth_hash, salt, wrapped, public_key, enc_private;
    core::KdfParams params = spec.real_kdf ? core::kDefaultKdfParams : kCheapKdf;
    if (spec.vault) {
      std::optional<DerivedLogin> own;
      if (spec.real_kdf) {
        own = derive_login(app_.options.demo_password, params);
      } else if (!shared_login_) {
        shared_login_ = derive_login(app_.options.demo_password, params);
      }
      const DerivedLogin& login = own ? *own : *shared_login_;
      auth_hash = login.auth_hash;
      u.vault_key = core::random_secret(core::kKeySize);
      wrapped = base64_encode(must(core::wrap_vault_key(login.encryption_key, u.vault_key)));
      salt = base64_encode(login.salt);
      if (spec.keys) {
        core::SharingKeyPair pair = core::generate_sharing_key_pair();
        enc_private = base64_encode(must(
            core::encrypt_key(u.vault_key, core::labels::kPrivateKey, pair.private_key.span())));
        public_key = base64_encode(pair.public_key);
        u.private_key = std::move(pair.private_key);
        u.public_key = std::move(pair.public_key);
      }
    }
    if (!insert_user_) {
      insert_user_.emplace(app_.db.prepare(
          "INSERT INTO users (id, tenant_id, email, role, active, permissions, auth_hash, "
          "kdf_algorithm, kdf_salt, kdf_memory, kdf_iterations, kdf_parallelism, "
          "wrapped_vault_key, public_key, enc_private_key, created_at, seq) VALUES (?1, ?2, ?3, "
          "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"));
    }
    Stmt& s = *insert_user_;
    s.reset();
    std::optional<std::string> permissions;
    if (!spec.permissions.empty()) permissions = spec.permissions;
    std::optional<std::string> algorithm;
    if (spec.vault) algorithm = "argon2id";
    s.with(u.id, u.tenant_id, u.email, spec.role, spec.active, permissions, auth_hash, algorithm,
           salt);
    if (spec.vault) {
      s.bind(10, static_cast<int64_t>(params.memory_kib));
      s.bind(11, static_cast<int64_t>(params.iterations));
      s.bind(12, static_cast<int64_t>(params.parallelism));
    }
    s.bind(13, wrapped).bind(14, public_key).bind(15, enc_private);
    s.bind(16,
           iso_time(base_ms_ - 90LL * 86400000 + static_cast<int64_t>(users_.size()) * 3600000));
    s.bind(17, static_cast<int64_t>(users_.size() + 1));
    s.run();
    users_.push_back(std::move(u));
    SeedUser& stored = users_.back();
    by_email_[stored.email] = users_.size() - 1;
    return stored;
  }

  SeedUser& find(const std::string& email) { return users_.at(by_email_.at(email)); }

  // A folder whose key is sealed to each member's public key.
  std::string folder(const std::string& tenant_id, const std::string& name, int64_t items,
                     const std::vector<std::pair<std::string, std::string>>& members) {
    std::string id = new_id("f");
    core::SecretBytes key = core::random_secret(core::kKeySize);
    int64_t updated = base_ms_ - static_cast<int64_t>(rng_() % (20LL * 86400000));
    app_.db.run(
        "INSERT INTO folders (id, tenant_id, name, item_count, updated_at, seq) VALUES (?1, ?2, "
        "?3, ?4, ?5, ?6)",
        id, tenant_id, name, items, iso_time(updated), ++folder_seq_);
    int64_t seq = 0;
    for (const auto& [email, role] : members) {
      const SeedUser& member = find(email);
      std::string sealed = base64_encode(must(core::seal_key(member.public_key, key)));
      app_.db.run(
          "INSERT INTO folder_members (folder_id, user_id, role, wrapped_folder_key, seq) VALUES "
          "(?1, ?2, ?3, ?4, ?5)",
          id, member.id, role, sealed, ++seq);
    }
    fixture_folders_.push_back(
        Json{{"id", id}, {"name", name}, {"folderKey", base64_encode(key.span())}});
    return id;
  }

  // A folder in the large seed: members given by index into the users made so far.
  void folder_by_index(const std::string& tenant_id, const std::string& name,
                       const std::vector<size_t>& member_indexes) {
    std::vector<std::pair<std::string, std::string>> members;
    members.reserve(member_indexes.size());
    for (size_t i : member_indexes)
      members.emplace_back(users_[i].email, members.empty() ? "manager" : "write");
    folder(tenant_id, name, static_cast<int64_t>(rng_() % 200), members);
  }

  void escrow(const std::string& email, const std::string& admin_email) {
    SeedUser& u = find(email);
    const SeedUser& admin = find(admin_email);
    std::string sealed = base64_encode(must(core::seal_key(admin.public_key, u.vault_key)));
    app_.db.run("UPDATE users SET escrow_sealed_key = ?1, escrow_to = ?2 WHERE id = ?3", sealed,
                admin.id, u.id);
  }

  void device(const std::string& email, const std::string& name, bool approved) {
    SeedUser& u = find(email);
    core::SharingKeyPair pair = core::generate_sharing_key_pair();
    std::string id = new_id("d");
    std::optional<std::string> sealed;
    if (approved) sealed = base64_encode(must(core::seal_key(pair.public_key, u.vault_key)));
    app_.db.run(
        "INSERT INTO devices (id, user_id, name, public_key, approved, sealed_vault_key, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        id, u.id, name, base64_encode(pair.public_key), approved, sealed,
        iso_time(base_ms_ - static_cast<int64_t>(rng_() % (5LL * 86400000))));
    fixture_devices_.push_back(Json{{"id", id},
                                    {"userId", u.id},
                                    {"privateKey", base64_encode(pair.private_key.span())},
                                    {"publicKey", base64_encode(pair.public_key)}});
  }

  void group(const std::string& tenant_id, const std::string& name,
             const std::vector<std::string>& emails) {
    std::string id = new_id("g");
    app_.db.run("INSERT INTO groups (id, tenant_id, name, seq) VALUES (?1, ?2, ?3, ?4)", id,
                tenant_id, name, ++group_seq_);
    for (const auto& email : emails) {
      app_.db.run("INSERT INTO group_members (group_id, user_id, seq) VALUES (?1, ?2, ?3)", id,
                  find(email).id, ++member_seq_);
    }
  }

  void recovery_admin(const std::string& tenant_id, const std::string& email) {
    app_.db.run("UPDATE tenants SET recovery_admin_id = ?1 WHERE id = ?2", find(email).id,
                tenant_id);
  }

  void sso(const std::string& tenant_id, bool enabled, const std::string& provider,
           const std::string& issuer, const std::string& client_id, bool enforce) {
    std::string secret = new_secret("demo-client-secret-");
    auto envelope = must(core::encrypt_key(
        app_.settings_key, "quillet-devserver/sso-client-secret",
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(secret.data()), secret.size())));
    core::wipe_string(secret);
    app_.db.run(
        "INSERT INTO sso_configs (tenant_id, enabled, provider, issuer, client_id, "
        "client_secret_envelope, enforce) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        tenant_id, enabled, provider, issuer, client_id, base64_encode(envelope), enforce);
  }

  void scim_token(const std::string& tenant_id, const std::string& name, bool used) {
    std::string token = new_secret("qscim_");
    std::optional<std::string> last_used;
    if (used) last_used = iso_time(base_ms_ - int64_t{3} * 3600000);
    app_.db.run(
        "INSERT INTO scim_tokens (id, tenant_id, name, token_hash, created_at, last_used_at, "
        "seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        new_id("k"), tenant_id, name, hash_hex(token), iso_time(base_ms_ - 40LL * 86400000),
        last_used, ++scim_seq_);
    core::wipe_string(token);
  }

  void policies(const std::string& tenant_id, const Json& body) {
    app_.db.run("INSERT INTO policies (tenant_id, body) VALUES (?1, ?2)", tenant_id, body.dump());
  }

  // `count` past events in the organisation, spread over the last `days` days.
  void audit_history(const std::string& tenant_id, const std::vector<std::string>& actors,
                     const std::vector<std::string>& targets, int count, int days) {
    static const std::vector<std::pair<const char*, const char*>> kEvents = {
        {"user.login", "master password"},
        {"user.login", "single sign-on"},
        {"vault.push", "12 items"},
        {"secret.reveal", "GitHub deploy key"},
        {"secret.copy", "AWS root"},
        {"folder.push", "3 items"},
        {"folder.member.add", "as read"},
        {"folder.member.remove", ""},
        {"folder.member.role", "read → write"},
        {"folder.create", ""},
        {"folder.delete", ""},
        {"user.register", ""},
        {"user.role", "user → admin"},
        {"user.suspend", ""},
        {"user.activate", ""},
        {"user.login", "master password"}};
    if (!insert_audit_) {
      insert_audit_.emplace(app_.db.prepare(
          "INSERT INTO audit (id, tenant_id, created_ms, actor_email, action, target_name, "
          "detail, ip) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    }
    int64_t span = static_cast<int64_t>(days) * 86400000;
    std::vector<int64_t> times;
    times.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      times.push_back(base_ms_ - 60000 - static_cast<int64_t>(rng_() % span));
    std::sort(times.begin(), times.end());
    for (int64_t& t : times) {
      // Distinct times keep paging by time exact.
      if (t <= last_history_ms_) t = last_history_ms_ + 1;
      last_history_ms_ = t;
    }
    for (int64_t t : times) {
      const auto& [action, detail] = kEvents[rng_() % kEvents.size()];
      std::string actor = actors[rng_() % actors.size()];
      std::string target = targets[rng_() % targets.size()];
      if (std::string_view(action).starts_with("user.")) target = actor;
      if (rng_() % 17 == 0) actor.clear();  // a few system events
      Stmt& s = *insert_audit_;
      s.reset();
      s.with(new_id("e"), tenant_id, t, actor, std::string(action), target, std::string(detail),
             "10.20." + std::to_string(rng_() % 8) + "." + std::to_string(2 + rng_() % 250));
      s.run();
    }
  }

  Json fixture() const {
    Json users = Json::array();
    for (const auto& u : users_) {
      if (u.email == kDemoAdminEmail) continue;
      Json entry = {{"id", u.id}, {"email", u.email}};
      if (!u.private_key.empty()) {
        entry["privateKey"] = base64_encode(u.private_key.span());
        entry["publicKey"] = base64_encode(u.public_key);
      }
      if (!u.vault_key.empty()) entry["vaultKey"] = base64_encode(u.vault_key.span());
      users.push_back(std::move(entry));
    }
    return Json{
        {"users", std::move(users)}, {"devices", fixture_devices_}, {"folders", fixture_folders_}};
  }

  std::vector<SeedUser>& users() { return users_; }
  uint32_t random() { return static_cast<uint32_t>(rng_()); }

 private:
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

Json policy(int min_length, int generator, int autolock, const char* creation) {
  return Json{{"minMasterPasswordLength", min_length},
              {"generatorMinLength", generator},
              {"maxAutoLockMinutes", autolock},
              {"sharedFolderCreation", creation}};
}

// Someone leaving Acme Berlin whose offboarding shows every case of the hand-over: a folder they
// manage alone (the demo administrator holds its key), one they manage alone whose key the demo
// administrator does not hold, a group, a waiting device and an administrator role.
void seed_offboarding_demo(Seeder& s, const std::string& berlin) {
  const std::string leaver = "lena.fuchs@berlin.acme.test";
  s.user(UserSpec(leaver, berlin, "admin"));
  s.folder(
      berlin, "Berlin Contracts", 14,
      {{leaver, "manager"}, {kDemoAdminEmail, "read"}, {"jana.koch@berlin.acme.test", "write"}});
  s.folder(berlin, "Berlin Board", 3,
           {{leaver, "manager"}, {"berlin.admin@berlin.acme.test", "read"}});
  s.group(berlin, "Berlin office team", {leaver, "jana.koch@berlin.acme.test"});
  s.device(leaver, "Lena's Surface", false);
}

// ---- What needs attention ----------------------------------------------------------------
// The demo organisation already has waiting devices, accounts without a sharing key, a folder
// the demo administrator holds no key for, organisations without a recovery administrator, an
// unused provisioning token, a 30-minute auto-lock and optional single sign-on. This adds a
// suspended account that still holds access, and a folder only that account manages.
void seed_demo_attention(Seeder& s, const std::string& acme) {
  s.folder(acme, "Design assets", 14,
           {{"henry.walsh@acme.test", "manager"},
            {kDemoAdminEmail, "read"},
            {"grace.liu@acme.test", "write"}});
}

// An organisation where nothing needs attention: two administrators, a recovery administrator,
// policies at the baseline and no single sign-on.
void seed_healthy(Seeder& s) {
  std::string root = s.tenant("Acme", std::nullopt, "standard", {"acme.test"});
  s.user(UserSpec(kDemoAdminEmail, root, "root_admin").with_real_kdf());
  s.user(UserSpec("second.admin@acme.test", root, "admin"));
  s.recovery_admin(root, kDemoAdminEmail);
  s.policies(root, policy(12, 16, 15, "admins"));
  s.folder(root, "Team", 3, {{kDemoAdminEmail, "manager"}, {"second.admin@acme.test", "manager"}});
}

void seed_demo(Seeder& s) {
  std::string acme = s.tenant("Acme", std::nullopt, "standard", {"acme.test"});
  std::string europe = s.tenant("Acme Europe", acme, "standard", {"eu.acme.test"});
  std::string berlin = s.tenant("Acme Berlin", europe, "standard", {"berlin.acme.test"});
  std::string labs = s.tenant("Acme Labs", acme, "standard", {"labs.acme.test"});
  std::string pub = s.tenant("Public", acme, "public", {});
  std::string family = s.tenant("Hartley family", acme, "family", {"hartley.family.test"});

  s.user(UserSpec(kDemoAdminEmail, acme, "root_admin").with_real_kdf());
  s.user(UserSpec("newadmin@acme.test", acme, "admin").without_vault());
  s.user(UserSpec("ops.lead@acme.test", acme, "tenant_admin"));
  s.user(UserSpec("it.admin@acme.test", acme, "admin"));
  for (const char* name :
       {"alice.nguyen", "ben.carter", "chloe.dubois", "daniel.okafor", "emma.schmidt",
        "farid.haddad", "grace.liu", "henry.walsh", "isabel.romero", "jonas.berg", "kate.morgan",
        "liam.patel", "maya.cohen", "noah.fischer"}) {
    std::string email = std::string(name) + "@acme.test";
    UserSpec spec(email, acme);
    if (email == "jonas.berg@acme.test" || email == "kate.morgan@acme.test") spec.keys = false;
    if (email == "henry.walsh@acme.test") spec.active = false;
    if (email == "grace.liu@acme.test") {
      spec.permissions = R"({"folders":{"create":true,"read":true,"update":true}})";
    }
    if (email == "liam.patel@acme.test") {
      spec.permissions = R"({"users":{"read":true},"groups":{"read":true,"update":true}})";
    }
    s.user(spec);
  }
  s.user(UserSpec("eu.lead@eu.acme.test", europe, "tenant_admin"));
  for (const char* email : {"sofia.rossi@eu.acme.test", "lukas.maier@eu.acme.test",
                            "ines.garcia@eu.acme.test", "pierre.martin@eu.acme.test"}) {
    s.user(UserSpec(email, europe));
  }
  s.user(UserSpec("berlin.admin@berlin.acme.test", berlin, "admin"));
  s.user(UserSpec("jana.koch@berlin.acme.test", berlin));
  s.user(UserSpec("tobias.wolf@berlin.acme.test", berlin));
  s.user(UserSpec("labs.admin@labs.acme.test", labs, "admin"));
  s.user(UserSpec("ravi.kumar@labs.acme.test", labs));
  s.user(UserSpec("mei.tanaka@labs.acme.test", labs));
  // Signed up before Acme Labs took its domain: "Claim @labs.acme.test" sweeps them in.
  s.user(UserSpec("nina.olsen@labs.acme.test", pub));
  s.user(UserSpec("owen.price@labs.acme.test", pub));
  s.user(UserSpec("sam.taylor@mailbox.test", pub));
  s.user(UserSpec("priya.shah@freemail.test", pub).without_keys());
  s.user(UserSpec("pat@hartley.family.test", family, "tenant_admin"));
  s.user(UserSpec("jo@hartley.family.test", family));
  s.user(UserSpec("kit@hartley.family.test", family));

  s.recovery_admin(acme, kDemoAdminEmail);
  s.recovery_admin(europe, "eu.lead@eu.acme.test");
  s.recovery_admin(labs, "labs.admin@labs.acme.test");
  s.recovery_admin(family, "pat@hartley.family.test");
  for (const char* email :
       {"alice.nguyen@acme.test", "ben.carter@acme.test", "chloe.dubois@acme.test",
        "daniel.okafor@acme.test", "emma.schmidt@acme.test", "farid.haddad@acme.test"}) {
    s.escrow(email, kDemoAdminEmail);
  }
  s.escrow("sofia.rossi@eu.acme.test", "eu.lead@eu.acme.test");
  s.escrow("lukas.maier@eu.acme.test", "eu.lead@eu.acme.test");
  s.escrow("jo@hartley.family.test", "pat@hartley.family.test");

  s.device("alice.nguyen@acme.test", "Alice's iPhone", true);
  s.device("alice.nguyen@acme.test", "Alice's MacBook Air", false);
  s.device("ben.carter@acme.test", "Ben's Pixel 8", false);
  s.device("chloe.dubois@acme.test", "Chloe's ThinkPad", true);
  s.device("sofia.rossi@eu.acme.test", "Sofia's iPad", true);

  const std::string admin = kDemoAdminEmail;
  s.folder(acme, "Engineering", 42,
           {{admin, "manager"},
            {"ops.lead@acme.test", "manager"},
            {"alice.nguyen@acme.test", "write"},
            {"ben.carter@acme.test", "write"},
            {"chloe.dubois@acme.test", "read"}});
  s.folder(acme, "Finance", 17,
           {{admin, "manager"},
            {"daniel.okafor@acme.test", "write"},
            {"emma.schmidt@acme.test", "read"}});
  s.folder(acme, "Marketing", 1,
           {{admin, "manager"},
            {"farid.haddad@acme.test", "write"},
            {"grace.liu@acme.test", "write"},
            {"isabel.romero@acme.test", "read"}});
  s.folder(acme, "Infrastructure", 88,
           {{admin, "manager"},
            {"it.admin@acme.test", "manager"},
            {"noah.fischer@acme.test", "write"},
            {"maya.cohen@acme.test", "read"}});
  s.folder(acme, "HR", 9,
           {{admin, "manager"}, {"ops.lead@acme.test", "write"}, {"liam.patel@acme.test", "read"}});
  // The one demo folder whose key the demo administrator does not hold.
  s.folder(acme, "Executive", 5,
           {{"ops.lead@acme.test", "manager"}, {"it.admin@acme.test", "read"}});
  s.folder(acme, "Onboarding", 0, {{admin, "manager"}});
  s.folder(europe, "EU Operations", 23,
           {{"eu.lead@eu.acme.test", "manager"},
            {admin, "manager"},
            {"sofia.rossi@eu.acme.test", "write"},
            {"lukas.maier@eu.acme.test", "read"}});
  s.folder(berlin, "Berlin Office", 6,
           {{"berlin.admin@berlin.acme.test", "manager"},
            {admin, "read"},
            {"jana.koch@berlin.acme.test", "write"}});
  s.folder(labs, "Lab Secrets", 12,
           {{"labs.admin@labs.acme.test", "manager"},
            {admin, "manager"},
            {"ravi.kumar@labs.acme.test", "write"}});

  s.group(acme, "Engineering",
          {"alice.nguyen@acme.test", "ben.carter@acme.test", "chloe.dubois@acme.test",
           "noah.fischer@acme.test"});
  s.group(acme, "Finance team", {"daniel.okafor@acme.test", "emma.schmidt@acme.test"});
  s.group(acme, "On-call",
          {"noah.fischer@acme.test", "maya.cohen@acme.test", "ben.carter@acme.test",
           "it.admin@acme.test"});
  s.group(acme, "Leadership", {admin, "ops.lead@acme.test"});
  s.group(europe, "EU staff",
          {"sofia.rossi@eu.acme.test", "lukas.maier@eu.acme.test", "ines.garcia@eu.acme.test",
           "pierre.martin@eu.acme.test"});

  s.sso(acme, true, "okta", "https://acme.okta.com", "0oa8demoacmeclient", false);
  s.scim_token(acme, "Okta provisioning", true);
  s.scim_token(acme, "HR sync", false);
  s.scim_token(europe, "Entra provisioning", true);
  s.policies(acme, policy(12, 16, 30, "admins"));
  s.policies(europe, policy(10, 12, 60, "managers"));

  std::vector<std::string> acme_people, eu_people;
  for (const auto& u : s.users()) {
    if (u.tenant_id == acme) acme_people.push_back(u.email);
    if (u.tenant_id == europe) eu_people.push_back(u.email);
  }
  std::vector<std::string> acme_targets = {
      "Engineering", "Finance", "Marketing", "Infrastructure", "HR", "Executive", "Onboarding"};
  s.audit_history(acme, acme_people, acme_targets, 240, 30);
  s.audit_history(europe, eu_people, {"EU Operations"}, 50, 30);
  s.audit_history(berlin, {"berlin.admin@berlin.acme.test", "jana.koch@berlin.acme.test"},
                  {"Berlin Office"}, 20, 30);
  s.audit_history(labs, {"labs.admin@labs.acme.test", "ravi.kumar@labs.acme.test"}, {"Lab Secrets"},
                  20, 30);
  seed_demo_attention(s, acme);
  seed_offboarding_demo(s, berlin);
}

void seed_empty(Seeder& s) {
  std::string root = s.tenant("Acme", std::nullopt, "standard", {"acme.test"});
  s.user(UserSpec(kDemoAdminEmail, root, "root_admin").with_real_kdf());
}

// 10 000 users, 1 000 organisations, 2 000 folders and 50 000 audit events.
void seed_large(Seeder& s) {
  std::string root = s.tenant("Acme", std::nullopt, "standard", {"acme.test"});
  s.user(UserSpec(kDemoAdminEmail, root, "root_admin").with_real_kdf());
  std::vector<std::string> tenants{root};
  // Ten regions, each with ten divisions, each with teams, until 1 000 in all.
  std::vector<std::string> regions, divisions;
  for (int r = 0; r < 10; ++r) {
    std::string name = "Region " + std::to_string(r + 1);
    regions.push_back(
        s.tenant(name, root, "standard", {"r" + std::to_string(r + 1) + ".large.test"}));
  }
  tenants.insert(tenants.end(), regions.begin(), regions.end());
  for (int d = 0; d < 100; ++d) {
    std::string name = "Division " + std::to_string(d + 1);
    divisions.push_back(
        s.tenant(name, regions[d % 10], "standard", {"d" + std::to_string(d + 1) + ".large.test"}));
  }
  tenants.insert(tenants.end(), divisions.begin(), divisions.end());
  for (int t = 0; tenants.size() < 1000; ++t) {
    tenants.push_back(s.tenant("Team " + std::to_string(t + 1), divisions[t % 100], "standard",
                               {"team" + std::to_string(t + 1) + ".large.test"}));
  }
  std::vector<std::vector<size_t>> members_of(tenants.size());
  // Most people sit in the root organisation so that one list is long enough to measure;
  // the rest give every other organisation an administrator or more.
  constexpr int kRootPeople = 8000;
  for (int i = 0; s.users().size() < 10000; ++i) {
    const bool in_root = i < kRootPeople;
    size_t t = in_root ? 0 : 1 + static_cast<size_t>(i - kRootPeople) % (tenants.size() - 1);
    std::string role =
        in_root ? (i == 0 ? "tenant_admin" : "user")
                : (i - kRootPeople < static_cast<int>(tenants.size()) - 1 ? "admin" : "user");
    std::string email = "user" + std::to_string(i + 1) + "@t" + std::to_string(t) + ".large.test";
    s.user(UserSpec(email, tenants[t], role));
    members_of[t].push_back(s.users().size() - 1);
  }
  for (int f = 0; f < 2000; ++f) {
    // Half the folders belong to the root organisation, the rest one or two per organisation.
    size_t t = f < 1000 ? 0 : static_cast<size_t>(f) % tenants.size();
    std::vector<size_t> members;
    for (size_t k = 0; k < members_of[t].size() && k < 3; ++k) {
      members.push_back(
          members_of[t][(k + static_cast<size_t>(f) / tenants.size()) % members_of[t].size()]);
    }
    if (t == 0) members.insert(members.begin(), 0);  // the demo administrator
    s.folder_by_index(tenants[t], "Folder " + std::to_string(f + 1), members);
  }
  std::vector<std::string> root_people;
  for (size_t i : members_of[0]) root_people.push_back(s.users()[i].email);
  root_people.push_back(kDemoAdminEmail);
  s.audit_history(root, root_people, {"Folder 1", "Folder 1001"}, 30000, 365);
  for (size_t t = 1; t <= 20; ++t) {
    std::vector<std::string> people;
    for (size_t i : members_of[t]) people.push_back(s.users()[i].email);
    s.audit_history(tenants[t], people, {"Folder " + std::to_string(t + 1)}, 1000, 365);
  }
}

}  // namespace

Json seed_store(App& app, const std::string& kind) {
  Seeder seeder(app);
  Transaction tx(app.db);
  if (kind == "empty") {
    seed_empty(seeder);
  } else if (kind == "large") {
    seed_large(seeder);
  } else if (kind == "healthy") {
    seed_healthy(seeder);
  } else {
    seed_demo(seeder);
  }
  tx.commit();
  return seeder.fixture();
}

Json empty_fixture() {
  return Json{{"users", Json::array()}, {"devices", Json::array()}, {"folders", Json::array()}};
}

}  // namespace quillet::devserver

/*
 * Writes made-up organisations straight into the store with SQL, using real keys so that a client
 * can decrypt what it finds. Each account's plain vault key and sharing key stay in memory, and
 * folders, devices and escrow look the account up by email and seal keys to or from it. Tenants
 * therefore come first, then users, then whatever names those users. Times count back from one
 * moment taken at construction, and the random choices come from one generator with a fixed seed,
 * so adding or moving a call that draws from it changes the later draws. At the end the retained
 * keys are exported as JSON for tests.
 */
#include "seeder.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "quillet/core/account_keys.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "seed.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

using core::base64_encode;

// Turns a failed crypto result into an exception, so a seed stops there instead of storing a row
// with a missing key. The value is moved out, which avoids leaving a second copy of a secret
// behind.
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

}  // namespace

// The constant makes the draws of rng_ repeat from run to run; keys and salts come from the core
// random functions and still differ each time. The clock is read once, so offsets such as "40 days
// ago" agree across all rows however long seeding takes.
Seeder::Seeder(App& app) : app_(app), rng_(20261214) {
  base_ms_ = now_ms();
}

// The password and a fresh salt give a master key, which is split in two. The authentication half
// is kept only as a hash, for the server to compare at login, while the encryption half is
// returned so that user() can wrap a vault key with it.
Seeder::DerivedLogin Seeder::derive_login(const std::string& password,
                                          const core::KdfParams& params) {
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

// Returns the new id, which callers pass as the parent of further tenants and as the home of
// users. A parent of nullopt makes a root. Sequence numbers start at 1 and follow the order of
// calls.
std::string Seeder::tenant(const std::string& name, const std::optional<std::string>& parent,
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

// The returned reference points into the users_ vector, so a later call may invalidate it when the
// vector grows. Sharing keys are made only inside the vault branch, because the private key is
// encrypted under the vault key; a spec with keys but no vault gets neither.
SeedUser& Seeder::user(const UserSpec& spec) {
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
      // Derived by the first cheap account that has a vault and reused by the later ones, which
      // works because they all have the same demo password. In seed_large one derivation serves
      // 9,999 accounts.
      shared_login_ = derive_login(app_.options.demo_password, params);
    }
    const DerivedLogin& login = own ? *own : *shared_login_;
    auth_hash = login.auth_hash;
    // Each account has its own random vault key even where the login is shared, so opening one
    // vault gives nothing for another.
    u.vault_key = core::random_secret(core::kKeySize);
    wrapped = base64_encode(must(core::wrap_vault_key(login.encryption_key, u.vault_key)));
    salt = base64_encode(login.salt);
    if (spec.keys) {
      core::SharingKeyPair pair = core::generate_sharing_key_pair();
      // The private key must be encrypted and the public key encoded before the pair is moved into
      // u below, since the moves empty it.
      enc_private = base64_encode(
          must(core::encrypt_key(u.vault_key, core::labels::kPrivateKey, pair.private_key.span())));
      public_key = base64_encode(pair.public_key);
      u.private_key = std::move(pair.private_key);
      u.public_key = std::move(pair.public_key);
    }
  }
  // Prepared on first use and kept, because seed_huge inserts 100,000 accounts through it; it has
  // to be reset before each new round of values.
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
  // These nine values fill parameters 1 to 9 in the order of the column list, and the rest are
  // bound by number. A column added in the middle shifts every number after it.
  s.with(u.id, u.tenant_id, u.email, spec.role, spec.active, permissions, auth_hash, algorithm,
         salt);
  if (spec.vault) {
    s.bind(10, static_cast<int64_t>(params.memory_kib));
    s.bind(11, static_cast<int64_t>(params.iterations));
    s.bind(12, static_cast<int64_t>(params.parallelism));
  }
  s.bind(13, wrapped).bind(14, public_key).bind(15, enc_private);
  // users_.size() is read before the new account is added, so the first one is dated exactly 90
  // days back with sequence 1, and the 25th, 24 hours later, 89 days back with sequence 25.
  s.bind(16, iso_time(base_ms_ - 90LL * 86400000 + static_cast<int64_t>(users_.size()) * 3600000));
  s.bind(17, static_cast<int64_t>(users_.size() + 1));
  s.run();
  // Stored only after the insert has run, so an exception there leaves users_ and by_email_
  // unchanged. The index is keyed from the stored copy because u has been moved from.
  users_.push_back(std::move(u));
  SeedUser& stored = users_.back();
  by_email_[stored.email] = users_.size() - 1;
  return stored;
}

// Throws std::out_of_range for an email that user() has not added. Addresses are indexed in lower
// case and not converted here, so callers must pass them in lower case.
SeedUser& Seeder::find(const std::string& email) {
  return users_.at(by_email_.at(email));
}

// A folder whose key is sealed to each member's public key.
std::string Seeder::folder(const std::string& tenant_id, const std::string& name, int64_t items,
                           const std::vector<std::pair<std::string, std::string>>& members) {
  std::string id = new_id("f");
  core::SecretBytes key = core::random_secret(core::kKeySize);
  // The remainder runs from 0 to one millisecond short of 20 days, so the folder was last updated
  // within that window.
  int64_t updated = base_ms_ - static_cast<int64_t>(rng_() % (20LL * 86400000));
  app_.db.run(
      "INSERT INTO folders (id, tenant_id, name, item_count, updated_at, seq) VALUES (?1, ?2, "
      "?3, ?4, ?5, ?6)",
      id, tenant_id, name, items, iso_time(updated), ++folder_seq_);
  int64_t seq = 0;
  // Every member gets the same folder key, sealed separately to their own public key, so each must
  // already exist and have a sharing key. The sequence restarts at 1 for each folder and keeps the
  // order of the list.
  for (const auto& [email, role] : members) {
    const SeedUser& member = find(email);
    std::string sealed = base64_encode(must(core::seal_key(member.public_key, key)));
    app_.db.run(
        "INSERT INTO folder_members (folder_id, user_id, role, wrapped_folder_key, seq) VALUES "
        "(?1, ?2, ?3, ?4, ?5)",
        id, member.id, role, sealed, ++seq);
  }
  // The store holds only sealed copies of the folder key, so the plain key is kept here for the
  // fixture.
  fixture_folders_.push_back(
      Json{{"id", id}, {"name", name}, {"folderKey", base64_encode(key.span())}});
  return id;
}

// A folder in the large seed: members given by index into the users made so far.
void Seeder::folder_by_index(const std::string& tenant_id, const std::string& name,
                             const std::vector<size_t>& member_indexes) {
  std::vector<std::pair<std::string, std::string>> members;
  members.reserve(member_indexes.size());
  // The first index becomes the manager and the others get write access: {0, 5, 9} makes user 0
  // the manager. Indexes are not range-checked, so they must refer to users already made.
  for (size_t i : member_indexes)
    members.emplace_back(users_[i].email, members.empty() ? "manager" : "write");
  folder(tenant_id, name, static_cast<int64_t>(rng_() % 200), members);
}

// Seals the user's vault key to the administrator's public key, so the user needs a vault and the
// administrator a sharing key. It does not make anyone a recovery administrator; recovery_admin()
// records that on the tenant.
void Seeder::escrow(const std::string& email, const std::string& admin_email) {
  SeedUser& u = find(email);
  const SeedUser& admin = find(admin_email);
  std::string sealed = base64_encode(must(core::seal_key(admin.public_key, u.vault_key)));
  app_.db.run("UPDATE users SET escrow_sealed_key = ?1, escrow_to = ?2 WHERE id = ?3", sealed,
              admin.id, u.id);
}

void Seeder::device(const std::string& email, const std::string& name, bool approved) {
  SeedUser& u = find(email);
  core::SharingKeyPair pair = core::generate_sharing_key_pair();
  std::string id = new_id("d");
  std::optional<std::string> sealed;
  // Approval means handing over the vault key sealed to the device's own key. A waiting device has
  // no sealed key, yet its private key still goes into the fixture, so a test can act as that
  // device once it is approved.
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

void Seeder::group(const std::string& tenant_id, const std::string& name,
                   const std::vector<std::string>& emails) {
  std::string id = new_id("g");
  app_.db.run("INSERT INTO groups (id, tenant_id, name, seq) VALUES (?1, ?2, ?3, ?4)", id,
              tenant_id, name, ++group_seq_);
  // Unlike folder members, group members are numbered by one counter that runs on across all
  // groups; within a group it still rises in list order.
  for (const auto& email : emails) {
    app_.db.run("INSERT INTO group_members (group_id, user_id, seq) VALUES (?1, ?2, ?3)", id,
                find(email).id, ++member_seq_);
  }
}

// An update rather than part of the tenant's insert, because a user needs a tenant id first and so
// cannot exist when the tenant is created.
void Seeder::recovery_admin(const std::string& tenant_id, const std::string& email) {
  app_.db.run("UPDATE tenants SET recovery_admin_id = ?1 WHERE id = ?2", find(email).id, tenant_id);
}

void Seeder::sso(const std::string& tenant_id, bool enabled, const std::string& provider,
                 const std::string& issuer, const std::string& client_id, bool enforce) {
  std::string secret = new_secret("demo-client-secret-");
  // The label is bound to this use of the settings key, so code that decrypts the envelope must
  // pass exactly the same text.
  auto envelope = must(core::encrypt_key(
      app_.settings_key, "quillet-devserver/sso-client-secret",
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(secret.data()), secret.size())));
  core::wipe_string(secret);
  app_.db.run(
      "INSERT INTO sso_configs (tenant_id, enabled, provider, issuer, client_id, "
      "client_secret_envelope, enforce) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      tenant_id, enabled, provider, issuer, client_id, base64_encode(envelope), enforce);
}

// Only the token's hash is stored and the plain text is wiped, so a seeded token can be listed but
// not presented by a test. An unused token has no last-used time; a used one shows three hours
// ago.
void Seeder::scim_token(const std::string& tenant_id, const std::string& name, bool used) {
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

void Seeder::policies(const std::string& tenant_id, const Json& body) {
  app_.db.run("INSERT INTO policies (tenant_id, body) VALUES (?1, ?2)", tenant_id, body.dump());
}

// `count` past events in the organisation, spread over the last `days` days.
void Seeder::audit_history(const std::string& tenant_id, const std::vector<std::string>& actors,
                           const std::vector<std::string>& targets, int count, int days) {
  // An event is picked evenly from these 16 entries. The master password login is listed twice, so
  // it comes up 2 times in 16, and logins of either sort 3 in 16; adding or removing an entry also
  // changes what the fixed seed produces.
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
  // Must be above zero, as must the sizes of actors and targets, because each is the divisor of a
  // remainder. With 30 days, the drawn times lie between one minute and 30 days and one minute
  // ago.
  int64_t span = static_cast<int64_t>(days) * 86400000;
  std::vector<int64_t> times;
  times.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    times.push_back(base_ms_ - 60000 - static_cast<int64_t>(rng_() % span));
  // Once sorted, each time needs comparing only with the one before it: 500, 500, 501 after an
  // earlier 400 become 500, 501, 502.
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
    // Account events are about the actor, not a folder. This has to come before the actor is
    // cleared below, so that a system event such as a suspension still names its account.
    if (std::string_view(action).starts_with("user.")) target = actor;
    if (rng_() % 17 == 0) actor.clear();  // a few system events
    Stmt& s = *insert_audit_;
    s.reset();
    // The last two parts of the made-up address range from 0 to 7 and from 2 to 251.
    s.with(new_id("e"), tenant_id, t, actor, std::string(action), target, std::string(detail),
           "10.20." + std::to_string(rng_() % 8) + "." + std::to_string(2 + rng_() % 250));
    s.run();
  }
}

void Seeder::past_event(const std::string& tenant_id, int64_t minutes_ago, const std::string& actor,
                        const std::string& action, const std::string& target,
                        const std::string& detail) {
  // An odd millisecond keeps the story's times apart from the drawn history's.
  int64_t at = base_ms_ - minutes_ago * 60000 - 317;
  // Leaves last_history_ms_ alone, so a told event does not push the times of a later
  // audit_history() call.
  app_.db.run(
      "INSERT INTO audit (id, tenant_id, created_ms, actor_email, action, target_name, detail, "
      "ip) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      new_id("e"), tenant_id, at, actor, action, target, detail, std::string("10.20.0.9"));
}

// Hands out plain private and vault keys so that tests can decrypt the seeded data. It is a
// snapshot, so it belongs after the last seeding call.
Json Seeder::fixture() const {
  Json users = Json::array();
  // The demo administrator's own sharing key is apart, for the memory scans of the console.
  Json admin = Json::object();
  for (const auto& u : users_) {
    // The administrator's entry leaves out the vault key and public key and never joins the users
    // array. Without such an account, "admin" stays an empty object.
    if (u.email == kDemoAdminEmail) {
      admin = {{"id", u.id}, {"email", u.email}};
      if (!u.private_key.empty()) admin["privateKey"] = base64_encode(u.private_key.span());
      continue;
    }
    Json entry = {{"id", u.id}, {"email", u.email}};
    if (!u.private_key.empty()) {
      entry["privateKey"] = base64_encode(u.private_key.span());
      entry["publicKey"] = base64_encode(u.public_key);
    }
    // Checked apart from the sharing key, since an account made without one still has a vault;
    // fields are left out rather than written empty.
    if (!u.vault_key.empty()) entry["vaultKey"] = base64_encode(u.vault_key.span());
    users.push_back(std::move(entry));
  }
  return Json{{"users", std::move(users)},
              {"devices", fixture_devices_},
              {"folders", fixture_folders_},
              {"admin", std::move(admin)}};
}

// The three numbers are passed by position and not checked, so swapping two of them compiles and
// changes the policy silently.
Json policy(int min_length, int generator, int autolock, const char* creation) {
  return Json{{"minMasterPasswordLength", min_length},
              {"generatorMinLength", generator},
              {"maxAutoLockMinutes", autolock},
              {"sharedFolderCreation", creation}};
}

}  // namespace quillet::devserver

// The file store survives a restart; seeds hold what the console needs.
#include <filesystem>

#include "harness.hpp"
#include "quillet/core/hex.hpp"
#include "seed.hpp"

namespace quillet::devserver::testing {
namespace {

// The process id keeps parallel test runs apart. Leftovers are removed together with SQLite's -wal
// and -shm companions, since a stale log must not meet a new database; removing a file that does
// not exist is no error.
std::filesystem::path temp_store(const char* name) {
  auto path = std::filesystem::temp_directory_path() /
              (std::string(name) + "-" + std::to_string(::getpid()) + ".sqlite");
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  return path;
}

// The two servers live in separate scopes, so the first is stopped and joined before the second
// opens the same file.
TEST(StoreTest, AFileStoreKeepsItsDataAcrossARestart) {
  auto path = temp_store("quillet-devserver-restart");
  Options options = options_with("demo");
  options.db_path = path.string();
  std::string group_id;
  size_t users = 0;
  {
    RunningServer first(options);
    // A new store is seeded on opening; the second server gets the same options, demo seed
    // included, and must report false.
    EXPECT_TRUE(first.server().seeded());
    std::string admin = first.session_of("admin@acme.test");
    Answer created = first.post("/admin/groups", Json{{"name", "Survivors"}}, admin);
    ASSERT_EQ(created.status, 201);
    // Kept outside the scope, like the user count, to compare with what the second server reads.
    group_id = created.json()["id"];
    users = first.get("/admin/users", admin).json().size();
  }
  {
    RunningServer second(options);
    EXPECT_FALSE(second.server().seeded());
    std::string admin = second.session_of("admin@acme.test");
    Json groups = second.get("/admin/groups", admin).json();
    bool found = false;
    for (const auto& g : groups) found = found || g["id"] == group_id;
    EXPECT_TRUE(found);
    // An equal count shows that no accounts were lost or added by the restart.
    EXPECT_EQ(second.get("/admin/users", admin).json().size(), users);
    // The same master password still signs in: nothing was seeded over the old data.
    EXPECT_TRUE(second.sign_in("alice.nguyen@acme.test"));
  }
  // Runs after both servers are gone, when nothing holds the files open any more.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}

TEST(StoreTest, TheServerSecretIsKeptInHexAndADamagedOneIsRefused) {
  auto path = temp_store("quillet-devserver-secret");
  Options options = options_with("empty");
  options.db_path = path.string();
  std::string prelogin_key;
  {
    App app(options);
    auto stored = app.db.text("SELECT value FROM meta WHERE key = 'server_secret'");
    ASSERT_TRUE(stored);
    // 64 hex digits stand for 32 bytes.
    EXPECT_EQ(stored->size(), 64u);
    EXPECT_TRUE(core::hex_decode(*stored).has_value()) << "not hex";
    // The derived key is compared after reopening, which checks that the secret is really read
    // back and used, not just stored.
    prelogin_key = core::hex_encode(app.prelogin_key.span());
  }
  {
    // Read back, the same secret keys the same made-up answers.
    App again(options);
    EXPECT_EQ(core::hex_encode(again.prelogin_key.span()), prelogin_key);
    // The damaged value still has 64 characters, 63 times a and one g, so a check of the length
    // alone would let it through. The scope ends before the next App opens the file.
    again.db.run("UPDATE meta SET value = ?1 WHERE key = 'server_secret'",
                 std::string(63, 'a') + "g");
  }
  // Opening must fail with StoreError; carrying on with a different secret would change the
  // prelogin key.
  EXPECT_THROW(App broken(options), StoreError);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}

TEST(StoreTest, DemoSeedKeysOpenForTheirHolders) {
  Options options = options_with("demo");
  App app(options);
  // The test seeds the App itself, since seed_store returns the fixture whose private keys the
  // checks below need.
  Json fixture = seed_store(app, "demo");
  std::map<std::string, Json> users;
  // Indexed by id so that rows from the store can be matched to their fixture entries.
  for (const auto& u : fixture["users"]) users[u["id"]] = u;
  EXPECT_EQ(users.size(), 36u);  // every made-up account, not the demo administrator

  // Every sealed folder key of a made-up member opens with that member's private key.
  int opened = 0;
  Stmt s =
      app.db.prepare("SELECT m.user_id, m.wrapped_folder_key, m.folder_id FROM folder_members m");
  std::map<std::string, std::string> folder_keys;
  for (const auto& f : fixture["folders"]) folder_keys[f["id"]] = f["folderKey"];
  while (s.step()) {
    auto it = users.find(s.text(0));
    // Members outside the fixture, such as the demo administrator, have no private key here and
    // are skipped.
    if (it == users.end()) continue;
    core::SecretBytes priv(*core::base64_decode(it->second["privateKey"].get<std::string>()));
    auto key = core::open_sealed_key(priv, *core::base64_decode(s.text(1)));
    ASSERT_TRUE(key);
    // Opening is not enough: the result must be the folder's own key. A folder absent from the
    // fixture would give an empty string and fail.
    EXPECT_EQ(core::base64_encode(key->span()), folder_keys[s.text(2)]);
    ++opened;
  }
  // Guards against a loop that skipped every row and so checked nothing.
  EXPECT_GT(opened, 15);

  // The demo administrator holds every folder but two: Executive, and the one the offboarding
  // demo shows a hand-over without the key.
  auto admin = app.db.text("SELECT id FROM users WHERE email = 'admin@acme.test'");
  auto folders = app.db.count("SELECT COUNT(*) FROM folders");
  auto held = app.db.count("SELECT COUNT(*) FROM folder_members WHERE user_id = ?1", *admin);
  // Written as a difference, so the number of folders may grow as long as the administrator lacks
  // exactly two. With 12 folders, 10 must be held.
  EXPECT_EQ(*held + 2, *folders);
  EXPECT_EQ(app.db.count("SELECT COUNT(*) FROM users WHERE escrow_to = ?1", *admin), 6);
  // Counts people, not devices: a user with two devices awaiting approval adds one.
  EXPECT_EQ(app.db.count("SELECT COUNT(DISTINCT user_id) FROM devices WHERE approved = 0"), 3);
  EXPECT_GE(app.db.count("SELECT COUNT(*) FROM audit"), 300);

  // Approved devices carry the vault key sealed to them.
  for (const auto& d : fixture["devices"]) {
    core::SecretBytes priv(*core::base64_decode(d["privateKey"].get<std::string>()));
    // The public key is computed again from the private one to show that the pair belongs
    // together.
    EXPECT_EQ(core::base64_encode(core::public_key_of(priv)), d["publicKey"]);
    auto sealed = app.db.text("SELECT sealed_vault_key FROM devices WHERE id = ?1",
                              d["id"].get<std::string>());
    // A device with no sealed key to read is passed over; for the others the opened key must equal
    // the vault key of the device's owner.
    if (!sealed) continue;
    auto vault = core::open_sealed_key(priv, *core::base64_decode(*sealed));
    ASSERT_TRUE(vault);
    EXPECT_EQ(core::base64_encode(vault->span()), users[d["userId"]]["vaultKey"]);
  }
}

TEST(StoreTest, LargeSeedHasTheAdvertisedSize) {
  Options options = options_with("large");
  App app(options);
  Json fixture = seed_store(app, "large");
  EXPECT_EQ(app.db.count("SELECT COUNT(*) FROM users"), 10000);
  EXPECT_EQ(app.db.count("SELECT COUNT(*) FROM tenants"), 1000);
  EXPECT_EQ(app.db.count("SELECT COUNT(*) FROM folders"), 2000);
  EXPECT_EQ(app.db.count("SELECT COUNT(*) FROM audit"), 50000);
  // One fewer than the 10000 rows in the store, as the fixture leaves out the demo administrator.
  EXPECT_EQ(fixture["users"].size(), 9999u);
  // One organisation holds a list long enough to measure the console against.
  const char* root_users =
      "SELECT COUNT(*) FROM users WHERE tenant_id = (SELECT id FROM tenants WHERE name = 'Acme')";
  // Lower bounds, so the spread over the other organisations can shift without breaking the test.
  EXPECT_GE(app.db.count(root_users), 8000);
  const char* root_folders =
      "SELECT COUNT(*) FROM folders WHERE tenant_id = (SELECT id FROM tenants WHERE name = 'Acme')";
  EXPECT_GE(app.db.count(root_folders), 1000);
  // Counts the organisations where no user has one of the three administrator roles; zero means
  // that each can be managed by someone of its own.
  EXPECT_EQ(app.db.count("SELECT COUNT(*) FROM tenants t WHERE NOT EXISTS (SELECT 1 FROM users u "
                         "WHERE u.tenant_id = t.id AND u.role IN ('admin', 'tenant_admin', "
                         "'root_admin'))"),
            0);
}

}  // namespace
}  // namespace quillet::devserver::testing

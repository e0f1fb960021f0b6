// The console's own back end signed in to the dev server runs every command; each change is
// checked in the server's store, and every key the console sealed is opened by its recipient.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "harness.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/core/recovery_code.hpp"

namespace quillet::devserver::testing {
namespace {

using backend::AdminState;
using backend::dispatch;

// The console writes its remembered server under HOME, and opens single sign-on pages with
// xdg-open: both go to a private folder. The stand-in opener approves at once, as a person
// pressing "Approve" would, and follows the redirect to the console's loopback listener.
class ConsoleEnvironment : public ::testing::Environment {
 public:
  // Googletest runs this before the first test, so the variables are in place before a fixture
  // creates its AdminState or a command runs.
  void SetUp() override {
    char pattern[] = "/tmp/quillet-devserver-console-XXXXXX";
    // mkdtemp replaces the X's in the buffer it is given and returns that same buffer, so the
    // pattern has to be a writable array; folder_ keeps a copy that outlives it.
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    folder_ = made;
    std::filesystem::create_directories(folder_ + "/bin");
    std::string opener = folder_ + "/bin/xdg-open";
    // The unnamed stream closes at the end of the statement, so the script is fully written before
    // anything can run it. The first curl does not follow the redirect but prints its target, and
    // the second requests that target only if there is one. Because "&auto=approve" is appended as
    // it stands, the page address must already carry a query string.
    std::ofstream(opener)
        << "#!/bin/sh\n"
           "next=$(curl -s -o /dev/null -w '%{redirect_url}' \"$1&auto=approve\")\n"
           "[ -n \"$next\" ] && curl -s -o /dev/null \"$next\"\n";
    // A file made by ofstream has no execute permission, and without it the PATH lookup would pass
    // over the script.
    chmod(opener.c_str(), 0755);
    setenv("HOME", folder_.c_str(), 1);
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    // The private bin folder goes first so that its xdg-open wins over an installed one. The old
    // PATH is kept behind it because the script still has to find curl; an unset PATH counts as
    // empty.
    std::string path = folder_ + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument instead of throwing,
    // so leftover files cannot fail the run.
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};
// Initialising this variable is what registers the environment, ahead of main. Googletest takes
// ownership of the object and deletes it, so it must not be deleted here.
[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

// Googletest builds a new fixture for each TEST_F, so each test has its own demo server and its
// own console state, and changes made in one are not seen by the other.
class ConsoleTest : public ::testing::Test {
 protected:
  // The fixtures hold the private keys, vault keys and folder keys in readable form. Indexing them
  // by email and by folder name gives the tests known answers to compare with what the console
  // sealed.
  ConsoleTest() : server_(options_with("demo")) {
    for (const auto& u : server_.server().fixtures()["users"]) users_[u["email"]] = u;
    for (const auto& f : server_.server().fixtures()["folders"])
      folder_keys_[f["name"]] = f["folderKey"];
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  // Runs a command that must succeed.
  Json run(const std::string& name, const Json& args = Json::object()) {
    // EXPECT is used because ASSERT macros cannot appear in a function that returns a value. After
    // a failure the caller gets a null Json and the test goes on, so later failures may only be
    // consequences of the first one reported.
    auto result = dispatch(state_, name, args);
    EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error());
    return result ? result->json() : Json();
  }
  // The counterpart of run: hands back the error text for an exact comparison. If the command
  // unexpectedly succeeds, the empty string returned makes that comparison fail as well.
  std::string fails(const std::string& name, const Json& args) {
    auto result = dispatch(state_, name, args);
    EXPECT_FALSE(result) << name;
    return result ? std::string() : result.error();
  }
  // Returns void because the ASSERT macros need it; a failed ASSERT leaves this helper only, not
  // the test that called it.
  void sign_in_admin() {
    Json status = run(
        "admin_login",
        Json{{"serverUrl", url()}, {"email", "admin@acme.test"}, {"masterPassword", kPassword}});
    ASSERT_EQ(status["signedIn"], true);
    ASSERT_EQ(status["role"], "root_admin");
  }

  // One text column of one row of the store.
  std::optional<std::string> store_text(const std::string& sql, const std::string& a,
                                        const std::string& b = "") {
    // The query goes straight to the server's database rather than over HTTP, so it has to hold
    // the app's mutex itself. A caller must not already hold it.
    std::lock_guard lock(server_.app().mutex);
    // An empty b means the statement has one parameter, so an empty string cannot be passed as the
    // second value.
    if (b.empty()) return server_.app().db.text(sql, a);
    return server_.app().db.text(sql, a, b);
  }
  // Opens a sealed key with the user's fixture private key and returns it as base64, the form the
  // fixtures use. The failure text contains spaces, so it can never equal an encoded key.
  std::string opened_by(const std::string& email, const std::string& sealed) {
    core::SecretBytes priv(*core::base64_decode(users_[email]["privateKey"].get<std::string>()));
    auto key = core::open_sealed_key(priv, *core::base64_decode(sealed));
    return key ? core::base64_encode(key->span()) : std::string("does not open");
  }

  // Declared first because members are destroyed in reverse order: the console state goes away
  // while the server it talks to still exists.
  RunningServer server_;
  // Passed to every dispatch call, so a sign-in or a change of active tenant carries over to the
  // commands that follow.
  AdminState state_;
  std::map<std::string, Json> users_;
  std::map<std::string, std::string> folder_keys_;
};

// One long scenario whose steps build on each other: users moved, suspended or given a role early
// on are what later checks look for, and the counts depend on what was created and deleted before
// them. Moving a step can break checks far below it.
TEST_F(ConsoleTest, EveryCommandAgainstTheDevServer) {
  EXPECT_EQ(fails("list_users", Json::object()), "not signed in");
  EXPECT_EQ(
      fails("admin_login",
            Json{{"serverUrl", url()}, {"email", "admin@acme.test"}, {"masterPassword", "wrong"}}),
      "invalid email or master password");
  sign_in_admin();
  EXPECT_EQ(run("admin_status")["email"], "admin@acme.test");

  // Reads.
  Json tenants = run("list_tenants");
  ASSERT_EQ(tenants.size(), 6u);
  std::map<std::string, std::string> tenant;
  // Commands take ids, so these maps let the rest of the test refer to tenants, users and folders
  // by name.
  for (const auto& t : tenants) tenant[t["name"]] = t["id"];
  Json users = run("list_users");
  std::map<std::string, Json> user;
  for (const auto& u : users) user[u["email"]] = u;
  Json folders = run("list_shared_folders");
  std::map<std::string, std::string> folder;
  for (const auto& f : folders) folder[f["name"]] = f["id"];
  Json keyed = run("keyed_folders");
  std::set<std::string> keyed_ids(keyed.begin(), keyed.end());
  // The administrator holds the key of Finance but not of Executive. The membership steps below
  // rely on this difference: adding to the first works, adding to the second is refused.
  EXPECT_TRUE(keyed_ids.count(folder["Finance"]));
  EXPECT_FALSE(keyed_ids.count(folder["Executive"]));
  EXPECT_EQ(run("list_groups").size(), 4u);

  // Shared folders: the keys the console seals open for their recipients.
  std::string grace = user["grace.liu@acme.test"]["id"];
  // With "existing" false the member is new, so the grant carries the public key to seal the
  // folder key to.
  run("set_member", Json{{"folderId", folder["Finance"]},
                         {"grant",
                          {{"userId", grace},
                           {"role", "read"},
                           {"existing", false},
                           {"publicKey", user["grace.liu@acme.test"]["publicKey"]},
                           {"email", "grace.liu@acme.test"}}}});
  auto sealed = store_text(
      "SELECT wrapped_folder_key FROM folder_members WHERE folder_id = ?1 AND user_id = ?2",
      folder["Finance"], grace);
  ASSERT_TRUE(sealed);
  // Comparing with the fixture's folder key shows that Grace received the real Finance key, not
  // merely something her private key can open.
  EXPECT_EQ(opened_by("grace.liu@acme.test", *sealed), folder_keys_["Finance"]);
  // For an existing member only the role changes, so the grant needs no public key.
  run("set_member", Json{{"folderId", folder["Finance"]},
                         {"grant", {{"userId", grace}, {"role", "write"}, {"existing", true}}}});
  EXPECT_EQ(store_text("SELECT role FROM folder_members WHERE folder_id = ?1 AND user_id = ?2",
                       folder["Finance"], grace),
            "write");
  EXPECT_EQ(fails("set_member", Json{{"folderId", folder["Executive"]},
                                     {"grant",
                                      {{"userId", grace},
                                       {"role", "read"},
                                       {"existing", false},
                                       {"publicKey", user["grace.liu@acme.test"]["publicKey"]},
                                       {"email", "grace.liu@acme.test"}}}}),
            "you don't hold this folder's key, so you can't add members to it");
  run("remove_member", Json{{"folderId", folder["Finance"]}, {"userId", grace}});
  // store_text gives no value when no row matches, which is how the deletions in this test are
  // checked.
  EXPECT_FALSE(store_text("SELECT role FROM folder_members WHERE folder_id = ?1 AND user_id = ?2",
                          folder["Finance"], grace));

  // The command returns the new folder's id as a plain string. The spaces around the name are
  // there on purpose: the stored name must come back trimmed.
  std::string created = run("create_shared_folder", Json{{"name", " Console folder "}});
  EXPECT_EQ(store_text("SELECT name FROM folders WHERE id = ?1", created), "Console folder");
  std::string alice = user["alice.nguyen@acme.test"]["id"];
  run("set_member", Json{{"folderId", created},
                         {"grant",
                          {{"userId", alice},
                           {"role", "manager"},
                           {"existing", false},
                           {"publicKey", user["alice.nguyen@acme.test"]["publicKey"]},
                           {"email", "alice.nguyen@acme.test"}}}});
  auto alice_copy = store_text(
      "SELECT wrapped_folder_key FROM folder_members WHERE folder_id = ?1 AND user_id = ?2",
      created, alice);
  ASSERT_TRUE(alice_copy);
  // This folder's key is not in the fixtures, so there is no known value to compare with; the
  // check is that Alice's copy opens at all.
  EXPECT_NE(opened_by("alice.nguyen@acme.test", *alice_copy), "does not open");
  Json keyed_now = run("keyed_folders");
  EXPECT_NE(std::find(keyed_now.begin(), keyed_now.end(), created), keyed_now.end());
  run("delete_shared_folder", Json{{"folderId", created}});
  EXPECT_FALSE(store_text("SELECT name FROM folders WHERE id = ?1", created));

  // Devices and recovery: the escrow opens only for the demo administrator.
  Json devices = run("list_user_devices", Json{{"userId", alice}});
  std::string waiting;
  Json waiting_key;
  // Finds a device of Alice's that is not yet approved and keeps its public key, which the
  // approval has to send along.
  for (const auto& d : devices) {
    if (d["approved"] == false) {
      waiting = d["id"];
      waiting_key = d["publicKey"];
    }
  }
  ASSERT_FALSE(waiting.empty());
  EXPECT_EQ(fails("approve_user_device", Json{{"userId", alice}, {"deviceId", waiting}}),
            "this device has no readable key; it cannot be approved");
  run("approve_user_device",
      Json{{"userId", alice}, {"deviceId", waiting}, {"publicKey", waiting_key}});
  auto device_copy = store_text("SELECT sealed_vault_key FROM devices WHERE id = ?1", waiting);
  ASSERT_TRUE(device_copy);
  // The fixtures hold the device's private key. Opening the stored copy with it must give Alice's
  // own vault key, so the approved device can really reach her vault.
  for (const auto& d : server_.server().fixtures()["devices"]) {
    if (d["id"] != waiting) continue;
    core::SecretBytes priv(*core::base64_decode(d["privateKey"].get<std::string>()));
    auto vault = core::open_sealed_key(priv, *core::base64_decode(*device_copy));
    ASSERT_TRUE(vault);
    EXPECT_EQ(core::base64_encode(vault->span()), users_["alice.nguyen@acme.test"]["vaultKey"]);
  }
  std::string ben = user["ben.carter@acme.test"]["id"];
  std::string code = run("issue_recovery_code", Json{{"userId", ben}});
  EXPECT_EQ(code.size(), 35u);
  {
    // The braces end the lock and the statement before the next store_text call takes the mutex
    // again.
    std::lock_guard lock(server_.app().mutex);
    Stmt s = server_.app().db.prepare(
        "SELECT ticket_hash, kdf, wrapped_vault_key FROM recovery_tickets WHERE user_id = ?1");
    s.with(ben);
    ASSERT_TRUE(s.step());
    // The code itself is not what this column holds: it has the base64 of the code's hash,
    // recomputed here from the code the console returned.
    EXPECT_EQ(s.text(0), core::base64_encode(core::recovery_ticket_hash(code)));
    Json kdf = Json::parse(s.text(1));
    // Follows the path of a recovery: the wrapping key is derived again from the code with the
    // salt and cost settings stored in the row, then unwraps the vault key, which must be Ben's.
    // Any mismatch in those settings would give a different key.
    auto wrap = core::derive_recovery_wrap_key(
        code, *core::base64_decode(kdf["salt"].get<std::string>()),
        core::KdfParams{kdf["memoryKiB"], kdf["iterations"], kdf["parallelism"]});
    ASSERT_TRUE(wrap);
    auto vault = core::unwrap_vault_key(*wrap, *core::base64_decode(s.text(2)));
    ASSERT_TRUE(vault);
    EXPECT_EQ(core::base64_encode(vault->span()), users_["ben.carter@acme.test"]["vaultKey"]);
  }
  EXPECT_EQ(fails("issue_recovery_code", Json{{"userId", user["isabel.romero@acme.test"]["id"]}}),
            "this account has not escrowed a recovery key");

  // Users.
  run("set_user_role", Json{{"userId", ben}, {"role", "admin"}});
  EXPECT_EQ(store_text("SELECT role FROM users WHERE id = ?1", ben), "admin");
  Json perms = {{"folders", {{"read", true}}}};
  run("set_user_permissions", Json{{"userId", alice}, {"permissions", perms}});
  // The comparison is on exact text, so the store must hold the same compact form that dump
  // produces: {"folders":{"read":true}}.
  EXPECT_EQ(store_text("SELECT permissions FROM users WHERE id = ?1", alice), perms.dump());
  // Suspending Alice also leaves the user.suspend entry that the audit check further down expects.
  // She is made active again before the group steps use her.
  run("set_user_active", Json{{"userId", alice}, {"active", false}});
  EXPECT_EQ(store_text("SELECT active FROM users WHERE id = ?1", alice), "0");
  run("set_user_active", Json{{"userId", alice}, {"active", true}});
  run("move_user", Json{{"userId", ben}, {"targetTenantId", tenant["Acme Labs"]}});
  EXPECT_EQ(store_text("SELECT tenant_id FROM users WHERE id = ?1", ben), tenant["Acme Labs"]);
  // Ben was made an admin above; moving to another tenant puts him back to a plain user.
  EXPECT_EQ(store_text("SELECT role FROM users WHERE id = ?1", ben), "user");

  // Groups.
  EXPECT_EQ(run("create_group", Json{{"name", " Console group "}}), Json());
  // create_group answers with null rather than an id, so the id is looked up by the trimmed name.
  std::string group = *store_text("SELECT id FROM groups WHERE name = ?1", "Console group");
  run("set_group_member", Json{{"groupId", group}, {"userId", alice}, {"member", true}});
  EXPECT_TRUE(store_text("SELECT user_id FROM group_members WHERE group_id = ?1", group));
  run("set_group_member", Json{{"groupId", group}, {"userId", alice}, {"member", false}});
  EXPECT_FALSE(store_text("SELECT user_id FROM group_members WHERE group_id = ?1", group));
  run("delete_group", Json{{"groupId", group}});
  EXPECT_FALSE(store_text("SELECT id FROM groups WHERE id = ?1", group));

  // Tenants.
  std::string sub =
      run("create_tenant", Json{{"name", " Console org "}, {"parentId", tenant["Acme"]}});
  EXPECT_EQ(store_text("SELECT parent_id FROM tenants WHERE id = ?1", sub), tenant["Acme"]);
  // Two partial updates, each sending one field. The joined value "Renamed org/0" shows that the
  // second did not undo the first.
  run("update_tenant", Json{{"tenantId", sub}, {"name", "Renamed org"}});
  run("update_tenant", Json{{"tenantId", sub}, {"active", false}});
  EXPECT_EQ(store_text("SELECT name || '/' || active FROM tenants WHERE id = ?1", sub),
            "Renamed org/0");
  run("set_tenant_domains", Json{{"tenantId", sub}, {"domains", {"console.test"}}});
  EXPECT_EQ(run("tenant_domains", Json{{"tenantId", sub}})["domains"],
            Json::array({"console.test"}));
  Json claim =
      run("claim_domain", Json{{"tenantId", tenant["Acme Labs"]}, {"domain", "labs.acme.test"}});
  EXPECT_EQ(claim["moved"], 2);
  run("set_recovery_admin", Json{{"tenantId", tenant["Acme"]}, {"userId", nullptr}});
  // The tenant's row still exists here; it is the cleared column that reads as no value.
  EXPECT_FALSE(store_text("SELECT recovery_admin_id FROM tenants WHERE id = ?1", tenant["Acme"]));
  run("set_recovery_admin",
      Json{{"tenantId", tenant["Acme"]}, {"userId", user["admin@acme.test"]["id"]}});
  run("set_sso_only_login", Json{{"tenantId", tenant["Acme"]}, {"enabled", true}});
  EXPECT_EQ(store_text("SELECT sso_only FROM tenants WHERE id = ?1", tenant["Acme"]), "1");
  run("set_tenant_domains", Json{{"tenantId", sub}, {"domains", Json::array()}});
  run("delete_tenant", Json{{"tenantId", sub}});
  EXPECT_FALSE(store_text("SELECT id FROM tenants WHERE id = ?1", sub));
  // Ben was moved into Acme Labs above, so it has at least one user. Only part of the message is
  // matched, leaving the rest of its wording free to change.
  EXPECT_NE(fails("delete_tenant", Json{{"tenantId", tenant["Acme Labs"]}}).find("not empty"),
            std::string::npos);

  // Identity and policies.
  Json sso = run("get_sso_config");
  EXPECT_EQ(sso["provider"], "okta");
  // The configuration tells whether a client secret is stored through a flag, which is what is
  // checked here.
  EXPECT_EQ(sso["clientSecretSet"], true);
  run("set_sso_config", Json{{"config",
                              {{"enabled", true},
                               {"provider", "okta"},
                               {"issuer", "https://acme.okta.com"},
                               {"clientId", "abc"},
                               {"clientSecret", "typed-secret"},
                               {"enforce", false}}}});
  EXPECT_EQ(run("get_sso_config")["clientId"], "abc");
  EXPECT_EQ(run("test_sso_config")["ok"], true);
  Json token = run("create_scim_token", Json{{"name", " Console token "}});
  EXPECT_EQ(token["name"], "Console token");
  EXPECT_TRUE(token["token"].is_string());
  // The new token makes three; deleting it must bring the list back to two.
  EXPECT_EQ(run("list_scim_tokens").size(), 3u);
  run("delete_scim_token", Json{{"tokenId", token["id"]}});
  EXPECT_EQ(run("list_scim_tokens").size(), 2u);
  Json policies = run("get_policies");
  // The whole policy object is read, changed in one field and sent back, so the other policies
  // keep their values.
  policies["maxAutoLockMinutes"] = 45;
  run("set_policies", Json{{"policies", policies}});
  EXPECT_EQ(run("get_policies")["maxAutoLockMinutes"], 45);
  Json audit = run("list_audit", Json{{"query", "?action=user.suspend&limit=100"}});
  ASSERT_FALSE(audit.empty());
  // This is the suspension of Alice made in the users section.
  EXPECT_EQ(audit[0]["targetName"], "alice.nguyen@acme.test");
  EXPECT_EQ(run("list_audit", Json{{"query", ""}}).size(), 100u);

  // Another organisation.
  run("set_active_tenant", Json{{"tenantId", tenant["Acme Europe"]}});
  Json eu = run("list_users");
  EXPECT_EQ(eu.size(), 5u);
  EXPECT_EQ(run("list_groups")[0]["name"], "EU staff");

  EXPECT_EQ(run("admin_logout")["signedIn"], false);
  // After signing out the refusal is the same as before the first sign-in.
  EXPECT_EQ(fails("list_tenants", Json::object()), "not signed in");
}

TEST_F(ConsoleTest, SingleSignOnSetsUpTheVaultOfANewAdministrator) {
  Json availability =
      run("admin_sso_availability", Json{{"serverUrl", url()}, {"email", "newadmin@acme.test"}});
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(availability, (Json{{"enabled", true}, {"required", false}, {"provider", "okta"}}));
  // Single sign-on proves who the user is but does not yet sign the console in: the account has no
  // vault, so the state stays at needs_setup until admin_sso_complete supplies a master password.
  Json pending =
      run("admin_sso_login", Json{{"serverUrl", url()}, {"email", "newadmin@acme.test"}});
  EXPECT_EQ(pending, (Json{{"state", "needs_setup"}, {"email", "newadmin@acme.test"}}));
  // The organisation asks for 12 characters at least.
  EXPECT_EQ(fails("admin_sso_complete", Json{{"masterPassword", "too short"}}),
            "master password must be at least 12 characters");
  // Sign-on is run again after the refused password, so the second attempt starts from a new
  // pending sign-on.
  run("admin_sso_login", Json{{"serverUrl", url()}, {"email", "newadmin@acme.test"}});
  // This password has 21 characters and passes the minimum of 12, which "too short" missed with 9.
  Json status = run("admin_sso_complete", Json{{"masterPassword", "a new master password"}});
  EXPECT_EQ(status["signedIn"], true);
  EXPECT_EQ(status["role"], "admin");
  // The console made the sharing key pair at its first unlock.
  EXPECT_TRUE(store_text("SELECT public_key FROM users WHERE email = ?1", "newadmin@acme.test"));
  run("admin_logout");
  // Signing in by password after a logout shows that the setup stored a master password that works
  // without single sign-on.
  Json again = run("admin_login", Json{{"serverUrl", url()},
                                       {"email", "newadmin@acme.test"},
                                       {"masterPassword", "a new master password"}});
  EXPECT_EQ(again["signedIn"], true);
}

}  // namespace
}  // namespace quillet::devserver::testing

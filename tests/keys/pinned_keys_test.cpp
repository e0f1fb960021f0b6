// Keys the server hands over are checked against what this console saw before: a device key
// against the one shown, a member's sharing key against its pin, an opened escrow or folder
// key against the subject it was first opened for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "key_test_support.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/key_store.hpp"
#include "quillet/core/hex.hpp"

namespace quillet::keys_test {
namespace {

using backend::MemberGrant;

// Expected messages are compared whole, so a change of wording in the backend has to be repeated
// here.
const std::string kDeviceChanged =
    "the key of this device changed after it was shown; compare its fingerprint again";
// Expected both when no key was shown and when the shown text cannot be decoded.
const std::string kNoDeviceKey = "this device has no readable key; it cannot be approved";
const std::string kForeignEscrow = "this escrowed key belongs to another account";
const std::string kForeignFolder = "this folder key belongs to another folder";

// Only right for a pin made on the same day, which holds because each test that uses it makes its
// pin itself.
std::string member_changed(const std::string& who) {
  return "the sharing key of " + who + " changed on the server since " +
         backend::KeyStore::today() + "; confirm the new key before sharing with this account";
}

// Flattens the recorded requests to "METHOD path", in the order recorded, so that one comparison
// checks what was asked, in which order, and that nothing else was.
std::vector<std::string> sent(const FakeVaultServer& server) {
  std::vector<std::string> out;
  for (const auto& request : server.requests()) out.push_back(request.method + " " + request.path);
  return out;
}

// Each test starts signed in against server_, with folders f1 and f2 open in the session. Pins and
// noted keys live in a file under data_, so a test can replace state_ through sign_in_with and see
// what survives on disk alone.
class PinnedKeysTest : public ::testing::Test {
 protected:
  // The folder keys must exist before the sign-in, because me_with_folders reads both by index.
  void SetUp() override {
    folder_keys_.push_back(core::random_secret(32));
    folder_keys_.push_back(core::random_secret(32));
    sign_in_with(me_with_folders(false));
  }

  // The account's /me with folders f1 and f2, their sealed keys swapped when asked.
  Json me_with_folders(bool swapped) const {
    Json me = account_.me();
    Json folders = Json::array();
    for (int i = 0; i < 2; ++i) {
      // Unswapped, f1 gets key 0 and f2 key 1. Swapped, i = 0 takes index 1 - 0 = 1, so f1 carries
      // the key of f2 and the other way round; ids and roles stay the same.
      const SecretBytes& key = folder_keys_[static_cast<size_t>(swapped ? 1 - i : i)];
      folders.push_back(
          Json{{"id", "f" + std::to_string(i + 1)},
               {"name", "Folder"},
               {"role", "manager"},
               {"wrappedFolderKey", b64(*core::seal_key(account_.sharing.public_key, key))}});
    }
    me["sharedFolders"] = folders;
    return me;
  }

  // A fresh state signed in as after a restart, talking to server_ afterwards.
  void sign_in_with(const Json& me) {
    // Replacing the whole state drops every pin and opened key held in memory, so whatever is
    // still known afterwards was read from the file.
    state_ = std::make_unique<AdminState>();
    // This server only answers the sign-in and is gone when the function returns, which is why
    // address, key store and client are all moved to server_ below.
    FakeVaultServer login;
    sign_in_or_fail(*state_, login, account_, me);
    // The store is per server address: the session goes on as if signed in to server_.
    state_->session->server_address = server_.address();
    // With no store loaded, the next call that needs one reads the file of server_. Tests use this
    // gap to damage or replace the file after signing in.
    state_->session->key_store.reset();  // read at sign-in for the other address
    // The session's own client still points at the login server, so it is replaced, and the new
    // one needs an access token of its own.
    auto api = std::make_shared<core::ApiClient>(server_.address());
    api->set_access_token("access-1");
    state_->session->api = std::move(api);
  }

  // Lists exactly one user, which pins the key if the user has none yet. A failed ASSERT here ends
  // only this helper, not the test that called it.
  void list_users_with(const std::string& user_id, const std::string& email, const Bytes& key) {
    server_.on(
        "GET", "/admin/users", 200,
        Json::array({Json{{"id", user_id}, {"email", email}, {"publicKey", b64(key)}}}).dump());
    auto listed = backend::list_users(*state_);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // Forgets the list request, so that a later count of 0 means the call under test sent nothing.
    server_.clear_requests();
  }

  // Shares a folder with the fixed member u2, handing over `key` as the one the caller believes is
  // Bob's. The result is returned unchecked because tests expect both outcomes.
  backend::CommandResult add_member(const std::string& folder, const Bytes& key) {
    // The route is scripted even where a refusal is expected: had the grant been sent, it would
    // have been answered and counted.
    server_.on("PUT", "/admin/shared-folders/" + folder + "/members/u2", 204, "");
    return backend::set_member(*state_, folder,
                               MemberGrant{"u2", "write", false, b64(key), "bob@acme.test"});
  }

  // The store of server_ (sign-in also writes one for each login server).
  std::filesystem::path store_file() const {
    // Rebuilds the file name the backend uses: the first 8 bytes of the SHA-256 of the address, as
    // 16 hex digits, between "server-keys-" and ".json". The address must be the very text stored
    // in the session, or the hash names another file.
    const std::string address = server_.address();
    const Bytes hash = core::sha256(
        std::span(reinterpret_cast<const uint8_t*>(address.data()), address.size()));  // NOLINT
    return data_.folder() / ("server-keys-" + core::hex_encode(std::span(hash).first(8)) + ".json");
  }

  // Declared first so that it is set up before, and removed after, the server and the state that
  // use it.
  PrivateDataFolder data_;
  FakeVaultServer server_;
  std::unique_ptr<AdminState> state_;
  TestAccount account_ = TestAccount::make();
  // Index 0 belongs to f1 and index 1 to f2, unless me_with_folders is asked to swap them.
  std::vector<SecretBytes> folder_keys_;
  core::SharingKeyPair bob_ = core::generate_sharing_key_pair();
  // Plays the key a server puts in place of Bob's; the private half lets a test open what was
  // sealed to it.
  core::SharingKeyPair swapped_ = core::generate_sharing_key_pair();
};

// The server lists the same device key in every case; only the key said to have been shown varies.
// Approval has to open the escrow with the admin's key and seal the vault key again for the
// device.
TEST_F(PinnedKeysTest, DeviceApprovalSealsOnlyToTheKeyThatWasShown) {
  const SecretBytes vault_key = core::random_secret(32);
  const Json escrow{
      {"sealedVaultKey", b64(*core::seal_key(account_.sharing.public_key, vault_key))}};
  const core::SharingKeyPair device = core::generate_sharing_key_pair();
  struct Case {
    // Empty when the caller passes no shown key at all, which must be refused like an unreadable
    // one.
    std::optional<std::string> shown;
    std::string error;  // "" when approved
  };
  // "AA*A" has the length of valid base64, but '*' is not in the alphabet, so it fails on decoding
  // and not on comparison.
  const std::vector<Case> cases = {
      {b64(swapped_.public_key), kDeviceChanged},  // the server swapped it after the dialog
      {"AA*A", kNoDeviceKey},
      {b64(device.public_key), ""},
      {std::nullopt, kNoDeviceKey},  // nothing shown, nothing to hold the server to
  };
  for (const Case& c : cases) {
    // All cases share one server, so the requests of the case before must go first.
    server_.clear_requests();
    server_.on("GET", "/admin/users/u2/escrow", 200, escrow.dump());
    server_.on("GET", "/admin/users/u2/devices", 200,
               Json::array({Json{{"id", "d1"}, {"publicKey", b64(device.public_key)}}}).dump());
    server_.on("POST", "/admin/devices/d1/approve", 200, "{}");
    auto result = backend::approve_user_device(*state_, "u2", "d1", c.shown);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      const auto requests = server_.requests();
      // The escrow read, the device read and the approval, in that order; index 2 below is
      // therefore the approval's body.
      ASSERT_EQ(requests.size(), 3u);
      // Opening it with the device's private key proves whom it was sealed to, and the comparison
      // that it holds the escrowed vault key and not some other.
      auto opened =
          core::open_sealed_key(device.private_key, unb64(body_of(requests[2])["sealedVaultKey"]));
      ASSERT_TRUE(opened.has_value());
      EXPECT_EQ(bytes_of(*opened), bytes_of(vault_key));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
      // Without a key shown nothing is asked for at all.
      const std::vector<std::string> reads = {"GET /admin/users/u2/escrow",
                                              "GET /admin/users/u2/devices"};
      // A swapped key can only be noticed once the server's device list is read, so that refusal
      // comes after both reads. The missing approve request shows that nothing was sealed and
      // sent.
      EXPECT_EQ(sent(server_), c.error == kNoDeviceKey ? std::vector<std::string>() : reads);
    }
  }
}

// The first listing sets the pin; from then on only accept_sharing_key may move it, not a later
// list and not a grant.
TEST_F(PinnedKeysTest, MemberKeySwappedAfterTheListIsRefusedUntilAccepted) {
  list_users_with("u2", "bob@acme.test", bob_.public_key);
  auto pins = backend::pinned_keys(*state_);
  ASSERT_TRUE(pins.has_value()) << pins.error();
  EXPECT_EQ(pins->json()["u2"]["fingerprint"], *core::key_fingerprint(bob_.public_key));
  EXPECT_EQ(pins->json()["u2"]["since"], backend::KeyStore::today());
  EXPECT_EQ(pins->json()["u2"]["email"], "bob@acme.test");

  // The next list shows another key; the pin stays, and sealing to the new key is refused.
  list_users_with("u2", "bob@acme.test", swapped_.public_key);
  // The caller passes the key the server now lists, so list and grant agree with each other and
  // only the pin disagrees.
  auto refused = add_member("f1", swapped_.public_key);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), member_changed("bob@acme.test"));
  EXPECT_EQ(server_.request_count(), 0u);

  // The old key still works, so neither the second list nor the refused grant has touched the pin.
  auto unchanged = add_member("f1", bob_.public_key);
  ASSERT_TRUE(unchanged.has_value()) << unchanged.error();

  auto accepted =
      backend::accept_sharing_key(*state_, "u2", b64(swapped_.public_key), std::nullopt);
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_EQ(accepted->json()["fingerprint"], *core::key_fingerprint(swapped_.public_key));
  server_.clear_requests();
  auto shared = add_member("f2", swapped_.public_key);
  ASSERT_TRUE(shared.has_value()) << shared.error();
  const auto requests = server_.requests();
  // After acceptance the grant goes out as a single request. f2 is used, so the opened key is
  // compared with index 1.
  ASSERT_EQ(requests.size(), 1u);
  auto opened =
      core::open_sealed_key(swapped_.private_key, unb64(body_of(requests[0])["wrappedFolderKey"]));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(bytes_of(*opened), bytes_of(folder_keys_[1]));
}

// No list comes first here: the grant itself has to set the pin, and write it to disk, before a
// second key turns up.
TEST_F(PinnedKeysTest, KeyFirstSeenWhenSealingIsPinnedAndSurvivesARestart) {
  ASSERT_TRUE(add_member("f1", bob_.public_key).has_value());
  server_.clear_requests();
  auto refused = add_member("f2", swapped_.public_key);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), member_changed("bob@acme.test"));  // as named with the grant
  EXPECT_EQ(server_.request_count(), 0u);

  // The comparison is for equality, so any group or other bit, or an execute bit, fails it.
  const auto mode = std::filesystem::status(store_file()).permissions();
  EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  sign_in_with(me_with_folders(false));
  auto after_restart = add_member("f2", swapped_.public_key);
  ASSERT_FALSE(after_restart.has_value());
  EXPECT_EQ(after_restart.error(), member_changed("bob@acme.test"));
  EXPECT_EQ(server_.request_count(), 0u);
  // Shows that the restart kept Bob's pin and does not simply refuse every key.
  EXPECT_TRUE(add_member("f2", bob_.public_key).has_value());
}

TEST_F(PinnedKeysTest, DamagedStoreIsReportedKeptAsideAndNothingIsSent) {
  ASSERT_TRUE(add_member("f1", bob_.public_key).has_value());
  const std::filesystem::path file = store_file();
  // A fresh state has not loaded the store yet; otherwise the damage below could be hidden by the
  // copy in memory.
  sign_in_with(me_with_folders(false));
  // JSON cut off in the middle of a member. The temporary stream is flushed and closed at the end
  // of this statement, before the store is read.
  std::ofstream(file, std::ios::trunc) << R"({"version":1,"server":)";
  server_.clear_requests();

  auto refused = add_member("f1", bob_.public_key);
  ASSERT_FALSE(refused.has_value());
  // Only the start is compared, since the ending after ".damaged-" is not fixed here.
  EXPECT_TRUE(
      refused.error().starts_with("the key store of this server is damaged (not JSON); "
                                  "it was kept as " +
                                  file.string() + ".damaged-"))
      << refused.error();
  EXPECT_EQ(server_.request_count(), 0u);
  size_t aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().find(".damaged-") != std::string::npos) ++aside;
  }
  // Exactly one copy: the damaged content was kept, and kept once.
  EXPECT_EQ(aside, 1u);

  // A store that cannot be read at all stays where it is and keeps refusing.
  sign_in_with(me_with_folders(false));
  // A directory in the file's place makes reading fail whatever the permissions are. remove is no
  // error if the damaged file was already moved away, but the name must be free for
  // create_directory.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  auto unreadable = add_member("f1", bob_.public_key);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "the key store of this server cannot be read: cannot read " +
                                    file.string() + ": not a regular file. Nothing was sent");
  EXPECT_FALSE(backend::list_users(*state_).has_value());
  EXPECT_EQ(server_.request_count(), 1u);  // only the list itself
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

// Each row: what was opened before for which subject, then the key the server hands back.
TEST_F(PinnedKeysTest, EscrowsAndFolderKeysOfAnotherSubjectAreRefused) {
  const SecretBytes alice_vault = core::random_secret(32);
  const SecretBytes alice_new_vault = core::random_secret(32);
  // Seals to the admin's own sharing key, as a real escrow is, so the session can open it and the
  // check on the opened key is reached.
  auto escrow_of = [&](const SecretBytes& key) {
    return Json{{"sealedVaultKey", b64(*core::seal_key(account_.sharing.public_key, key))}}.dump();
  };
  // Answers from what `escrows` holds at the time of the request.
  std::map<std::string, std::string> escrows;
  // The fake server may answer on another thread than the test's, so both sides lock before
  // touching the map.
  std::mutex escrows_mutex;
  // Escrow paths are tried first, any device list holds d1 with Bob's key, and the rest, such as
  // the approval itself, gets an empty object. The handler refers to locals of this test, so no
  // request may arrive after it ends.
  server_.fallback([&](const RecordedRequest& request) -> testing::ScriptedResponse {
    std::lock_guard lock(escrows_mutex);
    for (const auto& [user, escrow] : escrows) {
      if (request.path == "/admin/users/" + user + "/escrow") return {200, escrow, {}};
    }
    if (request.path.ends_with("/devices")) {
      return {
          200, Json::array({Json{{"id", "d1"}, {"publicKey", b64(bob_.public_key)}}}).dump(), {}};
    }
    return {200, "{}", {}};
  });
  auto set_escrow = [&](const std::string& user, const std::string& escrow) {
    std::lock_guard lock(escrows_mutex);
    escrows[user] = escrow;
  };
  // The key shown is the one the device list serves, so the device check passes and only the
  // escrow decides the outcome.
  auto approve = [&](const std::string& user, const std::string& escrow) {
    set_escrow(user, escrow);
    return backend::approve_user_device(*state_, user, "d1", b64(bob_.public_key));
  };
  // A recovery code needs the same escrow opened, so it must meet the same check as an approval.
  auto recover = [&](const std::string& user, const std::string& escrow) {
    set_escrow(user, escrow);
    return backend::issue_recovery_code(*state_, user);
  };

  ASSERT_TRUE(approve("alice", escrow_of(alice_vault)).has_value());
  server_.clear_requests();
  // The vault key was noted for alice by the approval above; handing it out as bob's would give
  // bob's device access to her vault.
  auto bob_gets_alices = approve("bob", escrow_of(alice_vault));
  EXPECT_EQ(bob_gets_alices.error(), kForeignEscrow);
  auto code_for_alices = recover("bob", escrow_of(alice_vault));
  EXPECT_EQ(code_for_alices.error(), kForeignEscrow);
  // One escrow read for each call and nothing more: the foreign key is caught before the device
  // list is even asked for.
  EXPECT_EQ(sent(server_), (std::vector<std::string>{"GET /admin/users/bob/escrow",
                                                     "GET /admin/users/bob/escrow"}));

  server_.clear_requests();
  // Same account, but a key other than the noted one. This may be an honest reset, so it has a
  // message of its own, and the same key passes when tried again.
  auto changed = approve("alice", escrow_of(alice_new_vault));
  EXPECT_EQ(changed.error(), "the escrowed key of this account is not the one opened here on " +
                                 backend::KeyStore::today() +
                                 "; nothing was sent. If the user did not reset their vault, the "
                                 "server may have swapped it: check before trying again");
  EXPECT_EQ(sent(server_), (std::vector<std::string>{"GET /admin/users/alice/escrow"}));
  EXPECT_TRUE(approve("alice", escrow_of(alice_new_vault)).has_value());  // reported once

  // Folders: both keys opened once, then /me hands each folder the other's sealed key.
  ASSERT_TRUE(add_member("f1", bob_.public_key).has_value());
  ASSERT_TRUE(add_member("f2", bob_.public_key).has_value());
  // f1 now opens to the key noted for f2 and the reverse. Bob's pinned sharing key is unchanged,
  // so the refusals can only come from the folder keys.
  sign_in_with(me_with_folders(true));
  server_.clear_requests();
  EXPECT_EQ(add_member("f1", bob_.public_key).error(), kForeignFolder);
  EXPECT_EQ(add_member("f2", bob_.public_key).error(), kForeignFolder);
  EXPECT_EQ(server_.request_count(), 0u);
}

// Creating a folder must note its key at once, without waiting for a first grant.
TEST_F(PinnedKeysTest, AFolderCreatedHereIsKnownFromTheStart) {
  server_.on("GET", "/me", 200, account_.me().dump());
  server_.on("POST", "/admin/shared-folders", 200, R"({"id":"f-new"})");
  auto created = backend::create_shared_folder(*state_, "Ops");
  ASSERT_TRUE(created.has_value()) << created.error();
  // The server now hands f1 the sealed key of the new folder.
  state_->session->folder_keys["f1"] = state_->session->folder_keys["f-new"];
  // f1 was never used in this test, so nothing is noted for it; the refusal rests on the key being
  // known as that of f-new.
  server_.clear_requests();
  EXPECT_EQ(add_member("f1", bob_.public_key).error(), kForeignFolder);
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST(OwnSharingKey, SignInStopsWhenTheListedKeyIsNotOurs) {
  PrivateDataFolder data;
  const TestAccount account = TestAccount::make();
  struct Case {
    std::optional<std::string> listed;
  };
  // A well-formed key of somebody else, one a byte short of the 32 a key has, and none at all; all
  // three must end the same way.
  const std::vector<Case> cases = {
      {b64(core::generate_sharing_key_pair().public_key)}, {b64(Bytes(31, 1))}, {std::nullopt}};
  for (const Case& c : cases) {
    FakeVaultServer server;
    AdminState state;
    Json me = account.me();
    if (c.listed) {
      me["publicKey"] = *c.listed;
    } else {
      me.erase("publicKey");
    }
    account.script_sign_in(server, me);
    auto result = sign_in(state, server, account);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "the server lists a sharing key for your account that does not belong to your "
              "private key; sign-in stopped and nothing was sent");
    // Sign-in has to reach /me to see the listed key, and must stop right there.
    EXPECT_EQ(sent(server),
              (std::vector<std::string>{"POST /auth/prelogin", "POST /auth/login", "GET /me"}));
    // A refused sign-in leaves no half-open session that later commands could use.
    EXPECT_FALSE(state.session.has_value());
  }
}

// The store is written as text, members by name: everything noted comes back on reopening,
// names and addresses that need escaping included, and the file reads as the JSON it was.
TEST(KeyStoreFile, WhatIsNotedComesBackAfterReopening) {
  // The process id keeps test runs in parallel apart; anything left by an earlier process with the
  // same id is cleared first.
  const auto folder =
      std::filesystem::temp_directory_path() / ("quillet-key-store-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string server = "https://vault.example.test";
  {
    auto store = backend::KeyStore::open_in(folder, server);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(store->note_key("usr_b", "fp-b", "b\"quote\"@x.test"),
              backend::KeyStore::PinOutcome::pinned);
    // An id outside ASCII and an empty email: the email is left out of the file and must read back
    // as empty text.
    EXPECT_EQ(store->note_key("usr_a\u00e9", "fp-a", ""), backend::KeyStore::PinOutcome::pinned);
    // The first check of a subject notes the key and succeeds; it is what the checks after
    // reopening are measured against.
    EXPECT_TRUE(store->check_opened_key(backend::OpenedKeyKind::vault, "usr_b",
                                        core::SecretBytes(std::vector<uint8_t>(32, 7))));
    EXPECT_TRUE(store->check_opened_key(backend::OpenedKeyKind::folder, "fld_1",
                                        core::SecretBytes(std::vector<uint8_t>(32, 9))));
    const auto saved = store->save();
    ASSERT_TRUE(saved) << saved.error();
  }
  // Takes the first entry of the folder, which relies on the store having written a single file
  // there.
  std::ifstream in(folder / std::filesystem::directory_iterator(folder)->path().filename());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Parsing without exceptions gives a discarded value on bad input, so the failure can show the
  // start of the text.
  const auto parsed = core::Json::parse(text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << text.substr(0, 200);
  EXPECT_EQ(parsed["sharingKeys"]["usr_b"]["email"], "b\"quote\"@x.test");
  EXPECT_FALSE(parsed["sharingKeys"]["usr_a\u00e9"].contains("email"));
  EXPECT_EQ(parsed["version"], 1);
  // The order is checked on the raw text, because a parsed value need not keep the order of the
  // file.
  EXPECT_LT(text.find("\"digestKey\""), text.find("\"folderKeys\""));
  EXPECT_LT(text.find("\"sharingKeys\""), text.find("\"vaultKeys\""));

  auto reopened = backend::KeyStore::open_in(folder, server);
  ASSERT_TRUE(reopened) << reopened.error();
  ASSERT_EQ(reopened->pins().size(), 2u);
  ASSERT_NE(reopened->pin("usr_b"), nullptr);
  EXPECT_EQ(reopened->pin("usr_b")->fingerprint, "fp-b");
  EXPECT_EQ(reopened->pin("usr_b")->email, "b\"quote\"@x.test");
  ASSERT_NE(reopened->pin("usr_a\u00e9"), nullptr);
  EXPECT_EQ(reopened->pin("usr_a\u00e9")->email, "");
  // The same opened keys are known: the same key again is fine, another one is reported.
  EXPECT_TRUE(reopened->check_opened_key(backend::OpenedKeyKind::vault, "usr_b",
                                         core::SecretBytes(std::vector<uint8_t>(32, 7))));
  // 32 bytes of 8 against the 32 bytes of 9 noted for fld_1 before the store was saved.
  EXPECT_FALSE(reopened->check_opened_key(backend::OpenedKeyKind::folder, "fld_1",
                                          core::SecretBytes(std::vector<uint8_t>(32, 8))));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillet::keys_test

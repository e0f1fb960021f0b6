// The one gate of every key hand-over, against a server that lies: each command of the table
// that seals a key goes through it, and each way of swapping a key ends with nothing sealed
// to the server's key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "key_test_support.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/command_table.hpp"
#include "quillet/backend/key_store.hpp"
#include "quillet/core/recovery_code.hpp"

namespace quillet::keys_test {
namespace {

using testing::ScriptedResponse;

const std::string kBob = "bob@acme.test";

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_keys_.push_back(core::random_secret(32));
    folder_keys_.push_back(core::random_secret(32));
    vault_key_ = core::random_secret(32);
    server_.fallback([this](const RecordedRequest& r) { return answer(r); });
    server_.on("POST", "/auth/prelogin", 200, account_.prelogin_answer().dump());
    server_.on("POST", "/auth/login", 200, account_.login_answer().dump());
    sign_in_with(me_with_folders({0, 1}));
  }

  // The account's /me with folders f1 and f2, holding the folder keys of `slots`.
  Json me_with_folders(const std::vector<size_t>& slots) const {
    Json me = account_.me();
    Json folders = Json::array();
    for (size_t i = 0; i < slots.size(); ++i) {
      folders.push_back(Json{{"id", "f" + std::to_string(i + 1)},
                             {"name", "Folder"},
                             {"role", "manager"},
                             {"wrappedFolderKey", b64(*core::seal_key(account_.sharing.public_key,
                                                                      folder_keys_[slots[i]]))}});
    }
    me["sharedFolders"] = folders;
    return me;
  }

  // A fresh state signed in as after a restart, with `me` as the server's /me from now on.
  void sign_in_with(const Json& me) {
    me_ = me;
    state_ = std::make_unique<AdminState>();
    auto result = sign_in(*state_, server_, account_);
    ASSERT_TRUE(result.has_value()) << result.error();
    server_.clear_requests();
  }

  // A server that answers everything the hand-over commands read, with the keys of `listed_`.
  ScriptedResponse answer(const RecordedRequest& r) {
    if (r.method == "GET" && r.path == "/me") return {200, me_.dump(), {}};
    if (r.method == "GET" && r.path == "/admin/users") return {200, users_.dump(), {}};
    if (r.method == "GET" && r.path.ends_with("/escrow")) {
      return {
          200,
          Json{{"sealedVaultKey", b64(*core::seal_key(account_.sharing.public_key, vault_key_))}}
              .dump(),
          {}};
    }
    if (r.method == "GET" && r.path.ends_with("/devices")) {
      return {200,
              Json::array({Json{{"id", "d1"},
                                {"name", "laptop"},
                                {"approved", false},
                                {"publicKey", b64(listed_device_)}}})
                  .dump(),
              {}};
    }
    if (r.method == "POST" && r.path == "/admin/shared-folders") {
      return {201, Json{{"id", "f9"}}.dump(), {}};
    }
    if (r.method == "GET") return {200, "[]", {}};
    return {200, "{}", {}};
  }

  // Every value sent that opens with one of `privates` (sealed to it), or, given the recovery
  // code a command answered, that is wrapped under that code.
  std::vector<std::string> keys_sent(const std::vector<const core::SecretBytes*>& privates,
                                     const std::optional<std::string>& code) const {
    std::vector<std::string> found;
    for (const auto& request : server_.requests()) {
      auto body = core::parse_json_plain(request.body);
      if (!body || !body->is_object()) continue;
      for (const auto& [name, value] : body->items()) {
        if (!value.is_string()) continue;
        auto bytes = core::base64_decode(value.get<std::string>());
        if (!bytes) continue;
        for (const auto* key : privates) {
          if (core::open_sealed_key(*key, *bytes)) found.push_back(request.path + " " + name);
        }
      }
      if (code && body->contains("kdf") && body->contains("wrappedVaultKey")) {
        const Json& kdf = (*body)["kdf"];
        auto salt = core::base64_decode(kdf["salt"].get<std::string>());
        auto wrap = core::derive_recovery_wrap_key(
            *code, *salt,
            core::KdfParams{kdf["memoryKiB"].get<uint32_t>(), kdf["iterations"].get<uint32_t>(),
                            kdf["parallelism"].get<uint32_t>()});
        auto envelope = core::base64_decode((*body)["wrappedVaultKey"].get<std::string>());
        if (wrap && envelope && core::decrypt_key(*wrap, core::labels::kVaultKey, *envelope)) {
          found.push_back(request.path + " wrappedVaultKey");
        }
      }
    }
    return found;
  }

  bool sealed_to_server() const {
    return !keys_sent({&server_key_.private_key}, std::nullopt).empty();
  }

  backend::CommandResult add(const std::string& folder, const std::string& user_id,
                             const std::string& email, const Bytes& key) {
    return backend::set_member(*state_, folder,
                               backend::MemberGrant{user_id, "read", false, b64(key), email});
  }

  void list(const Json& users) {
    users_ = users;
    auto listed = backend::list_users(*state_);
    ASSERT_TRUE(listed.has_value()) << listed.error();
  }

  static Json user(const std::string& id, const std::string& email, const Bytes& key) {
    return Json{{"id", id}, {"email", email}, {"publicKey", b64(key)}};
  }

  PrivateDataFolder data_;
  FakeVaultServer server_;
  std::unique_ptr<AdminState> state_;
  TestAccount account_ = TestAccount::make();
  std::vector<SecretBytes> folder_keys_;
  SecretBytes vault_key_;
  core::SharingKeyPair bob_ = core::generate_sharing_key_pair();
  core::SharingKeyPair device_ = core::generate_sharing_key_pair();
  core::SharingKeyPair server_key_ = core::generate_sharing_key_pair();
  Bytes listed_device_ = device_.public_key;
  Json me_;
  Json users_ = Json::array({user("u2", kBob, bob_.public_key)});
};

// Arguments that carry each command of the table as far as it goes with a willing server.
Json arguments_for(const backend::CommandInfo& info, const Json& grant, const std::string& device) {
  Json args = Json::object();
  for (const auto& slot : info.arguments()) {
    const std::string key(slot.key);
    if (key == "grant") {
      args[key] = grant;
    } else if (key == "userId") {
      args[key] = "u2";
    } else if (key == "folderId") {
      args[key] = "f1";
    } else if (key == "deviceId") {
      args[key] = "d1";
    } else if (key == "publicKey") {
      args[key] = device;
    } else if (key == "email") {
      args[key] = kBob;
    } else if (slot.type == "boolean" || slot.type == "boolean | null") {
      args[key] = true;
    } else if (slot.type == "string[]") {
      args[key] = Json::array();
    } else if (slot.type == "unknown") {
      args[key] = key == "events" ? Json::array() : Json::object();
    } else {
      args[key] = "x";
    }
  }
  return args;
}

TEST_F(HandOverTest, EveryCommandThatHandsOnAKeyPassesTheGate) {
  const Json grant{{"userId", "u2"},
                   {"role", "read"},
                   {"existing", false},
                   {"publicKey", b64(bob_.public_key)},
                   {"email", kBob}};
  // These start a sign-in of their own, and signing out or locking ends the use of the session
  // the walk needs.
  const std::set<std::string> skipped = {"admin_login",     "admin_sso_availability",
                                         "admin_sso_login", "admin_sso_complete",
                                         "admin_logout",    "lock_console"};
  std::set<std::string> sealing;
  const auto folders = state_->session->folder_keys;
  for (const backend::CommandInfo& info : backend::command_list()) {
    const std::string name(info.name);
    if (skipped.contains(name)) continue;
    server_.clear_requests();
    state_->session->folder_keys = folders;  // deleting a folder must not hide the next grant
    const size_t before = state_->session->hand_overs_cleared;
    auto result =
        backend::dispatch(*state_, name, arguments_for(info, grant, b64(device_.public_key)));
    std::optional<std::string> code;
    if (result && result->json().is_string()) code = result->json().get<std::string>();
    const auto sent = keys_sent({&account_.sharing.private_key, &bob_.private_key,
                                 &device_.private_key, &server_key_.private_key},
                                code);
    if (sent.empty()) continue;
    sealing.insert(name);
    EXPECT_GT(state_->session->hand_overs_cleared, before)
        << name << " sent a key (" << sent.front() << ") without passing the hand-over gate";
  }
  // The walk reaches every kind of hand-over, so a command that skips the gate is seen.
  EXPECT_EQ(sealing, (std::set<std::string>{"approve_user_device", "create_shared_folder",
                                            "issue_recovery_code", "set_member"}));
}

// One case per way a server can swap a key; each ends with nothing sealed to the server's key.
TEST_F(HandOverTest, SwapBetweenListAndApprovalSealsNothing) {
  listed_device_ = server_key_.public_key;
  auto result = backend::approve_user_device(*state_, "u2", "d1", b64(device_.public_key));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "the key of this device changed after it was shown; compare its fingerprint again");
  EXPECT_FALSE(sealed_to_server());
  EXPECT_EQ(server_.requests().back().method, "GET");
}

TEST_F(HandOverTest, DeviceWithoutAReadableKeyIsNeverApproved) {
  for (const std::optional<std::string>& shown :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("AA*A"), std::optional<std::string>(b64(Bytes(31, 1)))}) {
    server_.clear_requests();
    listed_device_ = server_key_.public_key;
    auto result = backend::approve_user_device(*state_, "u2", "d1", shown);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "this device has no readable key; it cannot be approved");
    EXPECT_EQ(server_.request_count(), 0u);
  }
}

TEST_F(HandOverTest, KeySwappedSinceFirstSeenIsRefused) {
  list(Json::array({user("u2", kBob, bob_.public_key)}));
  server_.clear_requests();
  auto result = add("f1", "u2", kBob, server_key_.public_key);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("the sharing key of bob@acme.test changed on the server"),
            std::string::npos);
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(HandOverTest, RecreatedAccountIsAKeyChangeUntilAccepted) {
  list(Json::array({user("u2", kBob, bob_.public_key)}));
  // The same person under a new id, with the server's key: listed, it is not pinned.
  list(Json::array({user("u9", " Bob@ACME.test", server_key_.public_key)}));
  server_.clear_requests();
  auto refused = add("f1", "u9", " Bob@ACME.test", server_key_.public_key);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("changed on the server"), std::string::npos) << refused.error();
  EXPECT_EQ(server_.request_count(), 0u);
  // A pinned account under another e-mail is the same case.
  auto moved = add("f1", "u2", "mallory@acme.test", bob_.public_key);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(server_.request_count(), 0u);

  // Accepting a key the server no longer lists for the account (the dialog showed an older
  // list) pins nothing.
  auto stale = backend::accept_sharing_key(*state_, "u9", b64(bob_.public_key),
                                           std::string("bob@acme.test"));
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(),
            "the server no longer lists this key for this account; compare the fingerprint shown "
            "now. Nothing was accepted");
  EXPECT_FALSE(add("f1", "u9", kBob, server_key_.public_key).has_value());

  // Compared with the person and accepted: shared, and the old account's pin is gone.
  auto accepted =
      backend::accept_sharing_key(*state_, "u9", b64(server_key_.public_key), "bob@acme.test");
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  auto shared = add("f1", "u9", kBob, server_key_.public_key);
  ASSERT_TRUE(shared.has_value()) << shared.error();
  auto pins = backend::pinned_keys(*state_);
  ASSERT_TRUE(pins.has_value());
  EXPECT_FALSE(pins->json().contains("u2"));
}

TEST_F(HandOverTest, OwnAccountListedWithAnotherKeyIsRefusedEverywhere) {
  const std::string own_id = account_.user_id;
  // Listed under its id or its e-mail with the server's key: never pinned.
  list(Json::array({user(own_id, account_.email, server_key_.public_key),
                    user("u7", " ADMIN@acme.test ", server_key_.public_key)}));
  auto pins = backend::pinned_keys(*state_);
  ASSERT_TRUE(pins.has_value());
  EXPECT_FALSE(pins->json().contains(own_id));
  EXPECT_FALSE(pins->json().contains("u7"));
  server_.clear_requests();
  const std::string refused =
      "the server lists your own account with a sharing key that is not yours; nothing was sent";
  for (const auto& [id, email] : {std::pair{own_id, std::string("someone@acme.test")},
                                  std::pair{std::string("u7"), std::string(" ADMIN@acme.test ")}}) {
    auto result = add("f1", id, email, server_key_.public_key);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), refused);
  }
  auto accepted =
      backend::accept_sharing_key(*state_, own_id, b64(server_key_.public_key), std::nullopt);
  ASSERT_FALSE(accepted.has_value());
  EXPECT_EQ(server_.request_count(), 0u);
  // With its own key the console may well add itself.
  auto self = add("f1", own_id, account_.email, account_.sharing.public_key);
  EXPECT_TRUE(self.has_value()) << self.error();
}

TEST_F(HandOverTest, FolderKeySlotSwapIsCaughtFromSignIn) {
  // First sign-in: both keys recorded with their folders without either being used.
  // The next /me puts f1's key in f2's slot: f2 is not held, so it cannot be handed on.
  sign_in_with(me_with_folders({0, 0}));
  EXPECT_FALSE(state_->session->folder_keys.contains("f1"));
  EXPECT_FALSE(state_->session->folder_keys.contains("f2"));
  server_.clear_requests();
  auto result = add("f2", "u2", kBob, bob_.public_key);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "you don't hold this folder's key, so you can't add members to it");
  EXPECT_EQ(server_.request_count(), 0u);

  sign_in_with(me_with_folders({1, 0}));  // swapped
  EXPECT_TRUE(state_->session->folder_keys.empty());
}

TEST_F(HandOverTest, EscrowOpenedForOneAccountStaysRefusedForAnother) {
  auto first = backend::approve_user_device(*state_, "u2", "d1", b64(device_.public_key));
  ASSERT_TRUE(first.has_value()) << first.error();
  sign_in_with(me_with_folders({0, 1}));  // a later session keeps the record
  server_.clear_requests();
  auto code = backend::issue_recovery_code(*state_, "u3");
  ASSERT_FALSE(code.has_value());
  EXPECT_EQ(code.error(), "this escrowed key belongs to another account");
  for (const auto& request : server_.requests()) EXPECT_EQ(request.method, "GET");
}

TEST_F(HandOverTest, FloodedListLeavesTheStoreUsable) {
  list(Json::array({user("u2", kBob, bob_.public_key)}));
  // Ids and e-mails past their bounds are not pinned, so sharing with them is refused.
  const std::string long_id(backend::KeyStore::kMaxIdBytes + 1, 'i');
  list(Json::array({user(long_id, "long@acme.test", server_key_.public_key)}));
  auto too_long = add("f1", long_id, "long@acme.test", server_key_.public_key);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(),
            "this account's id or e-mail is too long for the key store of this server");

  // One answer that would take the file past its bound: refused, nothing of it pinned.
  const size_t bytes = backend::KeyStore::kMaxIdBytes + backend::KeyStore::kMaxEmailBytes;
  const size_t count = backend::KeyStore::kMaxSaveBytes / bytes + 1;
  const std::string key = b64(server_key_.public_key);
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) {
    std::string id = std::to_string(i);
    id.resize(backend::KeyStore::kMaxIdBytes, 'x');
    std::string email = id;
    email.resize(backend::KeyStore::kMaxEmailBytes - 9, 'e');
    if (i > 0) text += ',';
    text +=
        R"({"id":")" + id + R"(","email":")" + email + R"(@x.test","publicKey":")" + key + "\"}";
  }
  text += ']';
  server_.on("GET", "/admin/users", 200, text);
  auto flooded = backend::list_users(*state_);
  ASSERT_FALSE(flooded.has_value());
  EXPECT_NE(flooded.error().find("none of them was pinned and the keys pinned before are kept"),
            std::string::npos);
  // After a restart the store still reads, and the pin from before still holds.
  for (const auto& entry : std::filesystem::directory_iterator(data_.folder())) {
    EXPECT_LT(entry.file_size(), backend::KeyStore::kMaxSaveBytes) << entry.path();
  }
  sign_in_with(me_with_folders({0, 1}));
  server_.clear_requests();
  auto shared = add("f1", "u2", kBob, bob_.public_key);
  EXPECT_TRUE(shared.has_value()) << shared.error();
  auto swapped = add("f1", "u2", kBob, server_key_.public_key);
  EXPECT_FALSE(swapped.has_value());
}

}  // namespace
}  // namespace quillet::keys_test

// Device approval and recovery codes: the escrowed vault key handed on, and only the last
// request writes.
#include <gtest/gtest.h>

#include "key_test_support.hpp"
#include "quillet/core/recovery_code.hpp"

namespace quillet::keys_test {
namespace {

// Signs an administrator in to a fake server before each test and seals a made-up user's vault key
// to that administrator, as the escrow the server hands back. The tests then run
// approve_user_device or issue_recovery_code and read the recorded requests. On success, the
// posted value must open to the same vault key, with the device's private key or with a key
// derived from the recovery code. The failure tests give each table row its own server and check
// the message and the number of requests, which shows how far the command got.
class EscrowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sign_in_or_fail(state_, server_, account_, account_.me());
    user_vault_key_ = core::random_secret(32);
    escrow_ = Json{
        {"sealedVaultKey", b64(*core::seal_key(account_.sharing.public_key, user_vault_key_))}};
    device_ = core::generate_sharing_key_pair();
  }
  // Lists d0 ahead of the wanted device, so a lookup that just took the first entry would meet the
  // wrong key and the test would fail.
  Json devices() const {
    return Json::array({Json{{"id", "d0"}, {"name", "old"}, {"publicKey", b64(Bytes(32, 4))}},
                        Json{{"id", "d1"},
                             {"name", "Laptop"},
                             {"approved", true},
                             {"publicKey", b64(device_.public_key)}}});
  }

  PrivateDataFolder data_;
  FakeVaultServer server_;
  // Declared after server_, so it is destroyed first and drops its client while the server still
  // runs.
  AdminState state_;
  TestAccount account_ = TestAccount::make();
  SecretBytes user_vault_key_;
  Json escrow_;
  core::SharingKeyPair device_;
};

TEST_F(EscrowTest, ApprovedDeviceOpensTheUsersVaultKey) {
  server_.on("GET", "/admin/users/u2/escrow", 200, escrow_.dump());
  server_.on("GET", "/admin/users/u2/devices", 200, devices().dump());
  server_.on("POST", "/admin/devices/d1/approve", 200, "{}");
  auto result = backend::approve_user_device(state_, "u2", "d1", b64(device_.public_key));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->json().is_null());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /admin/users/u2/escrow");
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "GET /admin/users/u2/devices");
  EXPECT_EQ(requests[2].method + " " + requests[2].path, "POST /admin/devices/d1/approve");
  const Json body = body_of(requests[2]);
  ASSERT_EQ(body.size(), 1u);
  const std::string sealed = body["sealedVaultKey"];
  // 108 characters are 27 Base64 groups, or 79 to 81 bytes, so the 32-byte key travels with
  // sealing data around it; bare, it would take 44 characters.
  EXPECT_EQ(sealed.size(), 108u);
  auto opened = core::open_sealed_key(device_.private_key, unb64(sealed));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(bytes_of(*opened), bytes_of(user_vault_key_));
}

TEST_F(EscrowTest, ApprovalStopsBeforeAnyWrite) {
  const core::SharingKeyPair other_admin = core::generate_sharing_key_pair();
  const std::string foreign = b64(*core::seal_key(other_admin.public_key, user_vault_key_));
  const std::string no_escrow =
      "this account has not escrowed a recovery key, so its device cannot be approved";
  const std::string gone = "that device is no longer waiting for approval";
  const std::string changed =
      "the key of this device changed after it was shown; compare its fingerprint again";
  auto listed = [](Json device) { return Json::array({std::move(device)}).dump(); };
  struct Case {
    std::string escrow;
    std::string devices;
    std::string message;
    size_t requests;
  };
  // An unusable escrow stops the command after one request, so those rows leave the device list
  // empty. With a good escrow the count is 2, and an approval would make it 3. A device that is
  // absent or has no string key counts as gone, and ids match by exact case, so D1 is not d1. A
  // key that is present but differs, even the unreadable x or 33 bytes, counts as changed.
  const std::vector<Case> cases = {
      {"{}", "", no_escrow, 1},
      {R"({"sealedVaultKey":7})", "", no_escrow, 1},
      {R"(["x"])", "", no_escrow, 1},
      {R"({"sealedVaultKey":null})", "", no_escrow, 1},
      {R"({"sealedVaultKey":"AA.A"})", "", "Invalid symbol 46, offset 2.", 1},
      {Json{{"sealedVaultKey", foreign}}.dump(), "",
       "that escrowed key was sealed to a different administrator", 1},
      {escrow_.dump(), "[]", gone, 2},
      {escrow_.dump(), R"({"id":"d1"})", gone, 2},
      {escrow_.dump(), listed(Json{{"id", "D1"}, {"publicKey", b64(device_.public_key)}}), gone, 2},
      {escrow_.dump(), listed(Json{{"id", "d1"}}), gone, 2},
      {escrow_.dump(), listed(Json{{"id", "d1"}, {"publicKey", nullptr}}), gone, 2},
      {escrow_.dump(), listed(Json{{"id", "d1"}, {"publicKey", "x"}}), changed, 2},
      {escrow_.dump(), listed(Json{{"id", "d1"}, {"publicKey", b64(Bytes(33, 1))}}), changed, 2},
  };
  for (const Case& c : cases) {
    FakeVaultServer server;
    // Points the signed-in session at this row's server; its keys from SetUp stay, so the escrow
    // can be opened without a new sign-in.
    state_.session->api = std::make_shared<core::ApiClient>(server.address());
    server.on("GET", "/admin/users/u2/escrow", 200, c.escrow);
    server.on("GET", "/admin/users/u2/devices", 200, c.devices);
    auto result = backend::approve_user_device(state_, "u2", "d1", b64(device_.public_key));
    ASSERT_FALSE(result.has_value()) << c.escrow << " " << c.devices;
    EXPECT_EQ(result.error(), c.message) << c.escrow << " " << c.devices;
    EXPECT_EQ(server.request_count(), c.requests) << c.message;
    state_.session->api.reset();  // closes its connection before the server stops
  }
}

TEST_F(EscrowTest, RecoveryCodeOpensTheEscrowedVaultKey) {
  server_.on("GET", "/admin/users/u%202/escrow", 200, escrow_.dump());
  server_.on("POST", "/admin/users/u%202/recovery", 201, "{}");
  // The space in the id must reach the server as %20, or the path would not match the scripted
  // one.
  auto result = backend::issue_recovery_code(state_, "u 2");
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::string code = result->json();
  ASSERT_EQ(code.size(), 35u);
  for (size_t i = 0; i < code.size(); ++i) {
    // Dashes fall at 5, 11, 17, 23 and 29, which leaves six groups of five symbols: 30 + 5 = 35.
    if (i % 6 == 5) {
      EXPECT_EQ(code[i], '-');
    } else {
      EXPECT_NE(core::kRecoveryAlphabet.find(code[i]), std::string_view::npos) << code;
    }
  }

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /admin/users/u%202/recovery");
  const Json body = body_of(requests[1]);
  // Exactly ticketHash, kdf and wrappedVaultKey, so the code itself is not sent along as a further
  // field.
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body["ticketHash"], b64(core::recovery_ticket_hash(code)));
  const Json& kdf = body["kdf"];
  EXPECT_EQ(kdf["algorithm"], "argon2id");
  EXPECT_EQ(kdf["memoryKiB"], 65536);
  EXPECT_EQ(kdf["iterations"], 3);
  EXPECT_EQ(kdf["parallelism"], 4);
  const std::string salt = kdf["salt"];
  EXPECT_EQ(salt.size(), 24u);
  // Takes the costs and salt from the posted record, not from constants, which proves that this
  // record and the code are enough to open the envelope.
  const core::KdfParams sent{kdf["memoryKiB"], kdf["iterations"], kdf["parallelism"]};
  auto wrap_key = core::derive_recovery_wrap_key(code, unb64(salt), sent);
  ASSERT_TRUE(wrap_key.has_value());
  const std::string envelope = body["wrappedVaultKey"];
  EXPECT_EQ(envelope.size(), 96u);
  auto opened = core::unwrap_vault_key(*wrap_key, unb64(envelope));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(bytes_of(*opened), bytes_of(user_vault_key_));
}

TEST_F(EscrowTest, RecoveryCodeFailures) {
  const core::SharingKeyPair other_admin = core::generate_sharing_key_pair();
  const std::string foreign = b64(*core::seal_key(other_admin.public_key, user_vault_key_));
  struct Case {
    std::string escrow;
    int post_status;
    std::string message;
    size_t requests;
  };
  // The first three rows would accept the POST with 200, so a count of 1 shows that the command
  // stopped on its own. In the last row the write itself is refused, and the server's body, nope,
  // ends up in the message.
  const std::vector<Case> cases = {
      {"{}", 200, "this account has not escrowed a recovery key", 1},
      {R"({"sealedVaultKey":1})", 200, "this account has not escrowed a recovery key", 1},
      {Json{{"sealedVaultKey", foreign}}.dump(), 200,
       "that escrowed key was sealed to a different administrator", 1},
      {escrow_.dump(), 403, "server error: HTTP 403: nope", 2},
  };
  for (const Case& c : cases) {
    FakeVaultServer server;
    state_.session->api = std::make_shared<core::ApiClient>(server.address());
    server.on("GET", "/admin/users/u2/escrow", 200, c.escrow);
    server.on("POST", "/admin/users/u2/recovery", c.post_status, "nope");
    auto result = backend::issue_recovery_code(state_, "u2");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(server.request_count(), c.requests);
    state_.session->api.reset();
  }
}

}  // namespace
}  // namespace quillet::keys_test

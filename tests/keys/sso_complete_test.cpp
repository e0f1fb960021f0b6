// Finishing single sign-on with the master password: vault setup and unlock.
#include <gtest/gtest.h>

#include "key_test_support.hpp"

namespace quillet::keys_test {
namespace {

// Finishes a single sign-on from the record in `state_.pending` and checks what is sent, what ends
// up in the session and what becomes of the record. `leave_pending` plants that record and
// `complete` runs the command on it. A record with a vault takes the unlock path, where the
// password opens the existing keys; one without a vault takes the setup path, which reads the
// policy, creates the vault and then signs in. An attempt uses up the record whether it succeeds
// or fails, so a test has to plant a new one before trying again.
class SsoCompleteTest : public ::testing::Test {
 protected:
  // What a successful `admin_sso_login` leaves behind.
  void leave_pending(bool with_vault, const Bytes& wrapped = {}) {
    backend::SsoPending pending = sso_pending(server_, account_);
    if (!with_vault) pending.vault.reset();
    // An empty `wrapped` means keep the account's own wrapped key, so this helper cannot plant an
    // empty one.
    if (with_vault && !wrapped.empty()) pending.vault->wrapped_vault_key = wrapped;
    state_.pending = std::move(pending);
  }
  backend::CommandResult complete(std::string password) {
    auto result = backend::admin_sso_complete(state_, password);
    // The command must wipe the caller's password on failure as well as on success. `complete`
    // takes it by value, so the test's own string survives.
    EXPECT_TRUE(password.empty());
    return result;
  }
  Json me_with_policy(Json policies) const {
    // An account still without a vault has no sharing key at all.
    Json me = account_.me();
    me.erase("encPrivateKey");
    me.erase("publicKey");
    me["policies"] = std::move(policies);
    return me;
  }

  PrivateDataFolder data_;
  FakeVaultServer server_;
  // Declared after `server_`, so the clients it holds are destroyed before that server stops.
  AdminState state_;
  TestAccount account_ = TestAccount::make();
};

TEST_F(SsoCompleteTest, UnlockOpensTheExistingVault) {
  leave_pending(true);
  server_.on("GET", "/me", 200, account_.me().dump());
  auto result = complete(account_.password);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->json(),
            status(true, "u-admin", "admin@acme.test", server_.address(), "t-root", "root_admin"));
  const auto requests = server_.requests();
  // The wrapped vault key and its derivation settings come from the pending record, so /me is the
  // only request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/me");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sso-access");
  // Equal private keys prove the whole chain: the password opened the vault key, and that opened
  // the sharing key.
  EXPECT_EQ(bytes_of(state_.session->sharing_private_key), bytes_of(account_.sharing.private_key));
  EXPECT_EQ(state_.session->refresh_token, "sso-refresh");
  EXPECT_FALSE(state_.pending.has_value());
  EXPECT_EQ(data_.remembered(), server_.address());
}

TEST_F(SsoCompleteTest, UnlockFailuresConsumeThePendingRecord) {
  struct Case {
    std::string password;
    Bytes wrapped;
    std::string salt;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wrong horse battery staple", {}, "", "wrong master password"},
      {account_.password, Bytes{}, "", "wrong master password"},
      {account_.password, {}, "AAAA====", "server error: bad salt encoding"},
  };
  for (const Case& c : cases) {
    leave_pending(true, c.wrapped);
    // `wrapped` is empty in all the cases, so the second one is picked out by its address and its
    // key is cleared by hand.
    if (c.wrapped.empty() && &c == &cases[1]) state_.pending->vault->wrapped_vault_key.clear();
    if (!c.salt.empty()) state_.pending->vault->kdf.salt = c.salt;
    auto result = complete(c.password);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
    EXPECT_FALSE(state_.pending.has_value());
    // Even the right password fails now, as the first attempt took the record with it.
    EXPECT_EQ(complete(account_.password).error(), "no single sign-on session is in progress");
  }
  // Nothing is sent for a wrong password or a bad salt; the one server counts for all three cases.
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(state_.session.has_value());
}

TEST_F(SsoCompleteTest, SetupCountsThePolicyMinimumInCharacters) {
  server_.on("GET", "/me", 200, me_with_policy(Json{{"minMasterPasswordLength", 12}}).dump());
  leave_pending(false);
  // Eleven characters but 22 bytes in UTF-8, so a check that counted bytes would let it through.
  auto refused = complete("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
  EXPECT_EQ(refused.error(), "master password must be at least 12 characters");
  ASSERT_EQ(server_.request_count(), 1u);
  // A password that is too short also uses up the record.
  EXPECT_EQ(complete("x").error(), "no single sign-on session is in progress");

  server_.clear_requests();
  server_.on("POST", "/auth/sso/vault", 200, "{}");
  server_.on("POST", "/me/keys", 200, "{}");
  leave_pending(false);
  // Eleven two-byte characters and one of three bytes: 12 characters, 25 bytes, exactly at the
  // minimum.
  const std::string password =
      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u20ac";
  auto result = complete(password);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->json()["signedIn"], true);

  const auto requests = server_.requests();
  // The first GET reads the policy, the second belongs to the sign-in after the vault exists. That
  // answer carries no sharing key, so a new pair is made and posted.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /me");
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /auth/sso/vault");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer sso-access");
  EXPECT_EQ(requests[2].method + " " + requests[2].path, "GET /me");
  EXPECT_EQ(requests[3].method + " " + requests[3].path, "POST /me/keys");

  const Json body = body_of(requests[1]);
  ASSERT_EQ(body.size(), 3u);
  Json kdf = body["kdf"];
  const std::string salt = kdf["salt"];
  // The salt is taken out first so that the remaining settings can be compared as exact text.
  kdf.erase("salt");
  EXPECT_EQ(kdf.dump(),
            R"({"algorithm":"argon2id","memoryKiB":65536,"iterations":3,"parallelism":4})");
  // 16 bytes in base64 make six groups of four characters, padding included.
  EXPECT_EQ(salt.size(), 24u);
  // The sent key material is what the password and the sent parameters derive.
  auto master =
      core::derive_master_key({reinterpret_cast<const uint8_t*>(password.data()), password.size()},
                              unb64(salt), core::kDefaultKdfParams);
  ASSERT_TRUE(master.has_value());
  core::AccountKeys keys = core::split_master_key(*master);
  // Only the authentication half of the master key is sent; the encryption half stays here and
  // opens the wrapped vault key below.
  EXPECT_EQ(body["authKey"], b64(keys.authentication_key.span()));
  auto vault_key = core::unwrap_vault_key(keys.encryption_key, unb64(body["wrappedVaultKey"]));
  ASSERT_TRUE(vault_key.has_value());
  // The new sharing key is stored under that same vault key.
  auto private_key = core::decrypt_key(*vault_key, core::labels::kPrivateKey,
                                       unb64(body_of(requests[3])["encPrivateKey"]));
  ASSERT_TRUE(private_key.has_value());
  EXPECT_EQ(bytes_of(*private_key), bytes_of(state_.session->sharing_private_key));
}

TEST_F(SsoCompleteTest, SetupUsesTheDefaultMinimumWhenThePolicyCannotBeRead) {
  // One answer is an error, the other a readable account without policies; both must fall back to
  // the default of 10.
  for (int status : {500, 200}) {
    FakeVaultServer server;
    server.on("GET", "/me", status, status == 200 ? R"({"userId":"u"})" : "down");
    backend::SsoPending pending;
    pending.api = std::make_shared<core::ApiClient>(server.address());
    pending.access_token = "a";
    state_.pending = std::move(pending);
    // Nine characters, one short of the default minimum.
    auto result = complete("123456789");
    EXPECT_EQ(result.error(), "master password must be at least 10 characters");
    EXPECT_EQ(server.request_count(), 1u);
  }
}

TEST_F(SsoCompleteTest, SetupFailsWhenTheVaultCannotBeCreated) {
  // A null policy sets no minimum, and this password is long enough for the default, so the
  // failure has to come from the vault request.
  server_.on("GET", "/me", 200, me_with_policy(Json(nullptr)).dump());
  server_.on("POST", "/auth/sso/vault", 409, "");
  leave_pending(false);
  EXPECT_EQ(complete("long enough password").error(), "email already registered");
  // The policy read and the refused POST; no sign-in is tried without a vault.
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_FALSE(state_.pending.has_value());
  EXPECT_FALSE(state_.session.has_value());
}

TEST_F(SsoCompleteTest, ReplacesASignedInSessionAndReportsAccountErrors) {
  FakeVaultServer first_server;
  TestAccount first = TestAccount::make();
  first.user_id = "u-first";
  sign_in_or_fail(state_, first_server, first, [&] {
    Json me = first.me();
    me["userId"] = "u-first";
    return me;
  }());

  server_.on("GET", "/me", 200,
             [&] {
               Json me = account_.me();
               me["isAdmin"] = false;
               return me;
             }()
                 .dump());
  // The password is right and the vault opens, so it is the account's missing administrator flag
  // that stops the sign-in.
  leave_pending(true);
  EXPECT_EQ(complete(account_.password).error(), "this account is not a Quillet administrator");
  // The old session is replaced only once the new sign-in has fully succeeded.
  EXPECT_EQ(state_.session->user_id, "u-first");

  // `server_` would go on repeating its non-administrator answer, so the second try needs another
  // server.
  FakeVaultServer server;
  server.on("GET", "/me", 200, account_.me().dump());
  leave_pending(true);
  // `leave_pending` points the record at `server_`, so its client is swapped for one that talks to
  // the new server.
  state_.pending->api = std::make_shared<core::ApiClient>(server.address());
  auto result = complete(account_.password);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->json()["userId"], "u-admin");
  EXPECT_EQ(state_.session->user_id, "u-admin");
  state_.session.reset();  // closes its connection before `server` stops
}

}  // namespace
}  // namespace quillet::keys_test

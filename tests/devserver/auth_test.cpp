// Sign-in, tokens and the account record.
#include "harness.hpp"

namespace quillet::devserver::testing {
namespace {

// One server with the demo seed serves the whole suite, so whatever a test writes stays for the
// tests that run after it. The tests keep apart by account: key upload works on jonas.berg, token
// rotation on ben.carter. A new test that changes an account needs one whose state no other test
// checks.
class AuthTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite; the pointer is static because no fixture object
  // exists at that moment.
  static void SetUpTestSuite() { server_ = new RunningServer(options_with("demo")); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static RunningServer* server_;
};
RunningServer* AuthTest::server_ = nullptr;

TEST_F(AuthTest, PreloginForUnknownAddressesIsStableAndLooksReal) {
  Json first = server_->post("/auth/prelogin", Json{{"email", "ghost@nowhere.test"}}).json();
  Json again = server_->post("/auth/prelogin", Json{{"email", "ghost@nowhere.test"}}).json();
  Json other = server_->post("/auth/prelogin", Json{{"email", "other@nowhere.test"}}).json();
  Json real = server_->post("/auth/prelogin", Json{{"email", "admin@acme.test"}}).json();
  // Whole answers are compared, so a salt drawn afresh for each request would fail here, and would
  // also set unknown addresses apart from real ones.
  EXPECT_EQ(first, again);
  // Guards against one fixed salt for every unknown address, which would pass the check above.
  EXPECT_NE(first["kdf"]["salt"], other["kdf"]["salt"]);
  // Same shape and costs as the real administrator's record.
  EXPECT_EQ(first["kdf"]["algorithm"], real["kdf"]["algorithm"]);
  EXPECT_EQ(first["kdf"]["memoryKiB"], real["kdf"]["memoryKiB"]);
  // A 16-byte salt in padded base64 takes 24 characters: six groups of four.
  EXPECT_EQ(first["kdf"]["salt"].get<std::string>().size(), 24u);
}

TEST_F(AuthTest, OnlyRequestsNamingThisListenerAreServed) {
  // A page on another name that resolves to 127.0.0.1 (DNS rebinding) is turned away.
  const std::string port = std::to_string(server_->port());
  struct Case {
    std::string host;
    int status;
  };
  // The port is part of the match: the right address with port 1, or with no port, is refused just
  // like a foreign name.
  for (const Case& c : {Case{"127.0.0.1:" + port, 200}, Case{"localhost:" + port, 200},
                        Case{"evil.test:" + port, 403}, Case{"127.0.0.1:1", 403},
                        Case{"127.0.0.1", 403}, Case{"", 403}}) {
    SCOPED_TRACE(c.host);
    // Each case connects to the real listener and varies only the Host header, so a 403 comes from
    // the header and not from the route taken.
    httplib::Client client("127.0.0.1", server_->port());
    auto r = client.Post("/api/v1/auth/prelogin", httplib::Headers{{"Host", c.host}},
                         R"({"email":"admin@acme.test"})", "application/json");
    // A transport failure leaves the result empty, and r-> below needs a response to read.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(r->body, "forbidden");
    }
  }
}

TEST_F(AuthTest, LoginChecksTheAuthenticationKey) {
  auto ok = server_->sign_in("alice.nguyen@acme.test");
  ASSERT_TRUE(ok) << ok.error();
  // These come from the raw login answer, which sign_in hands back beside the tokens it extracted.
  for (const char* key : {"userId", "email", "accessToken", "refreshToken", "wrappedVaultKey"}) {
    EXPECT_TRUE(ok->login[key].is_string()) << key;
  }
  EXPECT_FALSE(server_->sign_in("alice.nguyen@acme.test", "wrong password"));
  EXPECT_FALSE(server_->sign_in("ghost@nowhere.test"));
  // An account without a vault cannot sign in with a password at all.
  EXPECT_FALSE(server_->sign_in("newadmin@acme.test"));
  // Suspended accounts are refused with a reason after the key checks out.
  auto suspended = server_->sign_in("henry.walsh@acme.test");
  ASSERT_FALSE(suspended);
  // The error text carries the HTTP status, which tells this refusal from a 401 for bad
  // credentials.
  EXPECT_EQ(suspended.error(), "login 403");
}

// The cases run from unparsable text through wrong shapes to a well-formed request with a wrong
// key. Only the last gets as far as a credential check and earns 401; the others are 400.
TEST_F(AuthTest, LoginRefusesMalformedRequests) {
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {"{not json", 400},
      {"[1,2]", 400},
      {R"({"email":"a@acme.test"})", 400},
      {R"({"email":"a@acme.test","authKey":42})", 400},
      {R"({"email":"a@acme.test","authKey":"c2hvcnQ="})", 400},
      {R"({"email":"a@acme.test","authKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})", 401},
  };
  for (const auto& c : cases) {
    Answer a = server_->send("POST", "/auth/login", c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_FALSE(a.body.empty()) << c.body;
    // A refusal has to say something yet stay short, whatever was sent.
    EXPECT_LT(a.body.size(), 200u);
  }
}

TEST_F(AuthTest, MissingUnknownOrGarbledTokensAre401) {
  EXPECT_EQ(server_->get("/me").status, 401);
  EXPECT_EQ(server_->get("/me", "qat_not-a-token").status, 401);
  auto tokens = server_->sign_in("chloe.dubois@acme.test");
  ASSERT_TRUE(tokens) << tokens.error();
  // A refresh token is not an access token.
  EXPECT_EQ(server_->get("/me", tokens->refresh).status, 401);
}

TEST_F(AuthTest, RefreshTokensRotateAndAUsedOneIsRefused) {
  auto tokens = server_->sign_in("ben.carter@acme.test");
  ASSERT_TRUE(tokens) << tokens.error();
  Answer first = server_->post("/auth/refresh", Json{{"refreshToken", tokens->refresh}});
  ASSERT_EQ(first.status, 200);
  Json pair = first.json();
  EXPECT_NE(pair["refreshToken"], tokens->refresh);
  EXPECT_EQ(server_->get("/me", pair["accessToken"]).status, 200);
  // The exchange above used up this token, so replaying it must fail although it worked a moment
  // ago.
  EXPECT_EQ(server_->post("/auth/refresh", Json{{"refreshToken", tokens->refresh}}).status, 401);
  // The replay must not take the successor down with it: the new refresh token still works after
  // the old one was refused. That is why the replay comes first.
  EXPECT_EQ(server_->post("/auth/refresh", Json{{"refreshToken", pair["refreshToken"]}}).status,
            200);
}

TEST_F(AuthTest, MeDescribesTheAccountAndItsSealedFolderKeys) {
  std::string token = server_->token_of("alice.nguyen@acme.test");
  Json me = server_->get("/me", token).json();
  EXPECT_EQ(me["email"], "alice.nguyen@acme.test");
  EXPECT_EQ(me["isAdmin"], false);
  EXPECT_EQ(me["role"], "user");
  EXPECT_EQ(me["tenantId"], server_->tenant_id("Acme"));
  EXPECT_TRUE(me["publicKey"].is_string());
  EXPECT_TRUE(me["encPrivateKey"].is_string());
  // Fatal, because the lines below index element 0.
  ASSERT_EQ(me["sharedFolders"].size(), 1u);
  EXPECT_EQ(me["sharedFolders"][0]["name"], "Engineering");
  // 108 characters of padded base64 are 27 groups of four, so the sealed key is between 79 and 81
  // bytes long.
  EXPECT_EQ(me["sharedFolders"][0]["wrappedFolderKey"].get<std::string>().size(), 108u);
  EXPECT_EQ(me["policies"]["minMasterPasswordLength"], 12);
  EXPECT_EQ(me["recovery"]["enabled"], true);
  // The escrow holder is given by user id, not by email address.
  EXPECT_EQ(me["recovery"]["escrowedTo"], server_->user_id("admin@acme.test"));
}

TEST_F(AuthTest, KeysPostedToMeAreStored) {
  std::string token = server_->token_of("jonas.berg@acme.test");
  Json before = server_->get("/me", token).json();
  // The account has to start without a key pair, or the first valid upload below would get 409
  // instead of 204. The field is absent, not null.
  EXPECT_FALSE(before.contains("encPrivateKey"));
  auto pair = core::generate_sharing_key_pair();
  std::string pub = core::base64_encode(pair.public_key);
  // Filler rather than a real encrypted key: the 204 below shows that the server stores the
  // envelope without being able to open it.
  std::string envelope(96, 'A');
  // The refused upload comes first on purpose. Had it stored the public key in spite of the 400,
  // the valid upload after it would meet the 409 for an existing key.
  EXPECT_EQ(
      server_->post("/me/keys", Json{{"publicKey", pub}, {"encPrivateKey", "short"}}, token).status,
      400);
  EXPECT_EQ(server_->post("/me/keys", Json{{"publicKey", pub}, {"encPrivateKey", envelope}}, token)
                .status,
            204);
  Json after = server_->get("/me", token).json();
  EXPECT_EQ(after["publicKey"], pub);
  EXPECT_EQ(after["encPrivateKey"], envelope);
  // A second pair would orphan every key sealed to the first.
  auto other = core::generate_sharing_key_pair();
  const Answer again = server_->post(
      "/me/keys",
      Json{{"publicKey", core::base64_encode(other.public_key)}, {"encPrivateKey", envelope}},
      token);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body, "this account already has a sharing key");
  // Reads the account once more to show that the refused pair did not replace the first key.
  EXPECT_EQ(server_->get("/me", token).json()["publicKey"], pub);
}

TEST(AccessTokenTest, ExpiresAfterTheConfiguredLifetime) {
  // Needs its own server, since the lifetime is an option set before start; the "empty" seed still
  // contains the administrator used here.
  Options options = options_with("empty");
  options.access_ttl_seconds = 1;
  RunningServer server(options);
  auto tokens = server.sign_in("admin@acme.test");
  ASSERT_TRUE(tokens) << tokens.error();
  // Has to run within a second of the sign-in, or the token is already past its lifetime.
  EXPECT_EQ(server.get("/me", tokens->access).status, 200);
  // 1100 ms is the one-second lifetime plus a margin of 100 ms. Raising access_ttl_seconds means
  // raising this too.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(server.get("/me", tokens->access).status, 401);
  // The refresh token still works and gives a fresh access token.
  Answer refreshed = server.post("/auth/refresh", Json{{"refreshToken", tokens->refresh}});
  ASSERT_EQ(refreshed.status, 200);
  EXPECT_EQ(server.get("/me", refreshed.json()["accessToken"]).status, 200);
}

}  // namespace
}  // namespace quillet::devserver::testing

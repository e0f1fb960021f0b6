// Single sign-on: discovery, the stand-in provider page, exchange and first vault.
#include "harness.hpp"
#include "quillet/core/percent_encoding.hpp"

namespace quillet::devserver::testing {
namespace {

// Each test gets its own server with a fresh demo seed, so a vault created in one test is not seen
// by another.
class SsoTest : public ::testing::Test {
 protected:
  SsoTest() : server_(options_with("demo")) {}

  // GET /auth/sso/start without following the redirect.
  httplib::Result start(const std::string& redirect, const std::string& email,
                        const std::string& automatic) {
    httplib::Client client("127.0.0.1", server_.port());
    std::string url = "/api/v1/auth/sso/start?redirect=" + core::percent_encode(redirect) +
                      "&email=" + core::percent_encode(email);
    // Without auto the server answers with the provider page; with approve or deny it decides at
    // once and redirects.
    if (!automatic.empty()) url += "&auto=" + automatic;
    return client.Get(url);
  }
  // The client library hands the Location value over decoded; accept either spelling.
  static bool is_denial(const std::string& location) {
    // Fits only the callback on port 5000, so a test that expects a denial must start with that
    // address.
    return location == "http://127.0.0.1:5000/cb?error=access%20denied" ||
           location == "http://127.0.0.1:5000/cb?error=access denied";
  }
  // The exchange code from a callback address, or empty.
  static std::string code_of(const std::string& location) {
    auto at = location.find("?exchange=");
    // The marker is ten characters long, so "/cb?exchange=abc" gives "abc". Everything after it is
    // taken, which needs the code to be the last parameter.
    return at == std::string::npos ? std::string() : location.substr(at + 10);
  }
  RunningServer server_;
};

TEST_F(SsoTest, DiscoveryFollowsTheDomainsSettings) {
  Json acme = server_.get("/auth/sso/config?email=anyone%40acme.test").json();
  EXPECT_EQ(acme, (Json{{"enabled", true}, {"required", false}, {"provider", "okta"}}));
  // A domain without single sign-on still gets all three fields, not an error.
  Json other = server_.get("/auth/sso/config?email=someone%40elsewhere.test").json();
  EXPECT_EQ(other, (Json{{"enabled", false}, {"required", false}, {"provider", ""}}));
}

// The addresses differ from an accepted one in host name, path, scheme, missing port, port above
// 65535, foreign host and added query, in that order.
TEST_F(SsoTest, OnlyTheLoopbackCallbackIsAccepted) {
  for (const char* redirect :
       {"http://localhost:5000/cb", "http://127.0.0.1:5000/cb/x", "https://127.0.0.1:5000/cb",
        "http://127.0.0.1/cb", "http://127.0.0.1:99999/cb", "http://evil.test/cb",
        "http://127.0.0.1:5000/cb?x=1"}) {
    // The account and the approval are ones that work elsewhere, which leaves the redirect as the
    // reason for the 400.
    auto r = start(redirect, "admin@acme.test", "approve");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << redirect;
    EXPECT_FALSE(r->has_header("Location"));
  }
}

TEST_F(SsoTest, TheProviderPageOffersApproveAndDeny) {
  // The address carries markup to show that the page does not echo it raw.
  auto page = start("http://127.0.0.1:5000/cb", "a<b>@acme.test", "");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("value=\"approve\""), std::string::npos);
  EXPECT_NE(page->body.find("value=\"deny\""), std::string::npos);
  EXPECT_EQ(page->body.find("a<b>"), std::string::npos);  // escaped

  httplib::Client client("127.0.0.1", server_.port());
  // Sends the choice as a form post, the other way to a decision besides the auto parameter of
  // start.
  auto denied = client.Post("/api/v1/auth/sso/decide",
                            "redirect=http%3A%2F%2F127.0.0.1%3A5000%2Fcb&email=admin%40acme.test"
                            "&decision=deny",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 302);
  EXPECT_TRUE(is_denial(denied->get_header_value("Location")));
  auto approved = client.Post("/api/v1/auth/sso/decide",
                              "redirect=http%3A%2F%2F127.0.0.1%3A5000%2Fcb&email=admin%40acme.test"
                              "&decision=approve",
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(approved);
  EXPECT_FALSE(code_of(approved->get_header_value("Location")).empty());
}

TEST_F(SsoTest, ExchangeThenFirstVaultThenPasswordSignIn) {
  auto r = start("http://127.0.0.1:41234/cb", "newadmin@acme.test", "approve");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  std::string location = r->get_header_value("Location");
  // A search from the end limited to position 0 matches only at the start, so this is a prefix
  // check.
  ASSERT_EQ(location.rfind("http://127.0.0.1:41234/cb?exchange=", 0), 0u) << location;
  std::string code = code_of(location);

  Answer exchanged = server_.post("/auth/sso/exchange", Json{{"code", code}});
  ASSERT_EQ(exchanged.status, 200);
  Json session = exchanged.json();
  EXPECT_EQ(session["email"], "newadmin@acme.test");
  EXPECT_EQ(session["hasVault"], false);
  // With no vault there are no key derivation costs to report yet.
  EXPECT_TRUE(session["kdf"].is_null());
  // A code works once.
  EXPECT_EQ(server_.post("/auth/sso/exchange", Json{{"code", code}}).status, 401);

  // The console creates the vault with the master password.
  core::WireKdf kdf;
  // The client picks the costs here. The same figures go into the body below, because a later
  // sign-in derives its keys from what the server stored; if the two differed, the password would
  // no longer match.
  kdf.memory_kib = 19456;
  kdf.iterations = 2;
  kdf.parallelism = 1;
  kdf.salt = core::base64_encode(core::random_bytes(16));
  auto keys = core::derive_account_keys("a brand new password", kdf);
  ASSERT_TRUE(keys);
  // The vault key is made on the client and leaves it only wrapped with the encryption key.
  core::SecretBytes vault = core::random_secret(32);
  Json body = {
      {"authKey", core::base64_encode(keys->authentication_key.span())},
      {"kdf",
       {{"algorithm", "argon2id"},
        {"memoryKiB", 19456},
        {"iterations", 2},
        {"parallelism", 1},
        {"salt", kdf.salt}}},
      {"wrappedVaultKey", core::base64_encode(*core::wrap_vault_key(keys->encryption_key, vault))}};
  std::string token = session["accessToken"];
  // The invalid copy is posted first: the 204 that follows shows that the refused call did not
  // create a vault.
  Json bad = body;
  bad["kdf"]["parallelism"] = 0;
  EXPECT_EQ(server_.post("/auth/sso/vault", bad, token).status, 400);
  EXPECT_EQ(server_.post("/auth/sso/vault", body, token).status, 204);
  // A second creation is a conflict, so an existing vault key is not replaced.
  EXPECT_EQ(server_.post("/auth/sso/vault", body, token).status, 409);
  // Closes the loop: the password alone now signs in and opens the stored vault key.
  EXPECT_TRUE(server_.sign_in("newadmin@acme.test", "a brand new password"));

  // The next single sign-on finds the vault.
  auto again = start("http://127.0.0.1:41234/cb", "newadmin@acme.test", "approve");
  Json second =
      server_
          .post("/auth/sso/exchange", Json{{"code", code_of(again->get_header_value("Location"))}})
          .json();
  // This time the answer carries the salt and the wrapped key, which is what the console needs to
  // open the vault with the master password.
  EXPECT_EQ(second["hasVault"], true);
  EXPECT_EQ(second["kdf"]["salt"], kdf.salt);
  EXPECT_EQ(second["wrappedVaultKey"], body["wrappedVaultKey"]);
}

// With a valid callback the failure travels back to it as a 302 with an error parameter, unlike a
// refused callback, which gets a 400 and no redirect. Only the prefix is compared, so the error
// text may change.
TEST_F(SsoTest, UnknownOrUnconfiguredAddressesComeBackWithAnError) {
  for (const char* email : {"nobody@acme.test", "sofia.rossi@eu.acme.test"}) {
    auto r = start("http://127.0.0.1:5000/cb", email, "approve");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location").rfind("http://127.0.0.1:5000/cb?error=", 0), 0u);
  }
  auto denied = start("http://127.0.0.1:5000/cb", "admin@acme.test", "deny");
  EXPECT_TRUE(is_denial(denied->get_header_value("Location")));
}

}  // namespace
}  // namespace quillet::devserver::testing

// Master-password sign-in and the account unlock behind it.
#include <gtest/gtest.h>

#include "account_unlock.hpp"
#include "key_test_support.hpp"

namespace quillet::keys_test {
namespace {

// data_ comes first so that the environment already points to the private folder when the other
// members are built, and is restored only after they are gone. Each test derives a fresh account.
class LoginTest : public ::testing::Test {
 protected:
  PrivateDataFolder data_;
  FakeVaultServer server_;
  AdminState state_;
  TestAccount account_ = TestAccount::make();
};

TEST_F(LoginTest, SignsInWithTheExpectedRequestsAndStoresTheSession) {
  account_.script_sign_in(server_);
  std::string password = account_.password;
  // Surrounding blanks, the scheme and the trailing slash must all be dropped: the status, and the
  // remembered server further down, are compared with the bare server_.address().
  auto result = backend::admin_login(state_, "  http://" + server_.address() + "/  ",
                                     account_.email, password);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->json(),
            status(true, "u-admin", "admin@acme.test", server_.address(), "t-root", "root_admin"));
  // The command wipes the caller's own string, not just a copy of it.
  EXPECT_TRUE(password.empty());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/auth/prelogin");
  EXPECT_EQ(body_of(requests[0]), (Json{{"email", "admin@acme.test"}}));
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/auth/login");
  // Comparing the whole body also shows that the password itself is not sent, only the key derived
  // from it.
  EXPECT_EQ(body_of(requests[1]),
            (Json{{"email", "admin@acme.test"}, {"authKey", account_.auth_key}}));
  // 32 bytes in Base64 take 11 groups of 4 characters, the last one padded: 44.
  EXPECT_EQ(account_.auth_key.size(), 44u);
  EXPECT_FALSE(requests[1].has_header("authorization"));
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].path, "/me");
  // The token is the one login_answer() handed out, so this request can only follow the login.
  EXPECT_EQ(requests[2].header("authorization"), "Bearer access-1");
  EXPECT_FALSE(requests[2].has_header("x-quillet-tenant"));

  ASSERT_TRUE(state_.session.has_value());
  EXPECT_EQ(bytes_of(state_.session->sharing_private_key), bytes_of(account_.sharing.private_key));
  EXPECT_EQ(state_.session->refresh_token, "refresh-1");
  EXPECT_EQ(data_.remembered(), server_.address());
}

// A missing encPrivateKey and an empty one both count as no stored key. publicKey is removed in
// both rounds, because a public key without its private half makes the sign-in fail instead.
TEST_F(LoginTest, AccountWithoutStoredKeyGetsANewPairUploaded) {
  // The null value only selects the round in which the field is erased; no JSON null is sent.
  for (const Json& stored : {Json(nullptr), Json("")}) {
    FakeVaultServer server;
    AdminState state;
    Json me = account_.me();
    me.erase("publicKey");
    if (stored.is_null()) {
      me.erase("encPrivateKey");
    } else {
      me["encPrivateKey"] = stored;
    }
    account_.script_sign_in(server, me);
    server.on("POST", "/me/keys", 200, "{}");
    auto result = sign_in(state, server, account_);
    ASSERT_TRUE(result.has_value()) << result.error();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].method, "POST");
    EXPECT_EQ(requests[3].path, "/me/keys");
    EXPECT_EQ(requests[3].header("authorization"), "Bearer access-1");
    const Json body = body_of(requests[3]);
    ASSERT_EQ(body.size(), 2u);
    const Bytes public_key = unb64(body["publicKey"]);
    // Opening the upload with the account's vault key and the private-key label shows that a later
    // sign-in could read it back.
    auto opened = core::decrypt_key(account_.vault_key, core::labels::kPrivateKey,
                                    unb64(body["encPrivateKey"]));
    ASSERT_TRUE(opened.has_value());
    // 24 bytes of nonce, 32 of key and 16 of authentication tag make 72.
    EXPECT_EQ(unb64(body["encPrivateKey"]).size(), 72u);
    EXPECT_EQ(core::public_key_of(*opened), public_key);
    // The session must hold the very key that was uploaded, not one from a second generated pair.
    EXPECT_EQ(bytes_of(state.session->sharing_private_key), bytes_of(*opened));
  }
}

// Three entries leave one key: f2 is dropped because its text is not Base64, without failing the
// sign-in, and the second f1 replaces the first. Missing tenantId and role fields are reported as
// empty strings.
TEST_F(LoginTest, FolderKeyMapHoldsTheDecodableEntriesLastOneWinning) {
  Json me = account_.me();
  // The fill bytes 1 and 2 tell which f1 entry was kept. They are not real sealed keys, so the
  // test also relies on sign-in storing them without opening them.
  const Bytes first(80, 1);
  const Bytes second(80, 2);
  me["sharedFolders"] = Json::array(
      {Json{{"id", "f1"}, {"name", "A"}, {"role", "manager"}, {"wrappedFolderKey", b64(first)}},
       Json{{"id", "f2"}, {"name", "B"}, {"role", "read"}, {"wrappedFolderKey", "not base64!"}},
       Json{{"id", "f1"}, {"name", "A"}, {"role", "manager"}, {"wrappedFolderKey", b64(second)}}});
  me.erase("tenantId");
  me.erase("role");
  account_.script_sign_in(server_, me);
  auto result = sign_in(state_, server_, account_);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->json()["tenantId"], "");
  EXPECT_EQ(result->json()["role"], "");
  ASSERT_EQ(state_.session->folder_keys.size(), 1u);
  EXPECT_EQ(state_.session->folder_keys.at("f1"), second);
  auto keyed = backend::keyed_folders(state_);
  EXPECT_EQ(keyed->json(), Json::array({"f1"}));
}

// One failing sign-in. requests is how many calls reached the fake server and so shows where the
// sign-in stopped: 1 is prelogin, 2 login, 3 the account record, 4 the key upload, and 0 means the
// address was refused first.
struct FailureCase {
  const char* name;
  std::function<void(FakeVaultServer&, const TestAccount&)> script;
  std::string message;
  size_t requests;
  // Empty means no override, which is why the case for an empty address uses blanks.
  std::string server_override = {};  // replaces the fake server's address
};

// Takes its value by copy, so an answer can be altered for one case without touching the account.
Json with(Json value, const std::string& key, Json member) {
  value[key] = std::move(member);
  return value;
}
Json without(Json value, const std::string& key) {
  value.erase(key);
  return value;
}

// The rows follow the order of the sign-in steps. Each script answers the steps before the failure
// properly, so that the expected text can only come from the step under test.
std::vector<FailureCase> failure_cases() {
  return {
      {"empty address", [](auto&, auto&) {},
       "enter your server address, for example vault.example.com", 0, "   "},
      {"ftp address", [](auto&, auto&) {}, "only http and https addresses are supported", 0,
       "ftp://x"},
      {"prelogin rate limited",
       [](FakeVaultServer& s, const TestAccount&) { s.on("POST", "/auth/prelogin", 429, ""); },
       "rate limited, try again shortly", 1},
      {"prelogin unauthorized",
       [](FakeVaultServer& s, const TestAccount&) { s.on("POST", "/auth/prelogin", 401, ""); },
       "unauthorized", 1},
      {"prelogin server error",
       [](FakeVaultServer& s, const TestAccount&) { s.on("POST", "/auth/prelogin", 500, "boom"); },
       "server error: HTTP 500: boom", 1},
      {"prelogin without kdf",
       [](FakeVaultServer& s, const TestAccount&) {
         s.on("POST", "/auth/prelogin", 200, R"({"policies":{}})");
       },
       "server error: missing field `kdf`", 1},
      {"kdf without salt",
       [](FakeVaultServer& s, const TestAccount& a) {
         s.on("POST", "/auth/prelogin", 200, Json{{"kdf", without(a.wire_kdf(), "salt")}}.dump());
       },
       "server error: missing field `salt`", 1},
      {"salt not base64",
       [](FakeVaultServer& s, const TestAccount& a) {
         // 22 characters without padding; 16 bytes of salt would need 24 with the two closing
         // equals signs. The decoder must insist on them.
         s.on("POST", "/auth/prelogin", 200,
              Json{{"kdf", with(a.wire_kdf(), "salt", "c2FsdHNhbHRzYWx0c2FsdA")}}.dump());
       },
       "server error: bad salt encoding", 1},
      {"unusable costs",
       [](FakeVaultServer& s, const TestAccount& a) {
         s.on("POST", "/auth/prelogin", 200,
              Json{{"kdf", with(a.wire_kdf(), "memoryKiB", 7)}}.dump());
       },
       "the server asked for key-derivation settings this console does not accept", 1},
      {"wrong password",
       [](FakeVaultServer& s, const TestAccount& a) {
         s.on("POST", "/auth/prelogin", 200, a.prelogin_answer().dump());
         // A 401 here gets its own text about the email or password, while the same status from
         // prelogin is reported as plain unauthorized.
         s.on("POST", "/auth/login", 401, "");
       },
       "invalid email or master password", 2},
      {"login rate limited",
       [](FakeVaultServer& s, const TestAccount& a) {
         s.on("POST", "/auth/prelogin", 200, a.prelogin_answer().dump());
         s.on("POST", "/auth/login", 429, "");
       },
       "rate limited, try again shortly", 2},
      {"login answer incomplete",
       [](FakeVaultServer& s, const TestAccount& a) {
         s.on("POST", "/auth/prelogin", 200, a.prelogin_answer().dump());
         s.on("POST", "/auth/login", 200, without(a.login_answer(), "refreshToken").dump());
       },
       "server error: missing field `refreshToken`", 2},
      {"vault key not base64",
       [](FakeVaultServer& s, const TestAccount& a) {
         s.on("POST", "/auth/prelogin", 200, a.prelogin_answer().dump());
         // The exclamation mark is character 33 and stands at offset 0, which is what the
         // decoder's message reports.
         s.on("POST", "/auth/login", 200, with(a.login_answer(), "wrappedVaultKey", "!AAA").dump());
       },
       "Invalid symbol 33, offset 0.", 2},
      {"vault key not an envelope",
       [](FakeVaultServer& s, const TestAccount& a) {
         s.on("POST", "/auth/prelogin", 200, a.prelogin_answer().dump());
         // 72 bytes is the length of a real wrapped key (24 + 32 + 16), so the content makes this
         // fail and not the size.
         s.on("POST", "/auth/login", 200,
              with(a.login_answer(), "wrappedVaultKey", b64(Bytes(72, 7))).dump());
       },
       "could not decrypt vault key (wrong password?)", 2},
      {"account record unavailable",
       [](FakeVaultServer& s, const TestAccount& a) {
         s.on("POST", "/auth/prelogin", 200, a.prelogin_answer().dump());
         s.on("POST", "/auth/login", 200, a.login_answer().dump());
         s.on("GET", "/me", 500, "down");
       },
       "server error: HTTP 500: down", 3},
      {"not an administrator",
       [](FakeVaultServer& s, const TestAccount& a) {
         a.script_sign_in(s, with(a.me(), "isAdmin", false));
       },
       "this account is not a Quillet administrator", 3},
      {"no admin flag",
       [](FakeVaultServer& s, const TestAccount& a) {
         // A missing flag must count as false, so that an answer without it does not grant access.
         a.script_sign_in(s, without(a.me(), "isAdmin"));
       },
       "this account is not a Quillet administrator", 3},
      {"stored key under another vault key",
       [](FakeVaultServer& s, const TestAccount& a) {
         // The envelope is well formed and only its key is wrong, so the failure comes from
         // authentication during decryption.
         SecretBytes other = core::random_secret(32);
         auto envelope =
             core::encrypt_key(other, core::labels::kPrivateKey, a.sharing.private_key.span());
         a.script_sign_in(s, with(a.me(), "encPrivateKey", b64(*envelope)));
       },
       "stored sharing key could not be decrypted", 3},
      {"stored key of 31 bytes",
       [](FakeVaultServer& s, const TestAccount& a) {
         // This one decrypts correctly, but 31 bytes cannot be a 32-byte private key. The length
         // has to be checked after opening, and the text is the same as for a failed decryption.
         auto envelope = core::encrypt_key(a.vault_key, core::labels::kPrivateKey, Bytes(31, 9));
         a.script_sign_in(s, with(a.me(), "encPrivateKey", b64(*envelope)));
       },
       "stored sharing key could not be decrypted", 3},
      {"stored key not base64",
       [](FakeVaultServer& s, const TestAccount& a) {
         // The blank is character 32 at offset 4: whitespace inside the text is not skipped.
         a.script_sign_in(s, with(a.me(), "encPrivateKey", "AAAA AAA="));
       },
       "Invalid symbol 32, offset 4.", 3},
      // Replacing the pair would orphan every key sealed to it: nothing is uploaded.
      {"public key without its sealed private key",
       [](FakeVaultServer& s, const TestAccount& a) {
         a.script_sign_in(s, without(a.me(), "encPrivateKey"));
         // The upload is scripted to succeed, so an unwanted one would show up as a fourth request
         // instead of passing as some other error.
         s.on("POST", "/me/keys", 200, "{}");
       },
       "the server holds a sharing key for this account without its sealed private key; refusing "
       "to replace it",
       3},
      {"new key pair refused",
       [](FakeVaultServer& s, const TestAccount& a) {
         // Both halves must be gone to reach the upload of a new pair. When that upload fails the
         // whole sign-in fails, so no session is left with a key the server does not have.
         a.script_sign_in(s, without(without(a.me(), "encPrivateKey"), "publicKey"));
         s.on("POST", "/me/keys", 500, "no");
       },
       "server error: HTTP 500: no", 4},
  };
}

class LoginFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Signs in to one server first, then makes the failing attempt against another. A failure at any
// step must leave the earlier session and the remembered address untouched, so state may be
// replaced only once everything has succeeded.
TEST_P(LoginFailureTest, FailsWithItsTextAndKeepsThePreviousState) {
  PrivateDataFolder data;
  const TestAccount account = TestAccount::make();
  // A previous session, signed in to another server.
  FakeVaultServer previous_server;
  AdminState state;
  sign_in_or_fail(state, previous_server, account, account.me());
  // Copies, not references, since a faulty attempt could overwrite the session they are compared
  // with.
  const std::string previous_user = state.session->user_id;
  const Bytes previous_key = bytes_of(state.session->sharing_private_key);

  FakeVaultServer server;
  GetParam().script(server, account);
  std::string password = account.password;
  const std::string address =
      GetParam().server_override.empty() ? server.address() : GetParam().server_override;
  auto result = backend::admin_login(state, address, account.email, password);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), GetParam().message);
  EXPECT_EQ(server.request_count(), GetParam().requests);
  // The password is wiped on every failing path too, even when the address is refused before any
  // request.
  EXPECT_TRUE(password.empty());

  ASSERT_TRUE(state.session.has_value());
  EXPECT_EQ(state.session->server_address, previous_server.address());
  EXPECT_EQ(state.session->user_id, previous_user);
  EXPECT_EQ(bytes_of(state.session->sharing_private_key), previous_key);
  EXPECT_EQ(data.remembered(), previous_server.address());
}

INSTANTIATE_TEST_SUITE_P(Table, LoginFailureTest, ::testing::ValuesIn(failure_cases()),
                         [](const auto& test_info) {
                           // Test names may hold only letters, digits and underscores, so "kdf
                           // without salt" becomes kdf_without_salt. Case names must still differ
                           // after this replacement.
                           std::string name = test_info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A hostile server picks the costs: too weak ones would let it guess the password offline from
// the authentication key, huge ones would wedge the workers. Refused before deriving and before
// the authentication key is sent. Accepted edges whose derivation would take a gigabyte are
// covered by the core's own table.
TEST_F(LoginTest, HostileKeyDerivationCostsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    uint64_t memory_kib, iterations, parallelism;
    bool accepted;
  };
  // The rows sit on both sides of the limits: memory 19455 is refused and 19456 accepted,
  // iterations 1 and 17 are refused and 2 and 16 accepted, parallelism 0 and 17 are refused and 1
  // and 16 accepted. Each refused row near a limit breaks just that one.
  for (const Case& c : {
           Case{8, 1, 1, false},  // the downgrade: 8 KiB, one pass
           Case{64, 1, 1, false},
           Case{19455, 2, 1, false},
           Case{19456, 2, 1, true},
           Case{1048577, 2, 1, false},
           Case{4294967295, 4294967295, 1, false},
           Case{19456, 1, 1, false},
           Case{19456, 16, 1, true},
           Case{19456, 17, 1, false},
           Case{19456, 2, 0, false},
           Case{19456, 2, 16, true},
           Case{19456, 2, 17, false},
       }) {
    SCOPED_TRACE(::testing::Message()
                 << c.memory_kib << "/" << c.iterations << "/" << c.parallelism);
    // A new server and state for each row, so that request counts start at zero and no session
    // carries over.
    FakeVaultServer server;
    AdminState state;
    Json kdf = account_.wire_kdf();
    kdf["memoryKiB"] = c.memory_kib;
    kdf["iterations"] = c.iterations;
    kdf["parallelism"] = c.parallelism;
    server.on("POST", "/auth/prelogin", 200, Json{{"kdf", kdf}}.dump());
    // Login is refused as well, so every row ends in an error. Accepted costs are told apart by
    // the error text and by the second request.
    server.on("POST", "/auth/login", 401, "");
    auto result = sign_in(state, server, account_);
    ASSERT_FALSE(result.has_value());
    const auto requests = server.requests();
    if (c.accepted) {
      // Derived with the server's costs, so the key does not match and the server says so.
      EXPECT_EQ(result.error(), "invalid email or master password");
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].path, "/auth/login");
    } else {
      EXPECT_EQ(result.error(),
                "the server asked for key-derivation settings this console does not accept");
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].path, "/auth/prelogin");
    }
    EXPECT_FALSE(state.session.has_value());
  }
  // No row signed in, so nothing may have been remembered after the whole loop.
  EXPECT_FALSE(data_.remembered().has_value());
}

// The failure table starts from an existing session; here there is none, so a stray write would
// show as a new session or a newly created file.
TEST_F(LoginTest, FailedSignInWhileSignedOutWritesNothing) {
  server_.on("POST", "/auth/prelogin", 200, account_.prelogin_answer().dump());
  server_.on("POST", "/auth/login", 401, "");
  auto result = sign_in(state_, server_, account_);
  EXPECT_EQ(result.error(), "invalid email or master password");
  EXPECT_FALSE(state_.session.has_value());
  EXPECT_FALSE(data_.remembered().has_value());
}

TEST_F(LoginTest, UnlockWipesTheVaultKeyItWasGiven) {
  // The account record contains a stored key, so the unlock needs no upload and this one answer is
  // enough.
  server_.on("GET", "/me", 200, account_.me().dump());
  auto api = std::make_shared<core::ApiClient>(server_.address());
  // No login runs here, so the token is set by hand.
  api->set_access_token("access-1");
  // The call empties its argument, so it gets a clone and account_ keeps its own key.
  SecretBytes vault_key = account_.vault_key.clone();
  auto session = backend::keys::unlock_account_keys(api, account_.email, server_.address(),
                                                    "refresh-1", vault_key);
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_TRUE(vault_key.empty());
  EXPECT_EQ(session->email, account_.email);
  EXPECT_EQ(session->user_id, account_.user_id);
}

}  // namespace
}  // namespace quillet::keys_test

// Shared folders: creating them, handing their keys to members, and the refresh rule.
#include <gtest/gtest.h>

#include "key_test_support.hpp"

namespace quillet::keys_test {
namespace {

using backend::MemberGrant;

// Drives the shared-folder commands against a scripted in-process server and checks three things:
// the result, the exact requests sent, and the sealed keys kept in the session's `folder_keys`.
// Before each fixture test, `SetUp` signs in through `login_server_` as a manager of folder f1,
// then moves the session to `server_`, so request counts there leave out the sign-in. A test
// scripts its answers before it runs a command, because an unscripted request gets a 404. The last
// test uses no fixture and runs the commands without a session.
class SharedFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before `me` is built, since `sealed_to_admin()` seals whatever this holds at
    // that moment.
    folder_key_ = core::random_secret(32);
    Json me = account_.me();
    me["sharedFolders"] = Json::array({Json{{"id", "f1"},
                                            {"name", "Finance"},
                                            {"role", "manager"},
                                            {"wrappedFolderKey", b64(sealed_to_admin())}}});
    sign_in_or_fail(state_, login_server_, account_, me);
    use_server(server_);
  }

  // Points the session at a server with a fresh script.
  void use_server(const FakeVaultServer& server) {
    // The new client needs the access token set again, but the refresh token lives in the session
    // and survives the swap, so refresh tests still send "refresh-1".
    auto api = std::make_shared<core::ApiClient>(server.address());
    api->set_access_token("access-1");
    state_.session->api = std::move(api);
  }

  Bytes sealed_to_admin() { return *core::seal_key(account_.sharing.public_key, folder_key_); }
  // Changes only the public key in the answer; the account keeps its own key pair, so the two can
  // be made to disagree.
  Json with_public_key(const std::string& key) const {
    Json me = account_.me();
    me["publicKey"] = key;
    return me;
  }

  PrivateDataFolder data_;
  FakeVaultServer login_server_;
  FakeVaultServer server_;
  // Declared after both servers, so it is destroyed first and the session's client is gone before
  // they stop.
  AdminState state_;
  TestAccount account_ = TestAccount::make();
  SecretBytes folder_key_;
};

TEST_F(SharedFoldersTest, CreateSealsANewKeyToTheAdministratorAndHoldsIt) {
  server_.on("GET", "/me", 200, account_.me().dump());
  server_.on("POST", "/admin/shared-folders", 200, R"({"id":"f-new","name":"Ops"})");
  // The no-break space is there to show that trimming covers more than ASCII blanks; the space
  // inside "Ops team" must stay.
  auto result = backend::create_shared_folder(state_, " \u00a0 Ops team \t");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->json(), "f-new");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /me");
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /admin/shared-folders");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer access-1");
  const Json body = body_of(requests[1]);
  // Exactly two fields, so the unsealed folder key cannot be travelling beside the sealed one.
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body["name"], "Ops team");
  const Bytes sealed = unb64(body["wrappedFolderKey"]);
  // The 32-byte folder key plus 48 bytes added by sealing.
  EXPECT_EQ(sealed.size(), 80u);
  auto opened = core::open_sealed_key(account_.sharing.private_key, sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->size(), 32u);

  // The session keeps the sealed bytes, not the opened key, under the id the server chose.
  EXPECT_EQ(state_.session->folder_keys.at("f-new"), sealed);
  auto keyed = backend::keyed_folders(state_);
  ASSERT_TRUE(keyed.has_value());
  // f1 from `SetUp` and the new f-new.
  EXPECT_EQ(keyed->json().size(), 2u);
}

TEST_F(SharedFoldersTest, CreateRefusesASharingKeyThatIsNotOurs) {
  // A well-formed key from another pair passes the decoding and length checks, so only the
  // comparison with our own key can refuse it.
  const core::SharingKeyPair stranger = core::generate_sharing_key_pair();
  server_.on("GET", "/me", 200, with_public_key(b64(stranger.public_key)).dump());
  auto result = backend::create_shared_folder(state_, "Ops");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the server returned a sharing key that does not match yours");
  // The single request is the GET of /me; no folder was posted.
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(state_.session->folder_keys.size(), 1u);
}

TEST_F(SharedFoldersTest, CreateChecksTheOwnPublicKeyBeforeAnyWrite) {
  struct Case {
    std::optional<std::string> public_key;
    std::string message;
  };
  // A missing field and an empty one give the same message. In "AB$D" the "$" is character code 36
  // at index 2, hence the symbol and offset reported. 31 and 33 bytes sit on either side of the
  // required 32.
  const std::vector<Case> cases = {
      {std::nullopt, "your account has no sharing key yet"},
      {"", "your account has no sharing key yet"},
      {"AB$D", "Invalid symbol 36, offset 2."},
      {b64(Bytes(31, 1)), "invalid input: public key must be 32 bytes"},
      {b64(Bytes(33, 1)), "invalid input: public key must be 32 bytes"},
  };
  for (const Case& c : cases) {
    // Each case needs its own server: the last scripted answer repeats, so on a shared one the
    // first case's /me would be served again.
    FakeVaultServer server;
    use_server(server);
    Json me = account_.me();
    if (c.public_key) {
      me["publicKey"] = *c.public_key;
    } else {
      me.erase("publicKey");
    }
    server.on("GET", "/me", 200, me.dump());
    auto result = backend::create_shared_folder(state_, "Ops");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(server.request_count(), 1u) << c.message;
    state_.session->api.reset();  // closes its connection before the server stops
  }
  EXPECT_EQ(state_.session->folder_keys.size(), 1u);
}

TEST_F(SharedFoldersTest, NewMemberReceivesTheSameFolderKeySealedToThem) {
  const core::SharingKeyPair member = core::generate_sharing_key_pair();
  // The slash in the id "u/2" must be sent as %2F, or it would split the member id into two path
  // segments.
  server_.on("PUT", "/admin/shared-folders/f1/members/u%2F2", 204, "");
  // With false here a sealed key is sent along; `RoleChangeNeedsNoKey` passes true and no key is
  // sent.
  MemberGrant grant{"u/2", "write", false, b64(member.public_key), "u2@acme.test"};
  auto result = backend::set_member(state_, "f1", grant);
  ASSERT_TRUE(result.has_value()) << result.error();
  // An empty 204 answer comes back as JSON null.
  EXPECT_TRUE(result->json().is_null());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].path, "/admin/shared-folders/f1/members/u%2F2");
  const Json body = body_of(requests[0]);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body["role"], "write");
  // Opening with the member's private key must give the original folder key. A freshly made key
  // would open just as well but would not be the one the other members hold.
  auto opened = core::open_sealed_key(member.private_key, unb64(body["wrappedFolderKey"]));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(bytes_of(*opened), bytes_of(folder_key_));
  EXPECT_EQ(state_.session->folder_keys.size(), 1u);
}

TEST_F(SharedFoldersTest, RoleChangeNeedsNoKey) {
  // The session holds no key for f9, so success here shows that a role change never depends on
  // one.
  server_.on("PUT", "/admin/shared-folders/f9/members/u2", 204, "");
  auto result =
      backend::set_member(state_, "f9", MemberGrant{"u2", "read", true, std::nullopt, ""});
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Compared as text, so even a null `wrappedFolderKey` would fail.
  EXPECT_EQ(requests[0].body, R"({"role":"read"})");
}

TEST_F(SharedFoldersTest, AddingAMemberFailsLocallyBeforeAnyRequest) {
  // As long as a real sealed key, so it is the unsealing that fails.
  state_.session->folder_keys["f-broken"] = Bytes(80, 3);
  const core::SharingKeyPair member = core::generate_sharing_key_pair();
  struct Case {
    std::string folder;
    std::optional<std::string> public_key;
    std::string message;
  };
  // The rows also fix the order of the checks. f9 is refused although the member's key is good,
  // and f-broken reports its own key although the member has none, so the folder key is found and
  // opened before the member's key is looked at.
  const std::vector<Case> cases = {
      {"f9", b64(member.public_key),
       "you don't hold this folder's key, so you can't add members to it"},
      {"f-broken", std::nullopt, "could not unseal this folder's key"},
      {"f1", std::nullopt,
       "that user hasn't signed in to Quillet yet, so they have no sharing key"},
      {"f1", "", "that user hasn't signed in to Quillet yet, so they have no sharing key"},
      {"f1", "AA*A", "Invalid symbol 42, offset 2."},
      {"f1", b64(Bytes(31, 5)), "invalid input: public key must be 32 bytes"},
  };
  for (const Case& c : cases) {
    auto result = backend::set_member(
        state_, c.folder, MemberGrant{"u2", "read", false, c.public_key, "u2@acme.test"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
  }
  // Counted once after the loop, so it covers every case.
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(SharedFoldersTest, RevokeAndDelete) {
  server_.on("DELETE", "/admin/shared-folders/f1/members/u2", 204, "");
  auto revoked = backend::remove_member(state_, "f1", "u2");
  ASSERT_TRUE(revoked.has_value()) << revoked.error();
  // Revoking someone else leaves the administrator's own copy of the key in place.
  EXPECT_EQ(state_.session->folder_keys.count("f1"), 1u);

  // Two answers queued for one path: the first delete gets the 500, the second the 204.
  server_.on("DELETE", "/admin/shared-folders/f1", 500, "locked");
  server_.on("DELETE", "/admin/shared-folders/f1", 204, "");
  auto refused = backend::delete_shared_folder(state_, "f1");
  EXPECT_EQ(refused.error(), "server error: HTTP 500: locked");
  // A refused delete must keep the key, because the folder still exists on the server.
  EXPECT_EQ(backend::keyed_folders(state_)->json(), Json::array({"f1"}));

  auto deleted = backend::delete_shared_folder(state_, "f1");
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_EQ(backend::keyed_folders(state_)->json(), Json::array());

  const auto requests = server_.requests();
  // One revoke and two deletes, so the 500 was not retried behind the caller's back.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path,
            "DELETE /admin/shared-folders/f1/members/u2");
  EXPECT_EQ(requests[2].method + " " + requests[2].path, "DELETE /admin/shared-folders/f1");
}

TEST_F(SharedFoldersTest, ListPassesTheAnswerThrough) {
  server_.on("GET", "/admin/shared-folders", 200, R"([{"id":"f1","z":1,"a":[true]}])");
  auto result = backend::list_shared_folders(state_);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The server's own text, not a tree read and written again.
  EXPECT_TRUE(result->is_text());
  EXPECT_EQ(result->dump(), R"([{"id":"f1","z":1,"a":[true]}])");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /admin/shared-folders");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer access-1");
}

TEST_F(SharedFoldersTest, ExpiredTokenIsRefreshedOnceAndTheSameKeyResent) {
  const core::SharingKeyPair member = core::generate_sharing_key_pair();
  const std::string path = "/admin/shared-folders/f1/members/u2";
  // The first PUT is refused and the repeated one accepted, with the refresh expected between
  // them.
  server_.on("PUT", path, 401, "");
  server_.on("PUT", path, 204, "");
  server_.on("POST", "/auth/refresh", 200,
             R"({"accessToken":"access-2","refreshToken":"refresh-2"})");
  auto result = backend::set_member(
      state_, "f1", MemberGrant{"u2", "read", false, b64(member.public_key), "u2@acme.test"});
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/auth/refresh");
  EXPECT_EQ(body_of(requests[1]), (Json{{"refreshToken", "refresh-1"}}));
  // The retry repeats the first body byte for byte, sealed key included.
  EXPECT_EQ(requests[0].body, requests[2].body);
  EXPECT_EQ(requests[2].header("authorization"), "Bearer access-2");
  // The refresh answer replaces both tokens; the old refresh token must not stay in the session.
  EXPECT_EQ(state_.session->refresh_token, "refresh-2");
}

TEST_F(SharedFoldersTest, SecondUnauthorizedAndFailedRefresh) {
  // This 401 is the only answer for the path, so it repeats for every GET, while the refresh
  // succeeds once and then fails.
  server_.on("GET", "/admin/shared-folders", 401, "");
  server_.on("POST", "/auth/refresh", 200, R"({"accessToken":"a3","refreshToken":"r3"})");
  server_.on("POST", "/auth/refresh", 401, "");
  EXPECT_EQ(backend::list_shared_folders(state_).error(), "unauthorized");
  // GET, refresh, GET again. The second 401 ends the call instead of starting another refresh.
  EXPECT_EQ(server_.request_count(), 3u);

  // Clears only the recorded requests; the script keeps its place, so the next refresh gets the
  // 401.
  server_.clear_requests();
  EXPECT_EQ(backend::list_shared_folders(state_).error(), "session expired; sign in again");
  EXPECT_EQ(server_.request_count(), 2u);
  // The failed refresh leaves the token from the earlier successful one.
  EXPECT_EQ(state_.session->refresh_token, "r3");
}

TEST(SharedFoldersSignedOut, EveryCommandNeedsASession) {
  AdminState state;
  // Filled by a lambda called on the spot so that the list can be const. No server is running, so
  // each command has to stop at the session check.
  const std::vector<backend::CommandResult> results = [&] {
    std::vector<backend::CommandResult> out;
    out.push_back(backend::list_shared_folders(state));
    out.push_back(backend::keyed_folders(state));
    out.push_back(backend::create_shared_folder(state, "x"));
    out.push_back(backend::delete_shared_folder(state, "f"));
    out.push_back(
        backend::set_member(state, "f", MemberGrant{"u", "read", true, std::nullopt, ""}));
    out.push_back(backend::remove_member(state, "f", "u"));
    out.push_back(backend::approve_user_device(state, "u", "d", std::nullopt));
    out.push_back(backend::issue_recovery_code(state, "u"));
    return out;
  }();
  for (const auto& result : results) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "not signed in");
  }
}

}  // namespace
}  // namespace quillet::keys_test

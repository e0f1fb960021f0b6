// Every administration command: what it sends (method, path, body, credentials) and what it
// answers, against the fake vault server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillet/backend/executor.hpp"
#include "support/fake_vault_server.hpp"
#include "support/session_fixture.hpp"

namespace quillet::backend {
namespace {

using core::Json;
using testing::FakeVaultServer;

// An id that must travel as exactly one path segment.
const std::string kOddId = "a/b?c d\xc3\xa9";
// The slash would otherwise split the segment and the question mark start a query. The two UTF-8
// bytes of the last letter are escaped one by one, as %C3%A9.
const std::string kOddSegment = "a%2Fb%3Fc%20d%C3%A9";
// A pass-through answer whose key order is not alphabetical.
const std::string kAnswer = R"({"zeta":1,"alpha":[{"y":true,"b":null}],"mid":"x"})";

// One row drives all four parameterised tests below. The path serves twice: as the one the fake
// server is told to answer and as the one the command must have asked for.
struct Case {
  std::string command;
  Json args;
  std::string method;
  std::string path;
  std::string body;    // exact text sent; "" = no body
  std::string answer;  // what the server answers (status 200)
  std::string result;  // the command's JSON answer, compact
};
// GoogleTest finds this by argument-dependent lookup and uses it to name the row in a failure, in
// place of a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.command << " " << c.method << " " << c.path;
}

// Several rows differ only in an edge of their input. Names lose surrounding blanks, Unicode ones
// included (em space, ideographic space, no-break space), and a name of blanks alone goes out as
// "". The domain in claim_domain travels with its blanks untouched. A null parentId or name is
// left out of the body, and an update with neither field sends "{}". For set_recovery_admin a null
// and a missing userId both become "".
std::vector<Case> cases() {
  // The JSON text of a command that has nothing to hand back. The server's answer does not matter
  // to such a command: move_user is sent "not json" and create_group an id, and both still answer
  // null.
  const std::string null = "null";
  return {
      {"list_tenants", Json::object(), "GET", "/admin/tenants", "", kAnswer, kAnswer},
      {"create_tenant",
       {{"name", " \t Acme\xe2\x80\x83 "}, {"parentId", kOddId}},
       "POST",
       "/admin/tenants",
       R"({"name":"Acme","parentId":")" + kOddId + R"("})",
       R"({"name":"Acme","id":"t-9","extra":[1]})",
       R"("t-9")"},
      {"create_tenant",
       {{"name", "Beta"}, {"parentId", nullptr}},
       "POST",
       "/admin/tenants",
       R"({"name":"Beta"})",
       R"({"id":"t-10"})",
       R"("t-10")"},
      {"create_tenant",
       {{"name", "\xe3\x80\x80 "}},
       "POST",
       "/admin/tenants",
       R"({"name":""})",
       R"({"id":"t-11"})",
       R"("t-11")"},
      {"update_tenant",
       {{"tenantId", kOddId}, {"name", "New"}, {"active", true}},
       "PATCH",
       "/admin/tenants/" + kOddSegment,
       R"({"name":"New","active":true})",
       "{}",
       null},
      {"update_tenant",
       {{"tenantId", "t1"}, {"name", nullptr}, {"active", false}},
       "PATCH",
       "/admin/tenants/t1",
       R"({"active":false})",
       "",
       null},
      {"update_tenant", {{"tenantId", "t1"}}, "PATCH", "/admin/tenants/t1", "{}", "", null},
      {"delete_tenant",
       {{"tenantId", kOddId}},
       "DELETE",
       "/admin/tenants/" + kOddSegment,
       "",
       "",
       null},
      {"tenant_domains",
       {{"tenantId", kOddId}},
       "GET",
       "/admin/tenants/" + kOddSegment + "/domains",
       "",
       kAnswer,
       kAnswer},
      {"set_tenant_domains",
       {{"tenantId", kOddId}, {"domains", {"b.test", "a.test"}}},
       "PUT",
       "/admin/tenants/" + kOddSegment + "/domains",
       R"({"domains":["b.test","a.test"]})",
       "",
       null},
      {"set_tenant_domains",
       {{"tenantId", "t1"}, {"domains", Json::array()}},
       "PUT",
       "/admin/tenants/t1/domains",
       R"({"domains":[]})",
       "",
       null},
      {"claim_domain",
       {{"tenantId", kOddId}, {"domain", " Acme.test "}},
       "POST",
       "/admin/tenants/" + kOddSegment + "/claim-domain",
       R"({"domain":" Acme.test "})",
       kAnswer,
       kAnswer},
      {"move_user",
       {{"userId", kOddId}, {"targetTenantId", "t2"}},
       "POST",
       "/admin/users/" + kOddSegment + "/move",
       R"({"targetTenantId":"t2"})",
       "not json",
       null},
      {"set_recovery_admin",
       {{"tenantId", kOddId}, {"userId", "u7"}},
       "PUT",
       "/admin/tenants/" + kOddSegment + "/recovery-admin",
       R"({"userId":"u7"})",
       "",
       null},
      {"set_recovery_admin",
       {{"tenantId", "t1"}, {"userId", nullptr}},
       "PUT",
       "/admin/tenants/t1/recovery-admin",
       R"({"userId":""})",
       "",
       null},
      {"set_recovery_admin",
       {{"tenantId", "t1"}},
       "PUT",
       "/admin/tenants/t1/recovery-admin",
       R"({"userId":""})",
       "",
       null},
      {"set_sso_only_login",
       {{"tenantId", kOddId}, {"enabled", true}},
       "PUT",
       "/admin/tenants/" + kOddSegment + "/sso-only",
       R"({"enabled":true})",
       "",
       null},
      {"list_users", Json::object(), "GET", "/admin/users", "", kAnswer, kAnswer},
      {"set_user_role",
       {{"userId", kOddId}, {"role", "tenant_admin"}},
       "PUT",
       "/admin/users/" + kOddSegment + "/role",
       R"({"role":"tenant_admin"})",
       "",
       null},
      {"set_user_permissions",
       {{"userId", kOddId}, {"permissions", {{"users", true}, {"audit", false}}}},
       "PUT",
       "/admin/users/" + kOddSegment + "/permissions",
       R"({"users":true,"audit":false})",
       "",
       null},
      {"set_user_permissions",
       {{"userId", "u1"}, {"permissions", Json::object()}},
       "PUT",
       "/admin/users/u1/permissions",
       "{}",
       "",
       null},
      {"set_user_active",
       {{"userId", kOddId}, {"active", false}},
       "PUT",
       "/admin/users/" + kOddSegment + "/active",
       R"({"active":false})",
       "",
       null},
      {"list_user_devices",
       {{"userId", kOddId}},
       "GET",
       "/admin/users/" + kOddSegment + "/devices",
       "",
       kAnswer,
       kAnswer},
      {"list_groups", Json::object(), "GET", "/admin/groups", "", kAnswer, kAnswer},
      {"create_group",
       {{"name", "\xc2\xa0 Ops team\n"}},
       "POST",
       "/admin/groups",
       R"({"name":"Ops team"})",
       R"({"id":"g1"})",
       null},
      {"delete_group",
       {{"groupId", kOddId}},
       "DELETE",
       "/admin/groups/" + kOddSegment,
       "",
       "",
       null},
      {"set_group_member",
       {{"groupId", kOddId}, {"userId", kOddId}, {"member", true}},
       "PUT",
       "/admin/groups/" + kOddSegment + "/members/" + kOddSegment,
       "{}",
       "",
       null},
      {"set_group_member",
       {{"groupId", "g1"}, {"userId", "u1"}, {"member", false}},
       "DELETE",
       "/admin/groups/g1/members/u1",
       "",
       "",
       null},
      {"get_sso_config", Json::object(), "GET", "/admin/sso-config", "", kAnswer, kAnswer},
      {"set_sso_config",
       {{"config", {{"enabled", true}, {"provider", "oidc"}, {"issuer", "i"}}}},
       "PUT",
       "/admin/sso-config",
       R"({"enabled":true,"provider":"oidc","issuer":"i"})",
       "",
       null},
      {"test_sso_config", Json::object(), "POST", "/admin/sso-config/test", "{}",
       R"({"ok":false,"detail":"bad issuer"})", R"({"ok":false,"detail":"bad issuer"})"},
      {"list_scim_tokens", Json::object(), "GET", "/admin/scim-tokens", "", kAnswer, kAnswer},
      {"create_scim_token",
       {{"name", "  Directory  "}},
       "POST",
       "/admin/scim-tokens",
       R"({"name":"Directory"})",
       R"({"name":"Directory","token":"scim_s3cret","id":"k1"})",
       R"({"name":"Directory","token":"scim_s3cret","id":"k1"})"},
      {"delete_scim_token",
       {{"tokenId", kOddId}},
       "DELETE",
       "/admin/scim-tokens/" + kOddSegment,
       "",
       "",
       null},
      {"get_policies", Json::object(), "GET", "/admin/policies", "", kAnswer, kAnswer},
      {"set_policies",
       {{"policies", {{"minMasterPasswordLength", 5}, {"x", {1, 2}}}}},
       "PUT",
       "/admin/policies",
       R"({"minMasterPasswordLength":5,"x":[1,2]})",
       "",
       null},
      {"list_audit",
       {{"query", "?action=user.login&before=2026-01-01T00%3A00%3A00Z&limit=100"}},
       "GET",
       "/admin/audit?action=user.login&before=2026-01-01T00%3A00%3A00Z&limit=100",
       "",
       kAnswer,
       kAnswer},
      {"list_audit", {{"query", ""}}, "GET", "/admin/audit", "", kAnswer, kAnswer},
  };
}

// Holds nothing: each test makes its own server and state, so no scripted answer, token or chosen
// organisation passes from one row to the next.
class AdminCommandTest : public ::testing::TestWithParam<Case> {};

TEST_P(AdminCommandTest, SendsExactlyTheRequestAndAnswersTheResult) {
  const Case& c = GetParam();
  FakeVaultServer server;
  std::string scripted_path = c.path;
  server.on(c.method, scripted_path, 200, c.answer);
  AdminState state;
  // Puts a session in place without a login request, so the single request counted below is the
  // command's own.
  testing::sign_in_directly(state, server.address());

  CommandResult result = dispatch(state, c.command, c.args);

  ASSERT_TRUE(result) << result.error();
  // Compared as text, so the key order counts too: a pass-through answer must keep "zeta" before
  // "alpha", as the server wrote it.
  EXPECT_EQ(result->dump(), c.result);
  auto requests = server.requests();
  // An ASSERT, because the lines below index the list and must not run when it is empty.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, c.method);
  EXPECT_EQ(requests[0].path, c.path);
  EXPECT_EQ(requests[0].body, c.body);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer access-1");
  // No organisation has been chosen in this state, so the header must be absent, not empty.
  EXPECT_FALSE(requests[0].has_header("x-quillet-tenant"));
  // A content type goes only with a body. "{}" counts as one, so test_sso_config and an added
  // group member carry the header although they have no fields to send.
  if (c.body.empty()) {
    EXPECT_FALSE(requests[0].has_header("content-type"));
  } else {
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
  }
}

TEST_P(AdminCommandTest, CarriesTheActiveOrganisation) {
  const Case& c = GetParam();
  FakeVaultServer server;
  server.on(c.method, c.path, 200, c.answer);
  AdminState state;
  testing::sign_in_directly(state, server.address());
  // Choosing the organisation is a local step: the count of one request below leaves no room for a
  // call of its own.
  ASSERT_TRUE(dispatch(state, "set_active_tenant", {{"tenantId", "tenant-sub"}}));

  ASSERT_TRUE(dispatch(state, c.command, c.args));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-quillet-tenant"), "tenant-sub");
}

TEST_P(AdminCommandTest, SignedOutSendsNothing) {
  const Case& c = GetParam();
  FakeVaultServer server;
  AdminState state;
  // The arguments are the same valid ones as in the other tests, so the missing session is the
  // only thing left to refuse.
  CommandResult result = dispatch(state, c.command, c.args);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "not signed in");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_P(AdminCommandTest, RepeatsOnceAfterARefresh) {
  const Case& c = GetParam();
  FakeVaultServer server;
  // Two answers for the same method and path are given out in the order they were added: the first
  // try meets the 401, the repeat the 200.
  server.on(c.method, c.path, 401, "");
  server.on(c.method, c.path, 200, c.answer);
  server.on("POST", "/auth/refresh", 200,
            R"({"accessToken":"access-2","refreshToken":"refresh-2","expiresIn":900})");
  AdminState state;
  testing::sign_in_directly(state, server.address());

  CommandResult result = dispatch(state, c.command, c.args);

  // The caller sees only the final result; the 401 in between does not surface.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->dump(), c.result);
  auto requests = server.requests();
  // The refused try, the refresh and the repeat, in that order. A fourth would mean that the
  // command was sent more than twice.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/auth/refresh");
  // refresh-1 is the token that the direct sign-in stored.
  EXPECT_EQ(requests[1].body, R"({"refreshToken":"refresh-1"})");
  // The refresh is proved by the token in its body; the access token just refused is not sent
  // along.
  EXPECT_FALSE(requests[1].has_header("authorization"));
  EXPECT_EQ(requests[2].method, c.method);
  EXPECT_EQ(requests[2].path, c.path);
  // The repeat must carry the body again in full, not only the new token.
  EXPECT_EQ(requests[2].body, c.body);
  EXPECT_EQ(requests[2].header("authorization"), "Bearer access-2");
  // The server handed out a new refresh token with the access token, and the session must keep
  // that one for the next refresh.
  EXPECT_EQ(testing::stored_refresh_token(state), "refresh-2");
}

INSTANTIATE_TEST_SUITE_P(AllCommands, AdminCommandTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           // The index keeps the names unique, which GoogleTest requires:
                           // create_tenant has three rows and becomes create_tenant_1,
                           // create_tenant_2 and create_tenant_3. Command names hold only letters
                           // and underscores, so they are valid in a test name.
                           return param_info.param.command + "_" + std::to_string(param_info.index);
                         });

// Answers read into a tree stop at 16 MiB (the edge is the JSON reader's test); a list
// handed on as it came may be larger.
TEST(AdminCommands, AnswersReadIntoATreeAreCapped) {
  // 16,777,216 bytes.
  const size_t cap = size_t{16} << 20;
  // A JSON object of exactly `size` bytes.
  auto object_of = [](size_t size, const std::string& head) {
    // The padding fills what the opening text and the two closing characters leave. With the head
    // used below the opening is 19 bytes, so a size of 100 gets 79 of padding: 19 + 79 + 2. A size
    // under 21 would wrap the unsigned subtraction.
    const std::string open = "{" + head + ",\"pad\":\"";
    return open + std::string(size - open.size() - 2, 'x') + "\"}";
  };
  struct CapCase {
    std::string command;
    Json args;
    std::string method;
    std::string path;
    std::string body;
    size_t size;
    bool taken;
  };
  const Json tenant = {{"name", "Acme"}, {"parentId", nullptr}};
  // The two create commands get an answer one byte over the cap and must refuse it. The list gets
  // one a whole MiB over and must still hand it on.
  const std::vector<CapCase> cases = {
      {"create_tenant", tenant, "POST", "/admin/tenants", R"({"name":"Acme"})", cap + 1, false},
      {"create_scim_token",
       {{"name", "dir"}},
       "POST",
       "/admin/scim-tokens",
       R"({"name":"dir"})",
       cap + 1,
       false},
      {"list_tenants", Json::object(), "GET", "/admin/tenants", "", cap + (1 << 20), true},
  };
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.command + " " + std::to_string(c.size));
    FakeVaultServer server;
    const std::string answer = object_of(c.size, R"("id":"t-9")");
    // Checks the helper itself: a wrong size would move the case to the other side of the cap and
    // prove nothing.
    ASSERT_EQ(answer.size(), c.size);
    server.on(c.method, c.path, 200, answer);
    AdminState state;
    testing::sign_in_directly(state, server.address());

    CommandResult result = dispatch(state, c.command, c.args);

    if (c.taken) {
      ASSERT_TRUE(result) << result.error();
      if (c.command == "create_tenant") {
        EXPECT_EQ(result->dump(), R"("t-9")");
      } else {
        // The whole text is compared, so a list cut short or written anew in another form would
        // fail.
        EXPECT_EQ(result->dump(), answer);
      }
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "server error: the answer is too large to read (more than 16 MiB)");
    }
    // Holds for refused answers too: the request went out once, and an answer too large to read
    // does not make the command try again.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].body, c.body);
  }
}

// A million nested arrays (2 MB) fail the pass-through check and are then refused by the
// full reader before it builds a tree that writing out again would recurse through.
TEST(AdminCommands, AnswersNestedTooDeeplyAreRefused) {
  // Two million bytes stay well under the 16 MiB cap, so it is the depth that gets this answer
  // refused and not its size.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  // The leading bytes are a UTF-8 byte order mark, which sends this answer through the full reader
  // as well; 256 levels are still accepted there.
  const std::string just_within =
      "\xEF\xBB\xBF" + std::string(256, '[') + std::string(256, ']');  // read in full
  struct DeepCase {
    std::string command;
    Json args;
    std::string method;
    std::string path;
  };
  // Both kinds of command are covered: those that hand on a list or a configuration, and one that
  // creates something.
  const std::vector<DeepCase> cases = {
      {"list_groups", Json::object(), "GET", "/admin/groups"},
      {"list_users", Json::object(), "GET", "/admin/users"},
      {"get_sso_config", Json::object(), "GET", "/admin/sso-config"},
      {"create_scim_token", {{"name", "dir"}}, "POST", "/admin/scim-tokens"},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.command);
    FakeVaultServer server;
    // Given out in this order, so the same state meets the refused answer first and the accepted
    // one second.
    server.on(c.method, c.path, 200, deep);
    server.on(c.method, c.path, 200, just_within);
    AdminState state;
    testing::sign_in_directly(state, server.address());

    CommandResult refused = dispatch(state, c.command, c.args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "server error: the answer is nested too deeply");

    // Succeeds on the same session: a refused answer neither signs the console out nor spoils the
    // next call.
    CommandResult taken = dispatch(state, c.command, c.args);
    ASSERT_TRUE(taken) << taken.error();
    // The byte order mark is gone, which shows that the answer was read into a tree and written
    // out again, not passed through.
    EXPECT_EQ(taken->dump(), std::string(256, '[') + std::string(256, ']'));
    auto requests = server.requests();
    // One request for each call; the refused answer was not asked for again.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].path, c.path);
  }
}

}  // namespace
}  // namespace quillet::backend

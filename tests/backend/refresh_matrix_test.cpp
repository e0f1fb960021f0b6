// The administration command pattern around an expired access token.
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

// Runs commands through dispatch against a scripted FakeVaultServer and judges them by error text,
// requests sent and the refresh token left in the session. Each case gets a fresh server and
// AdminState, and sign_in_directly starts it with access-1 and refresh-1 without any request. The
// pair here is what a successful refresh hands out, so the digit in a token shows whether a
// refresh was stored. Later tests cover how answers are read and which inputs are refused before
// anything is sent.
constexpr const char* kPair = R"({"accessToken":"access-2","refreshToken":"refresh-2"})";

TEST(RefreshMatrix, RefreshThatFailsSaysSessionExpiredAfterTwoRequests) {
  // A refresh answered with 200 still counts as failed when the body has no tokens or is not JSON;
  // the four cases end in the same message.
  for (auto [status, body] :
       {std::pair{401, std::string()}, std::pair{500, std::string("x")},
        std::pair{200, std::string("{}")}, std::pair{200, std::string("not json")}}) {
    FakeVaultServer server;
    server.on("GET", "/admin/users", 401, "");
    server.on("POST", "/auth/refresh", status, body);
    AdminState state;
    testing::sign_in_directly(state, server.address());

    auto result = dispatch(state, "list_users", Json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "session expired; sign in again");
    auto requests = server.requests();
    // The command and the refresh, with no repeat of the command once the refresh has failed.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/auth/refresh");
    // The session stays signed in with its old tokens.
    EXPECT_EQ(testing::stored_refresh_token(state), "refresh-1");
    // A second command must still go out under access-1, which shows that the failed refresh did
    // not sign the session out.
    server.on("GET", "/admin/groups", 200, "[]");
    ASSERT_TRUE(dispatch(state, "list_groups", Json::object()));
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer access-1");
  }
}

TEST(RefreshMatrix, SecondUnauthorizedIsFinalAndTheNewRefreshTokenIsKept) {
  FakeVaultServer server;
  // This one scripted 401 answers both the first attempt and the repeat.
  server.on("DELETE", "/admin/groups/g1/members/u1", 401, "");
  server.on("POST", "/auth/refresh", 200, kPair);
  AdminState state;
  testing::sign_in_directly(state, server.address());

  auto result =
      dispatch(state, "set_group_member", {{"groupId", "g1"}, {"userId", "u1"}, {"member", false}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "unauthorized");
  auto requests = server.requests();
  // DELETE, refresh, DELETE again with access-2. The second 401 starts no further refresh, which
  // keeps a server that always refuses from causing a loop.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_EQ(requests[2].body, "");
  EXPECT_EQ(requests[2].header("authorization"), "Bearer access-2");
  // The new token is kept although the command failed, because a server that rotates tokens would
  // no longer accept refresh-1.
  EXPECT_EQ(testing::stored_refresh_token(state), "refresh-2");
}

TEST(RefreshMatrix, RepeatThatFailsOtherwiseReportsItsOwnError) {
  FakeVaultServer server;
  server.on("PUT", "/admin/policies", 401, "");
  // Answers for the same route are used in order: the first PUT gets 401, the repeat after the
  // refresh gets 429, and the caller sees the error of the repeat.
  server.on("PUT", "/admin/policies", 429, "");
  server.on("POST", "/auth/refresh", 200, kPair);
  AdminState state;
  testing::sign_in_directly(state, server.address());
  auto result = dispatch(state, "set_policies", {{"policies", {{"a", 1}}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "rate limited, try again shortly");
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(testing::stored_refresh_token(state), "refresh-2");
}

struct FinalCase {
  int status;
  std::string body;
  std::string message;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FinalCase; without it a failing parameter is printed as raw bytes.
void PrintTo(const FinalCase& c, std::ostream* os) {
  *os << "HTTP " << c.status;
}

class FirstFailureTest : public ::testing::TestWithParam<FinalCase> {};

// Only a 401 leads to a refresh. For these statuses the single request and the unchanged refresh-1
// show that none was tried.
TEST_P(FirstFailureTest, IsFinalWithoutARefresh) {
  FakeVaultServer server;
  server.on("GET", "/admin/groups", GetParam().status, GetParam().body);
  AdminState state;
  testing::sign_in_directly(state, server.address());
  auto result = dispatch(state, "list_groups", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), GetParam().message);
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(testing::stored_refresh_token(state), "refresh-1");
}

// The message follows the status, not the command: 409 gives the email text even for a list of
// groups. The body is ignored for 409 but appended for 500, where an empty one leaves the trailing
// space.
INSTANTIATE_TEST_SUITE_P(Statuses, FirstFailureTest,
                         ::testing::Values(FinalCase{409, "{}", "email already registered"},
                                           FinalCase{429, "", "rate limited, try again shortly"},
                                           FinalCase{500, "db down",
                                                     "server error: HTTP 500: db down"},
                                           FinalCase{500, "", "server error: HTTP 500: "}));

TEST(CreateTenant, AnswerWithoutAUsableIdIsAServerError) {
  // This command reads the id out of the answer, so it is stricter than the pass-through commands:
  // a repeated key is refused here, while list_users hands it on as sent.
  for (auto [answer, message] :
       {std::pair{std::string(R"({"name":"x"})"), std::string("server error: missing field `id`")},
        std::pair{std::string(R"({"id":1})"),
                  std::string("server error: invalid type: integer `1`, expected a string")},
        std::pair{std::string(R"({"id":"a","id":"b"})"),
                  std::string("server error: duplicate field `id`")}}) {
    FakeVaultServer server;
    server.on("POST", "/admin/tenants", 200, answer);
    AdminState state;
    testing::sign_in_directly(state, server.address());
    auto result = dispatch(state, "create_tenant", {{"name", "Acme"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), message);
  }
}

TEST(PassThrough, AnswerThatIsNotJsonIsAServerError) {
  FakeVaultServer server;
  server.on("POST", "/admin/sso-config/test", 200, "OK");
  server.on("GET", "/admin/users", 200, "");
  AdminState state;
  testing::sign_in_directly(state, server.address());
  for (const char* command : {"test_sso_config", "list_users"}) {
    auto result = dispatch(state, command, Json::object());
    ASSERT_FALSE(result);
    // Searching backwards from position 0 tests for the prefix alone; the parser's own wording
    // after it is left open. An empty 200 body is an error as well, not a null answer.
    EXPECT_EQ(result.error().rfind("server error: ", 0), 0u) << result.error();
  }
}

// A plain JSON answer reaches the caller as the very text the server sent; the few texts
// only the full reader accepts still arrive, rewritten; anything else is the reader's error.
TEST(PassThrough, HandsOnTheServersTextOrTheReadersVerdict) {
  struct Case {
    std::string name;
    std::string body;
    bool passed_on;
    std::string answer;  // the value's text, or the error
  };
  // Parsing and writing this again would change the spacing, the escapes and 2.50e1, so equal text
  // proves the body was not rewritten.
  const std::string spaced = "[ {\"b\" : 1,\n \"a\":\"\\u00e9\\/\"} ,2.50e1 ]\n";
  // The columns in the errors count from 1: in `[1,]` the stray bracket is the fourth character,
  // in `[1] [2]` the second array starts at the fifth. The long integer does not fit 64 bits and
  // comes back as a rounded double.
  const std::vector<Case> cases = {
      {"spacing, escapes and number forms kept", spaced, true, spaced},
      {"repeated key kept as sent", R"({"a":1,"a":2})", true, R"({"a":1,"a":2})"},
      {"byte-order mark", "\xEF\xBB\xBF[1]", false, "[1]"},
      {"integer beyond 64 bits", "[123456789012345678901234567890]", false,
       "[1.2345678901234568e+29]"},
      {"not JSON", "[1,]", false,
       "server error: parse error at line 1, column 4: syntax error while parsing value - "
       "unexpected ']'; expected '[', '{', or a literal"},
      {"two values", "[1] [2]", false,
       "server error: parse error at line 1, column 5: syntax error while parsing value - "
       "unexpected '['; expected end of input"},
      {"bytes that are not UTF-8", "[\"\xff\"]", false,
       "server error: parse error at line 1, column 3: syntax error while parsing value - invalid "
       "string: ill-formed UTF-8 byte; last read: '\"\xff'"},
  };
  for (const auto& c : cases) {
    FakeVaultServer server;
    server.on("GET", "/admin/users", 200, c.body);
    AdminState state;
    testing::sign_in_directly(state, server.address());
    auto result = dispatch(state, "list_users", Json::object());
    if (c.answer.rfind("server error: ", 0) == 0) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.answer) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      // The dumped text alone does not tell which way an answer took, so the kind of result is
      // checked as well.
      EXPECT_EQ(result->is_text(), c.passed_on) << c.name;
      EXPECT_EQ(result->dump(), c.answer) << c.name;
    }
    // An unreadable body is not fetched again.
    ASSERT_EQ(server.request_count(), 1u) << c.name;
    EXPECT_EQ(server.requests()[0].path, "/admin/users") << c.name;
  }
}

TEST(ListAudit, RefusesAQueryThatWouldChangeThePath) {
  FakeVaultServer server;
  AdminState state;
  testing::sign_in_directly(state, server.address());
  // In turn: a step to another path, a fragment, a space, a line break that would start a new
  // header, and text without the leading question mark.
  for (const char* query : {"/../users", "?a=b#frag", "?a=b c", "?a=\r\nX: y", "x"}) {
    auto result = dispatch(state, "list_audit", {{"query", query}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("invalid input: ", 0), 0u);
  }
  // The check comes before any request, so the server sees nothing.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ActiveOrganisation, IdThatCannotBeAHeaderFailsAsNetworkErrorAndSendsNothing) {
  FakeVaultServer server;
  AdminState state;
  testing::sign_in_directly(state, server.address());
  // Setting the id succeeds even with a line break in it; the failure comes with the next command
  // that has to send it as a header.
  ASSERT_TRUE(dispatch(state, "set_active_tenant", {{"tenantId", "t1\r\nX-Evil: 1"}}));
  auto result = dispatch(state, "list_users", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("network error: ", 0), 0u);
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace quillet::backend

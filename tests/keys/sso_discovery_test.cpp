// Single sign-on discovery: the server's answer or, on any failure, "unavailable".
#include <gtest/gtest.h>

#include "key_test_support.hpp"

namespace quillet::keys_test {
namespace {

// Compared with dump() as text, so the key order (enabled, required, provider) matters as much as
// the values.
constexpr const char* kUnavailable = R"({"enabled":false,"required":false,"provider":""})";

TEST(SsoDiscovery, AnswersTheDecodedRecordInFixedOrder) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // A missing provider becomes an empty string, while an explicit null makes the whole answer
  // unavailable. A repeated key, a missing "required" or a string where a boolean belongs does the
  // same. The 404 row carries a well-formed record, so the status must be checked and not just the
  // body.
  const std::vector<Case> cases = {
      {200, R"({"provider":"okta","required":true,"enabled":true,"extra":1})",
       R"({"enabled":true,"required":true,"provider":"okta"})"},
      {200, R"({"enabled":true,"required":false})",
       R"({"enabled":true,"required":false,"provider":""})"},
      {200, R"({"enabled":true,"required":false,"provider":null})", kUnavailable},
      {200, R"({"enabled":true,"enabled":true,"required":false})", kUnavailable},
      {200, R"({"enabled":true})", kUnavailable},
      {200, R"({"enabled":"yes","required":false})", kUnavailable},
      {200, R"([true])", kUnavailable},
      {200, "not json", kUnavailable},
      {404, R"({"enabled":true,"required":true})", kUnavailable},
      {500, "down", kUnavailable},
      {401, "", kUnavailable},
  };
  for (const Case& c : cases) {
    FakeVaultServer server;
    // The expected encoding of the address passed below: "+" becomes %2B, "@" %40, the space %20
    // and é its two UTF-8 bytes %C3%A9, while "-", ".", "_" and "~" stay as they are. The script
    // is keyed on this exact text, so any other encoding gets the fake server's 404.
    const std::string path = "/auth/sso/config?email=a%2Bb%40x-y.z_~%20%C3%A9";
    server.on("GET", path, c.status, c.body);
    auto result = backend::admin_sso_availability(server.address(), "a+b@x-y.z_~ \u00e9");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->dump(), c.expected) << c.body;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, path);
    EXPECT_FALSE(requests[0].has_header("authorization"));
    EXPECT_FALSE(requests[0].has_header("x-quillet-tenant"));
  }
}

TEST(SsoDiscovery, RefusedOrUnreachableServerIsUnavailable) {
  int closed_port = 0;
  {
    // The inner scope makes the destructor stop the server and join its thread before the port is
    // tried, so nothing of ours listens there any more.
    FakeVaultServer gone;
    closed_port = gone.port();
  }
  for (const std::string& address :
       {std::string(""), std::string("ftp://x"), "127.0.0.1:" + std::to_string(closed_port)}) {
    auto result = backend::admin_sso_availability(address, "a@b.c");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->dump(), kUnavailable) << address;
  }
}

TEST(SsoDiscovery, LeavesTheSessionAlone) {
  PrivateDataFolder data;
  FakeVaultServer server;
  AdminState state;
  TestAccount account = TestAccount::make();
  sign_in_or_fail(state, server, account, account.me());
  server.on("GET", "/auth/sso/config?email=x", 200, R"({"enabled":true,"required":true})");
  auto result = backend::admin_sso_availability(server.address(), "x");
  EXPECT_EQ(result->dump(), R"({"enabled":true,"required":true,"provider":""})");
  // Discovery is not handed the state, so the session made by sign_in_or_fail must still be there
  // with the same user.
  ASSERT_TRUE(state.session.has_value());
  EXPECT_EQ(state.session->user_id, "u-admin");
}

}  // namespace
}  // namespace quillet::keys_test

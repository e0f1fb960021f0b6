// Connections that never finish their request head hold none of the dev server's workers: a
// call made beside a hundred of them is answered while they are all still open, and the
// server closes them at its deadline for a request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "harness.hpp"
#include "support/half_open_connections.hpp"

namespace quillet::devserver::testing {
namespace {

TEST(DevServerIdleConnections, AnswersBesideHalfOpenOnesAndClosesThemAtTheDeadline) {
  RunningServer server;
  const std::string half_head =
      "GET /api/v1/me HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  quillet::testing::HalfOpenConnections idle(server.port(), 100, half_head);
  ASSERT_EQ(idle.size(), 100u);

  Answer pre = server.post("/auth/prelogin", Json{{"email", "admin@acme.test"}});
  EXPECT_EQ(pre.status, 200);
  EXPECT_TRUE(pre.json().contains("kdf")) << pre.body;
  EXPECT_EQ(idle.released(), 0u) << "the answer waited for idle connections to be let go";

  const auto deadline = server.server().connection_limits().request_deadline;
  EXPECT_EQ(idle.wait_until_released(deadline + std::chrono::seconds(2)), 100u);
  EXPECT_EQ(idle.closed_by_server(), 100u);
}

}  // namespace
}  // namespace quillet::devserver::testing

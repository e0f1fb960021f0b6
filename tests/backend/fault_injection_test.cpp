// The API client and the console's state against a server that misbehaves mid-answer: cut
// connections, stalls, trickles, oversized bodies, a TLS peer that is not one, redirects and
// a storm of server errors around a token refresh. After each fault the session is what it
// was (or, for a sign-in, absent) and the next call works.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "quillet/backend/executor.hpp"
#include "quillet/core/api_client.hpp"
#include "support/raw_http_peer.hpp"
#include "support/session_fixture.hpp"

namespace quillet::backend {
namespace {

using core::Json;
using testing::RawHttpPeer;
using namespace std::chrono_literals;

std::string answer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// "GET /api/v1/admin/users" from "GET /api/v1/admin/users HTTP/1.1\r\n...".
std::string request_line(const std::string& request) {
  return request.substr(0, request.find(" HTTP/"));
}

std::string header(const std::string& request, const std::string& name) {
  size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  at += name.size() + 4;
  return request.substr(at, request.find("\r\n", at) - at);
}

std::vector<std::string> lines_of(const RawHttpPeer& peer) {
  std::vector<std::string> out;
  for (const auto& r : peer.requests()) out.push_back(request_line(r));
  return out;
}

// Answers by request line; unknown lines get a 404.
RawHttpPeer::Script by_line(
    std::map<std::string, std::function<void(RawHttpPeer::Connection&)>> routes) {
  return [routes = std::move(routes)](RawHttpPeer::Connection& c, const std::string& request) {
    auto it = routes.find(request_line(request));
    if (it == routes.end()) {
      c.send(answer(404, "no route"));
      return;
    }
    it->second(c);
  };
}

auto sends(std::string bytes) {
  return [bytes = std::move(bytes)](RawHttpPeer::Connection& c) { c.send(bytes); };
}

constexpr const char* kGroups = R"([{"id":"g1","name":"Ops"}])";

// After a fault the session keeps its tokens and the next call goes through with them.
void expect_session_intact_and_working(AdminState& state, RawHttpPeer& peer,
                                       const std::string& bearer = "Bearer access-1") {
  EXPECT_EQ(testing::stored_refresh_token(state),
            bearer == "Bearer access-1" ? "refresh-1" : "refresh-2");
  auto next = dispatch(state, "list_groups", Json::object());
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->dump(), Json::parse(kGroups).dump());
  auto requests = peer.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(request_line(requests.back()), "GET /api/v1/admin/groups");
  EXPECT_EQ(header(requests.back(), "Authorization"), bearer);
}

TEST(FaultInjection, ShippedTimeLimitIsThirtySeconds) {
  EXPECT_EQ(core::ApiClient::kDefaultTimeout, 30s);
}

// Signed in, a list_users whose answer goes wrong fails with its reason after one request (no
// refresh, no retry, no redirect followed), and the session keeps its tokens for the next call.
TEST(FaultInjection, AFaultyAnswerFailsTheCallAndTheSessionStays) {
  RawHttpPeer elsewhere(
      [](RawHttpPeer::Connection& c, const std::string&) { c.send(answer(200, "[]")); });
  struct Case {
    const char* fault;
    std::function<void(RawHttpPeer::Connection&)> users;
    std::string error;
    bool prefix_only = false;  // the error begins with `error`
  };
  const std::vector<Case> cases = {
      {"connection reset mid-body",
       [](RawHttpPeer::Connection& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n[{\"id\":\"u1\",\"email\":");
         c.pause(50ms);
         c.reset();
       },
       "network error: ", true},
      // No length announced: the answer runs until the peer closes, far past any cap.
      {"body beyond the cap",
       [](RawHttpPeer::Connection& c) {
         if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[")) return;
         const std::string chunk(1 << 20, ' ');
         for (int mib = 0; mib < 1024; ++mib) {
           if (!c.send(chunk)) return;
         }
       },
       "network error: the answer is too large"},
      {"redirect",
       sends(
           answer(302, "", "Location: http://" + elsewhere.address() + "/api/v1/admin/users\r\n")),
       "server error: HTTP 302: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    RawHttpPeer peer(by_line({
        {"GET /api/v1/admin/users", c.users},
        {"GET /api/v1/admin/groups", sends(answer(200, kGroups))},
    }));
    AdminState state;
    testing::sign_in_directly(state, peer.address());
    auto result = dispatch(state, "list_users", Json::object());
    ASSERT_FALSE(result);
    if (c.prefix_only) {
      EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    ASSERT_EQ(lines_of(peer), std::vector<std::string>{"GET /api/v1/admin/users"});
    EXPECT_EQ(header(peer.requests()[0], "Authorization"), "Bearer access-1");
    expect_session_intact_and_working(state, peer);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(FaultInjection, StallPastTheLimitEndsAtTheDeadlineAndFreesTheWorker) {
  RawHttpPeer peer(by_line({
      // The head, then nothing until the peer is torn down after the test.
      {"GET /api/v1/admin/users",
       [](RawHttpPeer::Connection& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[");
         c.pause(10min);
       }},
      {"GET /api/v1/admin/groups", sends(answer(200, kGroups))},
  }));
  AdminState state;
  testing::SessionSpec spec;
  spec.timeout = 300ms;
  testing::sign_in_directly(state, peer.address(), spec);
  Executor executor(state);
  std::promise<CommandResult> stalled, next;
  executor.invoke("list_users", Json::object(),
                  [&](CommandResult r) { stalled.set_value(std::move(r)); });
  executor.invoke("list_groups", Json::object(),
                  [&](CommandResult r) { next.set_value(std::move(r)); });
  // Only the client's own deadline can end the stalled call: the peer holds it for minutes.
  auto stalled_future = stalled.get_future();
  ASSERT_EQ(stalled_future.wait_for(60s), std::future_status::ready);
  CommandResult first = stalled_future.get();
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().find("timed out"), std::string::npos) << first.error();
  auto next_future = next.get_future();
  ASSERT_EQ(next_future.wait_for(60s), std::future_status::ready);
  CommandResult second = next_future.get();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->dump(), Json::parse(kGroups).dump());
  // Reads go out together, so in either order.
  auto lines = lines_of(peer);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"GET /api/v1/admin/groups", "GET /api/v1/admin/users"}));
  EXPECT_EQ(testing::stored_refresh_token(state), "refresh-1");
}

TEST(FaultInjection, TrickleWithinTheLimitIsReadWholeAndPastItTimesOut) {
  const std::string body = R"([{"id":"g1","name":"Ops"}])";
  auto trickle = [](std::string bytes, std::chrono::milliseconds gap) {
    return [bytes = std::move(bytes), gap](RawHttpPeer::Connection& c) {
      for (char byte : bytes) {
        if (!c.send(std::string(1, byte)) || !c.pause(gap)) return;
      }
    };
  };
  {
    RawHttpPeer peer(by_line({{"GET /api/v1/admin/groups", trickle(answer(200, body), 2ms)}}));
    core::ApiClient client(peer.address());
    client.set_access_token("access-1");
    auto got = client.get("/admin/groups");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->dump(), Json::parse(body).dump());
  }
  {
    // One byte every 50 ms never stalls for long, but the limit covers the whole answer.
    RawHttpPeer peer(by_line({{"GET /api/v1/admin/groups", trickle(answer(200, body), 50ms)}}));
    core::ApiClient client(peer.address(), 400ms);
    client.set_access_token("access-1");
    auto got = client.get("/admin/groups");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, core::ApiErrorKind::Network);
    EXPECT_NE(got.error().detail.find("timed out"), std::string::npos) << got.error().detail;
    EXPECT_EQ(lines_of(peer), std::vector<std::string>{"GET /api/v1/admin/groups"});
  }
}

TEST(FaultInjection, TlsHandshakeWithAPlainPeerFailsAndSendsNoRequest) {
  RawHttpPeer peer(
      [](RawHttpPeer::Connection& c, const std::string&) { c.send(answer(200, "{}")); });
  AdminState state;
  testing::sign_in_directly(state, "https://" + peer.address());
  auto result = dispatch(state, "list_users", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("network error: ", 0), 0u) << result.error();
  // The peer saw a TLS hello and no HTTP request: nothing (no token) went out in the clear.
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_FALSE(requests[0].empty());
  EXPECT_EQ(static_cast<unsigned char>(requests[0][0]), 0x16);
  EXPECT_EQ(requests[0].find("access-1"), std::string::npos);
  EXPECT_EQ(testing::stored_refresh_token(state), "refresh-1");
}

// Every answer is a 503 except where a case says otherwise; the refresh-and-retry around a 401
// must leave the session with one consistent pair of tokens.
TEST(FaultInjection, ServerErrorStormAroundARefreshKeepsTheSessionConsistent) {
  struct Case {
    const char* name;
    bool refresh_succeeds;
    std::string error;
    const char* refresh_token_after;
    const char* bearer_after;
  };
  const std::vector<Case> cases = {
      {"refresh itself fails", false, "session expired; sign in again", "refresh-1",
       "Bearer access-1"},
      {"retry fails after a good refresh", true, "server error: HTTP 503: overloaded", "refresh-2",
       "Bearer access-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> storm{true};
    RawHttpPeer peer([&](RawHttpPeer::Connection& conn, const std::string& request) {
      const std::string line = request_line(request);
      if (line == "GET /api/v1/admin/users" &&
          header(request, "Authorization") == "Bearer access-1") {
        conn.send(answer(401, ""));
      } else if (line == "POST /api/v1/auth/refresh" && c.refresh_succeeds) {
        conn.send(answer(200, R"({"accessToken":"access-2","refreshToken":"refresh-2"})"));
      } else if (storm) {
        conn.send(answer(503, "overloaded"));
      } else {
        conn.send(answer(200, kGroups));
      }
    });
    AdminState state;
    testing::sign_in_directly(state, peer.address());
    auto result = dispatch(state, "list_users", Json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    auto lines = lines_of(peer);
    std::vector<std::string> expected{"GET /api/v1/admin/users", "POST /api/v1/auth/refresh"};
    if (c.refresh_succeeds) expected.push_back("GET /api/v1/admin/users");
    EXPECT_EQ(lines, expected);
    EXPECT_NE(peer.requests()[1].find(R"({"refreshToken":"refresh-1"})"), std::string::npos);
    if (c.refresh_succeeds) {
      EXPECT_EQ(header(peer.requests()[2], "Authorization"), "Bearer access-2");
    }
    // A storm of calls while the server stays down changes nothing.
    for (int i = 0; i < 5; ++i) {
      auto again = dispatch(state, "list_groups", Json::object());
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error(), "server error: HTTP 503: overloaded");
    }
    EXPECT_EQ(testing::stored_refresh_token(state), c.refresh_token_after);
    storm = false;
    expect_session_intact_and_working(state, peer, c.bearer_after);
  }
}

TEST(FaultInjection, SignInCutOffMidAnswerLeavesNoSession) {
  const std::string prelogin =
      R"({"kdf":{"algorithm":"argon2id","salt":"AAAAAAAAAAAAAAAAAAAAAA==","memoryKiB":19456,)"
      R"("iterations":2,"parallelism":1},"policies":{}})";
  RawHttpPeer peer(by_line({
      {"POST /api/v1/auth/prelogin", sends(answer(200, prelogin))},
      {"POST /api/v1/auth/login",
       [](RawHttpPeer::Connection& c) {
         c.send(
             "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"userId\":\"u1\",\"accessToken\":");
         c.reset();
       }},
  }));
  AdminState state;
  auto result = dispatch(state, "admin_login",
                         {{"serverUrl", peer.address()},
                          {"email", "admin@acme.test"},
                          {"masterPassword", "correct horse battery staple"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("network error: ", 0), 0u) << result.error();
  EXPECT_EQ(lines_of(peer),
            (std::vector<std::string>{"POST /api/v1/auth/prelogin", "POST /api/v1/auth/login"}));
  // The password itself never went out; only the derived authentication key did.
  for (const auto& r : peer.requests()) {
    EXPECT_EQ(r.find("correct horse"), std::string::npos);
  }
  EXPECT_NE(peer.requests()[1].find("\"authKey\":\""), std::string::npos);
  {
    std::lock_guard lock(state.session_mutex);
    EXPECT_FALSE(state.session.has_value());
  }
  auto status = dispatch(state, "admin_status", Json::object());
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->json()["signedIn"], false) << status->dump();
}

}  // namespace
}  // namespace quillet::backend

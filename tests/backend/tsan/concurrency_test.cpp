// Many commands fired at once through the executor: they reach the server one after another,
// and an expired access token is refreshed exactly once. Built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quillet/backend/console_lock.hpp"
#include "quillet/backend/executor.hpp"
#include "support/fake_vault_server.hpp"
#include "support/session_fixture.hpp"

namespace quillet::backend {
namespace {

using core::Json;
using testing::FakeVaultServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;

// A server with rotating tokens: only the newest access token is accepted, and each refresh
// token works once. A second refresh with the same token would fail and show up as
// "session expired; sign in again".
class RotatingServer {
 public:
  RotatingServer() {
    server.fallback([this](const RecordedRequest& request) { return answer(request); });
  }

  ScriptedResponse answer(const RecordedRequest& request) {
    int now = ++in_flight;
    int seen = max_in_flight.load();
    while (now > seen && !max_in_flight.compare_exchange_weak(seen, now)) {
    }
    // Give an overlapping request the chance to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ScriptedResponse response;
    {
      std::lock_guard lock(mutex);
      if (request.path == "/auth/refresh") {
        ++refreshes;
        if (request.body == R"({"refreshToken":")" + refresh_token + R"("})") {
          ++generation;
          access_token = "access-" + std::to_string(generation + 1);
          refresh_token = "refresh-" + std::to_string(generation + 1);
          response = {200, R"({"accessToken":")" + access_token + R"(","refreshToken":")" +
                               refresh_token + R"("})"};
        } else {
          response = {401, ""};
        }
      } else if (request.header("authorization") != "Bearer " + access_token) {
        response = {401, ""};
      } else {
        response = {200, R"({"path":")" + request.path + R"("})"};
      }
    }
    --in_flight;
    return response;
  }

  FakeVaultServer server;
  std::atomic<int> in_flight{0};
  std::atomic<int> max_in_flight{0};
  std::mutex mutex;
  int refreshes = 0;
  int generation = 0;
  // The session starts with access-1 already expired on the server.
  std::string access_token = "expired";
  std::string refresh_token = "refresh-1";
};

TEST(Concurrency, CommandsNeverShareTheSessionAndRefreshOnce) {
  RotatingServer fake;
  AdminState state;
  testing::sign_in_directly(state, fake.server.address());
  const std::vector<std::pair<std::string, Json>> commands = {
      {"list_users", Json::object()},           {"list_groups", Json::object()},
      {"list_tenants", Json::object()},         {"get_policies", Json::object()},
      {"tenant_domains", {{"tenantId", "t1"}}}, {"admin_status", Json::object()},
  };
  constexpr int kCallers = 8;
  constexpr int kPerCaller = 12;

  std::vector<std::future<CommandResult>> answers;
  std::mutex answers_mutex;
  {
    Executor executor(state);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
      callers.emplace_back([&, t] {
        for (int i = 0; i < kPerCaller; ++i) {
          const auto& [name, args] = commands[(t + i) % commands.size()];
          auto promise = std::make_shared<std::promise<CommandResult>>();
          {
            std::lock_guard lock(answers_mutex);
            answers.push_back(promise->get_future());
          }
          executor.invoke(name, args, [promise](CommandResult result) {
            promise->set_value(std::move(result));
          });
        }
      });
    }
    for (auto& caller : callers) caller.join();
  }  // the executor finishes everything queued before it goes

  ASSERT_EQ(answers.size(), static_cast<size_t>(kCallers) * kPerCaller);
  for (auto& answer : answers) {
    CommandResult result = answer.get();
    ASSERT_TRUE(result) << result.error();
  }
  EXPECT_EQ(fake.max_in_flight.load(), 1);
  std::lock_guard lock(fake.mutex);
  EXPECT_EQ(fake.refreshes, 1);
  EXPECT_EQ(testing::stored_refresh_token(state), "refresh-2");
}

TEST(Concurrency, PlainCommandsAnswerInArrivalOrder) {
  RotatingServer fake;
  AdminState state;
  testing::sign_in_directly(state, fake.server.address());
  std::mutex order_mutex;
  std::vector<int> order;
  {
    Executor executor(state);
    for (int i = 0; i < 20; ++i) {
      executor.invoke(i % 2 ? "admin_status" : "list_users", Json::object(),
                      [&, i](const CommandResult&) {
                        std::lock_guard lock(order_mutex);
                        order.push_back(i);
                      });
    }
  }
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

// A lock arriving among reads on both queues, with the idle watch running beside them: each
// answer is the read's or the lock's refusal, and a refused read sent nothing.
TEST(Concurrency, ALockAmongCommandsRefusesWhatComesAfterIt) {
  FakeVaultServer server;
  server.fallback([](const RecordedRequest&) { return ScriptedResponse{200, "[]"}; });
  AdminState state;
  testing::sign_in_directly(state, server.address());
  AutoLockWatch watch(state);
  std::atomic<int> ok{0};
  std::atomic<int> refused{0};
  {
    Executor executor(state);
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
      callers.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) {
          const bool lock_now = t == 0 && i == 5;
          const char* name = lock_now ? "lock_console" : (i % 2 ? "list_groups" : "list_users");
          executor.invoke(name, Json::object(), [&, lock_now](CommandResult result) {
            if (lock_now) {
              EXPECT_TRUE(result) << result.error();
            } else if (result) {
              ++ok;
            } else {
              EXPECT_EQ(result.error(), kLocked);
              ++refused;
            }
          });
        }
      });
    }
    for (auto& caller : callers) caller.join();
    std::promise<CommandResult> after;
    executor.invoke("list_users", Json::object(),
                    [&](CommandResult result) { after.set_value(std::move(result)); });
    CommandResult last = after.get_future().get();
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error(), kLocked);
  }
  EXPECT_EQ(ok + refused, 59);
  EXPECT_GE(refused.load(), 1);
  EXPECT_EQ(server.request_count(), static_cast<size_t>(ok.load()));
  std::lock_guard lock(state.session_mutex);
  EXPECT_TRUE(state.session->locked);
}

}  // namespace
}  // namespace quillet::backend

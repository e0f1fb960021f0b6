// Many commands fired at once through the executor: reads reach the server together, writes
// one after another in the order they came, an expired access token is refreshed exactly once
// and a sign-out does not wait for the reads in flight. Built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quillet/backend/console_lock.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/backend/session_request.hpp"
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

TEST(Concurrency, ReadsShareTheSessionAtOnceAndRefreshOnce) {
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
  EXPECT_GT(fake.max_in_flight.load(), 1);
  std::lock_guard lock(fake.mutex);
  EXPECT_EQ(fake.refreshes, 1);
  EXPECT_EQ(testing::stored_refresh_token(state), "refresh-2");
}

// Answers each call through a promise; the futures in call order.
class Calls {
 public:
  explicit Calls(Executor& executor) : executor_(executor) {}
  std::shared_future<CommandResult> invoke(const std::string& name, Json args = Json::object()) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    std::shared_future<CommandResult> future = promise->get_future().share();
    executor_.invoke(name, std::move(args),
                     [promise](CommandResult result) { promise->set_value(std::move(result)); });
    return future;
  }

 private:
  Executor& executor_;
};

// Holds every read until `expected` of them are at the server at once (or a deadline passes,
// so a failing test ends), then answers them all.
class GatheringServer {
 public:
  explicit GatheringServer(int expected) : expected_(expected) {
    server.fallback([this](const RecordedRequest& request) {
      if (request.method != "GET") return ScriptedResponse{200, "null", {}};
      std::unique_lock lock(mutex_);
      ++arrived_;
      gathered_.notify_all();
      bool all = gathered_.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return (arrived_ >= expected_ && !held_) || released_; });
      return all ? ScriptedResponse{200, "[]", {}} : ScriptedResponse{503, "", {}};
    });
  }
  // Keeps the reads waiting past their gathering until release().
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    gathered_.notify_all();
  }
  bool wait_for_arrivals(int count) {
    std::unique_lock lock(mutex_);
    return gathered_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count; });
  }

  FakeVaultServer server;

 private:
  std::mutex mutex_;
  std::condition_variable gathered_;
  int expected_;
  int arrived_ = 0;
  bool held_ = false;
  bool released_ = false;
};

TEST(Concurrency, ReadsAreAtTheServerAllAtOnce) {
  // Fewer than the fake server's eight workers, fewer than the executor's read threads.
  constexpr int kReads = 6;
  GatheringServer fake(kReads);
  AdminState state;
  testing::sign_in_directly(state, fake.server.address());
  std::vector<std::shared_future<CommandResult>> answers;
  {
    Executor executor(state);
    Calls calls(executor);
    const char* reads[] = {"list_users",          "list_groups",      "list_tenants",
                           "list_shared_folders", "list_scim_tokens", "get_policies"};
    for (const char* name : reads) answers.push_back(calls.invoke(name));
  }
  for (auto& answer : answers) {
    const CommandResult& result = answer.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->dump(), "[]");
  }
  EXPECT_EQ(fake.server.request_count(), static_cast<size_t>(kReads));
}

TEST(Concurrency, ABurstOfUnauthorizedCostsOneRefreshAndOneRepeatEach) {
  RotatingServer fake;  // the session's access token has expired
  AdminState state;
  testing::sign_in_directly(state, fake.server.address());
  const std::vector<std::string> reads = {"list_users",   "list_groups",
                                          "list_tenants", "list_shared_folders",
                                          "get_policies", "list_scim_tokens"};
  std::vector<std::shared_future<CommandResult>> answers;
  {
    Executor executor(state);
    Calls calls(executor);
    for (const auto& name : reads) answers.push_back(calls.invoke(name));
  }
  for (auto& answer : answers) ASSERT_TRUE(answer.get()) << answer.get().error();
  std::map<std::string, int> sent;
  for (const auto& request : fake.server.requests()) ++sent[request.path];
  EXPECT_EQ(sent["/auth/refresh"], 1);
  for (const char* path : {"/admin/users", "/admin/groups", "/admin/tenants",
                           "/admin/shared-folders", "/admin/policies", "/admin/scim-tokens"}) {
    // Turned away with the old token at most once, then answered with the new one.
    EXPECT_GE(sent[path], 1) << path;
    EXPECT_LE(sent[path], 2) << path;
  }
  EXPECT_EQ(testing::stored_refresh_token(state), "refresh-2");
}

TEST(Concurrency, WritesReachTheServerInTheOrderTheyCameAmongReads) {
  RotatingServer fake;
  AdminState state;
  testing::sign_in_directly(state, fake.server.address());
  constexpr int kWrites = 16;
  std::vector<std::shared_future<CommandResult>> writes;
  std::vector<int> answered;
  std::mutex answered_mutex;
  {
    Executor executor(state);
    Calls calls(executor);
    for (int i = 0; i < kWrites; ++i) {
      calls.invoke("list_users");
      executor.invoke("create_group", Json{{"name", "group " + std::to_string(i)}},
                      [&, i](const CommandResult&) {
                        std::lock_guard lock(answered_mutex);
                        answered.push_back(i);
                      });
      calls.invoke("list_groups");
    }
  }
  std::vector<std::string> names;
  for (const auto& request : fake.server.requests()) {
    if (request.method != "POST" || request.path != "/admin/groups") continue;
    auto body = Json::parse(request.body, nullptr, false);
    names.push_back(body.value("name", std::string()));
  }
  std::vector<std::string> expected;
  std::vector<int> order;
  for (int i = 0; i < kWrites; ++i) {
    // The first one also meets the expired token, and is repeated after the refresh.
    if (i == 0 && names.size() == kWrites + 1) expected.push_back("group 0");
    expected.push_back("group " + std::to_string(i));
    order.push_back(i);
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(answered, order);
}

TEST(Concurrency, SignOutDoesNotWaitForReadsInFlightAndTheyAnswerSignedOut) {
  constexpr int kReads = 4;
  GatheringServer fake(kReads);
  fake.hold();
  AdminState state;
  testing::sign_in_directly(state, fake.server.address());
  std::vector<std::shared_future<CommandResult>> reads;
  {
    Executor executor(state);
    Calls calls(executor);
    for (const char* name : {"list_users", "list_groups", "list_tenants", "list_audit"}) {
      reads.push_back(calls.invoke(name, std::string(name) == "list_audit"
                                             ? Json{{"query", "?limit=500"}}
                                             : Json::object()));
    }
    ASSERT_TRUE(fake.wait_for_arrivals(kReads));
    auto out = calls.invoke("admin_logout");
    // Answered while every read is still held at the server.
    ASSERT_EQ(out.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(out.get()) << out.get().error();
    EXPECT_NE(out.get()->dump().find(R"("signedIn":false)"), std::string::npos);
    for (auto& read : reads) {
      EXPECT_EQ(read.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    }
    {
      std::lock_guard lock(state.session_mutex);
      EXPECT_FALSE(state.session.has_value());
    }
    fake.release();
  }
  for (auto& read : reads) {
    const CommandResult& result = read.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kNotSignedIn);
  }
  EXPECT_EQ(fake.server.request_count(), static_cast<size_t>(kReads));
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

// The bridge's reading of a page call and its answers, run against the real executor.
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "quillet/backend/admin_state.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/shell/command_bridge.hpp"

namespace qs = quillet::shell;

namespace {

TEST(CommandBridge, ReadsCalls) {
  auto call = qs::read_bridge_call(R"({"name":"move_user","args":{"userId":"u1"}})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->name, "move_user");
  ASSERT_TRUE(call->args.has_value());
  EXPECT_EQ(call->args->dump(), R"({"userId":"u1"})");

  // No args object: the page sent a bytes payload.
  for (const char* text : {R"({"name":"move_user"})", R"({"name":"move_user","args":[1,2]})",
                           R"({"name":"move_user","args":"x"})"}) {
    auto bytes = qs::read_bridge_call(text);
    ASSERT_TRUE(bytes.has_value()) << text;
    EXPECT_FALSE(bytes->args.has_value()) << text;
  }
}

TEST(CommandBridge, RefusesUnreadableCalls) {
  struct Case {
    // Compared as a prefix, because for text that is not JSON the message goes on with details
    // that the test does not fix.
    const char* text;
    const char* starts_with;
  };
  const Case cases[] = {
      {"", "invalid bridge call: "},
      {"{", "invalid bridge call: "},
      {"[]", "invalid bridge call: not an object"},
      {R"({"args":{}})", "invalid bridge call: no command name"},
      {R"({"name":7,"args":{}})", "invalid bridge call: no command name"},
  };
  for (const auto& c : cases) {
    auto call = qs::read_bridge_call(c.text);
    ASSERT_FALSE(call.has_value()) << c.text;
    EXPECT_TRUE(call.error().starts_with(c.starts_with)) << c.text << ": " << call.error();
  }
}

TEST(CommandBridge, AnswersAreJsonTextOrTheMessageUnchanged) {
  quillet::core::Json value = quillet::core::Json::object();
  // "b" is inserted before "a" and must come out first: the dump keeps insertion order and does
  // not sort the keys.
  value["b"] = 1;
  value["a"] = "x\xff";  // invalid UTF-8 from a server is replaced, not fatal
  const auto ok = qs::to_answer(quillet::backend::CommandResult(value));
  EXPECT_TRUE(ok.ok);
  // The single byte FF comes out as EF BF BD, the UTF-8 form of the replacement character U+FFFD.
  EXPECT_EQ(ok.text, "{\"b\":1,\"a\":\"x\xef\xbf\xbd\"}");
  const auto failed = qs::to_answer(quillet::core::err(std::string("not signed in")));
  EXPECT_FALSE(failed.ok);
  // A failure is passed on as plain text, without JSON quotes around it.
  EXPECT_EQ(failed.text, "not signed in");
}

// Points HOME at a temporary folder and clears XDG_DATA_HOME, which by convention takes precedence
// over HOME, so the tests stay out of the user's real data.
class BridgeWithExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time in separate folders.
    home_ = std::filesystem::temp_directory_path() /
            ("quillet-bridge-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // Turns the callback into a blocking call. The callback captures locals by reference, so it must
  // run exactly once: without an answer this waits forever, and a second one would touch variables
  // that are gone.
  qs::BridgeAnswer call(qs::CommandBridge& bridge, const std::string& message) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<qs::BridgeAnswer> answer;
    bridge.call(message, [&](qs::BridgeAnswer a) {
      std::lock_guard lock(mutex);
      answer = std::move(a);
      // Notified with the lock still held, so the waiting thread cannot return and destroy the
      // condition variable during the call.
      done.notify_one();
    });
    std::unique_lock lock(mutex);
    // The predicate also covers an answer that arrived before the wait began.
    done.wait(lock, [&] { return answer.has_value(); });
    return *answer;
  }

  std::filesystem::path home_;
};

TEST_F(BridgeWithExecutor, RoutesCallsAndBytesPayloads) {
  // Each object is built on the one before it, so they must be declared in this order and are
  // destroyed in reverse.
  quillet::backend::AdminState state;
  quillet::backend::Executor executor(state);
  qs::CommandBridge bridge(executor);

  struct Case {
    const char* message;
    bool ok;
    const char* text;
  };
  // Command names are case-sensitive. Nobody is signed in, yet move_user complains about its
  // arguments, so these are checked before the session. With userId given, the missing key named
  // is targetTenantId; with no args at all, it is userId.
  const Case cases[] = {
      {R"({"name":"admin_status","args":{}})", true,
       R"({"signedIn":false,"userId":null,"email":null,"serverUrl":null,"tenantId":null,"role":null})"},
      {R"({"name":"Admin_status","args":{}})", false, "Command Admin_status not found"},
      {R"({"name":"move_user","args":{"userId":"u1"}})", false,
       "command move_user missing required key targetTenantId"},
      {R"({"name":"move_user"})", false,
       "command move_user expected a value for key userId but the IPC call used a bytes payload"},
      {R"({"name":"list_users","args":{}})", false, "not signed in"},
      {R"({"args":{}})", false, "invalid bridge call: no command name"},
  };
  for (const auto& c : cases) {
    const auto answer = call(bridge, c.message);
    EXPECT_EQ(answer.ok, c.ok) << c.message;
    EXPECT_EQ(answer.text, c.text) << c.message;
  }
  // Read right after the last answer, so a call must leave the count by the time its answer is
  // delivered, failed calls included.
  EXPECT_EQ(bridge.in_flight(), 0u);
}

}  // namespace

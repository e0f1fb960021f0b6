// The bridge's reading of a page call and its answers, run against the real executor.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

// The master password is decoded once into the arguments and blanked out of the text
// before the JSON reader runs, so the reader's buffers never hold it.
TEST(CommandBridge, TakesSecretsOutOfTheTextBeforeParsing) {
  struct Case {
    std::string text;
    std::string password;  // as the arguments must hold it
  };
  const Case cases[] = {
      {R"({"name":"admin_login","args":{"email":"a@b.c","masterPassword":"pass word 1"}})",
       "pass word 1"},
      // Escapes, a surrogate pair and raw UTF-8 decode as the JSON reader would.
      {R"({"name":"admin_login","args":{"masterPassword":"q\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u20ac€"}})",
       "q\"\\/\b\f\n\r\t\u00e9\U0001F600\u20ac\u20ac"},
      // A repeated member keeps its last value, as a plain parse does.
      {R"({"name":"admin_sso_complete","args":{"masterPassword":"first","masterPassword":"second"}})",
       "second"},
      // A member name written with an escape is the same member.
      {R"({"name":"admin_login","args":{"master\u0050assword":"long enough to leave the inline buffer"}})",
       "long enough to leave the inline buffer"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    auto call = qs::read_bridge_call(std::span<char>(text.data(), text.size()));
    ASSERT_TRUE(call.has_value()) << c.text << ": " << call.error();
    ASSERT_TRUE(call->args.has_value()) << c.text;
    EXPECT_EQ((*call->args)["masterPassword"], c.password) << c.text;
    EXPECT_EQ(text.size(), c.text.size());
    EXPECT_EQ(text.find(c.password), std::string::npos) << text;
    EXPECT_NE(text.find(R"(""  )"), std::string::npos) << text;
  }

  // Elsewhere the member is only blanked in the text and restored in the tree; a value that
  // is not a string is left alone.
  std::string nested = R"({"name":"x","args":{"list":[{"masterPassword":"deep secret"}],)"
                       R"("masterPassword":7}})";
  auto call = qs::read_bridge_call(std::span<char>(nested.data(), nested.size()));
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->args->dump(),
            R"({"list":[{"masterPassword":"deep secret"}],"masterPassword":7})");
  EXPECT_EQ(nested.find("deep secret"), std::string::npos);
  quillet::backend::CallArguments held(std::move(*call->args));
  held.wipe();
  EXPECT_EQ(held.json().dump(), R"({"list":[{"masterPassword":""}],"masterPassword":7})");

  // A secret that is not a valid JSON string is refused, and still blanked.
  const char* invalid[] = {R"({"name":"x","args":{"masterPassword":"bad \x escape"}})",
                           R"({"name":"x","args":{"masterPassword":"lone \ud800 half"}})",
                           "{\"name\":\"x\",\"args\":{\"masterPassword\":\"bad \xc3\x28 byte\"}}",
                           "{\"name\":\"x\",\"args\":{\"masterPassword\":\"tab\there\"}}"};
  for (const char* bad : invalid) {
    std::string text = bad;
    auto refused = qs::read_bridge_call(std::span<char>(text.data(), text.size()));
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error(), "invalid bridge call: a secret member is not a valid JSON string");
    EXPECT_EQ(text.find("escape"), std::string::npos) << text;
    EXPECT_EQ(text.find("half"), std::string::npos) << text;
    EXPECT_EQ(text.find("byte"), std::string::npos) << text;
    EXPECT_EQ(text.find("here"), std::string::npos) << text;
  }
}

TEST(CommandBridge, RefusesUnreadableCalls) {
  struct Case {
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

class BridgeWithExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() /
            ("quillet-bridge-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  qs::BridgeAnswer call(qs::CommandBridge& bridge, const std::string& message) {
    std::string text = message;
    auto result = call(bridge, std::span<char>(text.data(), text.size()));
    return result;
  }

  qs::BridgeAnswer call(qs::CommandBridge& bridge, std::span<char> text) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<qs::BridgeAnswer> answer;
    bridge.call(text, [&](qs::BridgeAnswer a) {
      std::lock_guard lock(mutex);
      answer = std::move(a);
      done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answer.has_value(); });
    return *answer;
  }

  std::filesystem::path home_;
};

TEST_F(BridgeWithExecutor, RoutesCallsAndBytesPayloads) {
  quillet::backend::AdminState state;
  quillet::backend::Executor executor(state);
  qs::CommandBridge bridge(executor);

  struct Case {
    const char* message;
    bool ok;
    const char* text;
  };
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
  EXPECT_EQ(bridge.in_flight(), 0u);
}

// Copies of `needle` in this process's readable memory outside [skip, skip + skip_size).
size_t copies_in_this_process(std::string_view needle, const char* skip, size_t skip_size) {
  std::ifstream maps("/proc/self/maps");
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(mem, 0) << "cannot open /proc/self/mem";
  if (mem < 0) return 0;
  constexpr size_t kChunk = size_t{1} << 20;
  std::vector<char> buffer(kChunk);
  const auto skip_at = reinterpret_cast<uintptr_t>(skip);
  auto scan_range = [&](uintptr_t start, uintptr_t end) {
    size_t hits = 0;
    for (uintptr_t at = start; at < end;) {
      const size_t want = std::min<uintptr_t>(kChunk, end - at);
      const ssize_t got = ::pread(mem, buffer.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;
      const bool final_chunk = at + static_cast<uintptr_t>(got) >= end;
      const char* from = buffer.data();
      const char* last = buffer.data() + got;
      while (from < last) {
        const void* hit =
            ::memmem(from, static_cast<size_t>(last - from), needle.data(), needle.size());
        if (hit == nullptr) break;
        const auto* h = static_cast<const char*>(hit);
        if (final_chunk || h < last - (needle.size() - 1)) ++hits;
        from = h + 1;
      }
      if (static_cast<size_t>(got) < want || final_chunk) break;
      at += static_cast<uintptr_t>(got) - (needle.size() - 1);
    }
    return hits;
  };
  size_t found = 0;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.empty() || perms[0] != 'r') continue;
    const uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    if (end - start > (uintptr_t{1} << 32)) continue;
    // The address sanitizer's shadow holds only its own state bytes.
    if (start >= 0x7fff7000 && end <= 0x10007fff8000) continue;
    // Only the skipped bytes are left out: the kernel may merge their page with others.
    if (start < skip_at + skip_size && skip_at < end) {
      if (start < skip_at) found += scan_range(start, skip_at);
      if (skip_at + skip_size < end) found += scan_range(skip_at + skip_size, end);
    } else {
      found += scan_range(start, end);
    }
  }
  ::close(mem);
  std::fill(buffer.begin(), buffer.end(), '\0');
  return found;
}

// The window's half of a sign-in: the script message is read in place and wiped by its
// owner, and nothing the bridge makes of it keeps the master password.
TEST_F(BridgeWithExecutor, LeavesNoCopyOfTheMasterPassword) {
  quillet::backend::AdminState state;
  quillet::backend::Executor executor(state);
  qs::CommandBridge bridge(executor);

  // The test's own copies live in one private page that the scan leaves out; the password
  // is made here, so it is in no other part of the program.
  constexpr size_t kPage = 4096;
  void* mapped = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* page = static_cast<char*>(mapped);
  std::random_device random;
  int length =
      std::snprintf(page, 64, "window bridge scan %08x%08x%08x", random(), random(), random());
  const std::string_view password(page, static_cast<size_t>(length));
  char* message = page + 128;
  length = std::snprintf(message, 512,
                         R"({"name":"admin_login","args":{"serverUrl":"http://127.0.0.1:1",)"
                         R"("email":"a@acme.test","masterPassword":"%.*s"}})",
                         static_cast<int>(password.size()), password.data());
  const std::string_view needle = password.substr(password.size() - 24);

  // The call's text on the heap, as the script message is: the control shows the scan sees it.
  std::vector<char> text(message, message + length);
  EXPECT_EQ(copies_in_this_process(needle, page, kPage), 1u);
  const auto answer = call(bridge, std::span<char>(text.data(), text.size()));
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.text.starts_with("network error")) << answer.text;
  // The message's owner wipes it, as the window does with the script message.
  std::fill(text.begin(), text.end(), '\0');

  EXPECT_EQ(copies_in_this_process(needle, page, kPage), 0u);
  std::memset(page, 0, kPage);
  ::munmap(page, kPage);
}

}  // namespace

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
#include "quillet/shell/command_bridge.hpp"

namespace qs = quillet::shell;

namespace {

// A frame as the relay posts it: "{name length} {name} {arguments}".
std::string frame(std::string_view name, std::string_view arguments) {
  return std::to_string(name.size()) + " " + std::string(name) + " " + std::string(arguments);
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

  std::string call(qs::CommandBridge& bridge, const std::string& message) {
    std::string text = message;
    auto result = call(bridge, std::span<char>(text.data(), text.size()));
    return result;
  }

  std::string call(qs::CommandBridge& bridge, std::span<char> text) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::string> answer;
    bridge.call(text, [&](std::string a) {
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
    std::string message;
    const char* framed;
  };
  const Case cases[] = {
      {frame("admin_status", "{}"),
       R"({"ok":{"signedIn":false,"userId":null,"email":null,"serverUrl":null,"tenantId":null,"role":null}})"},
      {frame("Admin_status", "{}"), R"({"err":"Command Admin_status not found"})"},
      {frame("move_user", R"({"userId":"u1"})"),
       R"({"err":"command move_user missing required key targetTenantId"})"},
      {frame("move_user", ""),
       R"({"err":"command move_user expected a value for key userId but the IPC call used a bytes payload"})"},
      {frame("move_user", "[1,2]"),
       R"({"err":"command move_user expected a value for key userId but the IPC call used a bytes payload"})"},
      {frame("list_users", "{}"), R"({"err":"not signed in"})"},
      {"{}", R"({"err":"invalid bridge call: no command name"})"},
      // Only a save may be larger than a call.
      {frame("list_users", std::string(qs::kMaxCallBytes, ' ')),
       R"({"err":"invalid bridge call: too large"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(bridge, c.message), c.framed) << c.message.substr(0, 80);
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
                         R"(11 admin_login {"serverUrl":"http://127.0.0.1:1",)"
                         R"("email":"a@acme.test","masterPassword":"%.*s"})",
                         static_cast<int>(password.size()), password.data());
  const std::string_view needle = password.substr(password.size() - 24);

  // The call's frame on the heap, as the script message is: the control shows the scan sees it.
  std::vector<char> text(message, message + length);
  EXPECT_EQ(copies_in_this_process(needle, page, kPage), 1u);
  const auto answer = call(bridge, std::span<char>(text.data(), text.size()));
  EXPECT_TRUE(answer.starts_with(R"({"err":"network error)")) << answer;
  // The message's owner wipes it, as the window does with the script message.
  std::fill(text.begin(), text.end(), '\0');

  EXPECT_EQ(copies_in_this_process(needle, page, kPage), 0u);
  std::memset(page, 0, kPage);
  ::munmap(page, kPage);
}

}  // namespace

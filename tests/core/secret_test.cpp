#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "quillet/core/secret.hpp"

namespace quillet {
namespace {

using core::SecretBytes;

static_assert(!std::is_copy_constructible_v<SecretBytes>);
static_assert(!std::is_copy_assignable_v<SecretBytes>);
static_assert(std::is_nothrow_move_constructible_v<SecretBytes>);

TEST(SecretBytes, MakingMovingAndWiping) {
  SecretBytes zeros(4);
  EXPECT_EQ(zeros.size(), 4u);
  EXPECT_EQ(zeros.data()[3], 0);

  SecretBytes text = SecretBytes::from_text("key");
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text.data()[0], 'k');

  SecretBytes copy = text.clone();
  EXPECT_NE(copy.data(), text.data());
  EXPECT_TRUE(core::equal_constant_time(copy.span(), text.span()));

  SecretBytes moved = std::move(text);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_TRUE(text.empty());  // NOLINT: the moved-from state is part of the contract
  EXPECT_EQ(text.data(), nullptr);

  moved = std::move(zeros);
  EXPECT_EQ(moved.size(), 4u);
  moved.wipe();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.data(), nullptr);
  moved.wipe();  // twice is fine
  EXPECT_TRUE(SecretBytes().clone().empty());
}

TEST(SecretBytes, ConstantTimeComparison) {
  const core::Bytes a{1, 2, 3};
  const core::Bytes b{1, 2, 4};
  const core::Bytes shorter{1, 2};
  EXPECT_TRUE(core::equal_constant_time(a, a));
  EXPECT_FALSE(core::equal_constant_time(a, b));
  EXPECT_FALSE(core::equal_constant_time(a, shorter));
  EXPECT_TRUE(core::equal_constant_time(core::Bytes{}, core::Bytes{}));
}

TEST(SecretBytes, WipeString) {
  std::string text = "a master password that is long enough to live on the heap";
  const char* storage = text.data();
  const size_t length = text.size();
  core::wipe_string(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.data(), storage);  // same buffer, now zeros
  for (size_t i = 0; i < length; ++i) EXPECT_EQ(storage[i], '\0');
}

// Locked memory of this process in KiB, as the kernel counts it.
size_t locked_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmLck:", 0) == 0) return std::stoul(line.substr(6));
  }
  return SIZE_MAX;
}

size_t pages_under(const std::vector<std::unique_ptr<SecretBytes>>& buffers) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  std::set<uintptr_t> pages;
  for (const auto& b : buffers) {
    if (!b) continue;
    const auto start = reinterpret_cast<uintptr_t>(b->data());
    for (uintptr_t p = start & ~(page - 1); p < start + b->size(); p += page) pages.insert(p);
  }
  return pages.size() * (page / 1024);
}

// Small buffers share pages: a page stays locked while any buffer on it lives.
TEST(SecretBytes, LiveBuffersAreLockedInMemory) {
  const size_t before = locked_kib();
  ASSERT_NE(before, SIZE_MAX);
  std::vector<std::unique_ptr<SecretBytes>> buffers;
  buffers.reserve(301);
  for (int i = 0; i < 300; ++i) buffers.push_back(std::make_unique<SecretBytes>(48));
  buffers.push_back(std::make_unique<SecretBytes>(size_t{64} << 10));
  EXPECT_EQ(locked_kib() - before, pages_under(buffers));
  for (size_t i = 0; i < buffers.size(); i += 2) buffers[i].reset();
  EXPECT_EQ(locked_kib() - before, pages_under(buffers));
  buffers[1]->wipe();
  buffers[1].reset(new SecretBytes(std::move(*buffers[3])));  // moved: still locked once
  buffers[3].reset();
  EXPECT_EQ(locked_kib() - before, pages_under(buffers));
  buffers.clear();
  EXPECT_EQ(locked_kib(), before);
}

// Without the right to lock memory, buffers work all the same.
TEST(SecretBytes, WorkWhenMemoryCannotBeLocked) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root locks without limit: drop that right first.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (syscall(SYS_capget, &header, caps) != 0) _exit(10);
    caps[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
    if (syscall(SYS_capset, &header, caps) != 0) _exit(11);
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) _exit(12);
    {
      SecretBytes key = SecretBytes::from_text("0123456789abcdef0123456789abcdef");
      SecretBytes big(size_t{1} << 20);
      big.data()[12345] = 7;
      if (locked_kib() != 0) _exit(13);
      if (key.size() != 32 || key.data()[31] != 'f' || big.data()[12345] != 7) _exit(14);
      SecretBytes moved = std::move(key);
      if (moved.data()[0] != '0') _exit(15);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillet

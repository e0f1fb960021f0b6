#include <gtest/gtest.h>

#include <type_traits>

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

}  // namespace
}  // namespace quillet

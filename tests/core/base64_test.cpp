#include <gtest/gtest.h>

#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using core::Bytes;

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    const Bytes bytes(plain.begin(), plain.end());
    EXPECT_EQ(core::base64_encode(bytes), encoded);
    const auto decoded = core::base64_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base64, AllByteValuesAndWireSizes) {
  Bytes all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  const std::string text = core::base64_encode(all);
  EXPECT_NE(text.find('+'), std::string::npos);
  EXPECT_NE(text.find('/'), std::string::npos);
  EXPECT_EQ(*core::base64_decode(text), all);
  for (const auto& [bytes, chars] :
       {std::pair{16u, 24u}, std::pair{32u, 44u}, std::pair{72u, 96u}, std::pair{80u, 108u}}) {
    const Bytes random = core::random_bytes(bytes);
    const std::string encoded = core::base64_encode(random);
    EXPECT_EQ(encoded.size(), chars);
    EXPECT_EQ(*core::base64_decode(encoded), random);
  }
}

// Which message each kind of bad text gets (the rule is written down in base64.cpp).
TEST(Base64, DecoderMessages) {
  const std::pair<std::string, std::string> cases[] = {
      // URL-safe symbols, whitespace, line breaks and other bytes: the first one is named.
      {"Zm9v-w==", "Invalid symbol 45, offset 4."},
      {"Zm9v_w==", "Invalid symbol 95, offset 4."},
      {" Zm9v", "Invalid symbol 32, offset 0."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"Zm9v\r\nZm9v", "Invalid symbol 13, offset 4."},
      {"Zm9v\xC3\xA9", "Invalid symbol 195, offset 4."},
      {"Zg==\t", "Invalid symbol 9, offset 4."},
      // "=" in the middle: named at its offset.
      {"Zg==Zm9v", "Invalid symbol 61, offset 2."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"=Zm9", "Invalid symbol 61, offset 0."},
      // A lone symbol in the last group carries no byte.
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid input length: 5"},
      {"Z===", "Invalid input length: 1"},
      // Missing, short or surplus padding.
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg===", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zm9v====", "Invalid padding"},
      {"=", "Invalid padding"},
      {"====", "Invalid padding"},
      // Unused low bits of the last symbol must be zero.
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vYh==", "Invalid last symbol 104, offset 5."},
  };
  for (const auto& [text, message] : cases) {
    const auto r = core::base64_decode(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

}  // namespace
}  // namespace quillet

#pragma once
// Small helpers shared by the core tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::test {

// Test vectors are written in hex; a vector that is not is a mistake in the test.
inline core::Bytes hex(std::string_view text) {
  auto bytes = core::hex_decode(text);
  EXPECT_TRUE(bytes.has_value()) << "not hex: " << text;
  return bytes.value_or(core::Bytes());
}

inline std::string to_hex(std::span<const uint8_t> bytes) {
  return core::hex_encode(bytes);
}

inline core::SecretBytes secret_hex(std::string_view text) {
  return core::SecretBytes(hex(text));
}

// The cheapest costs the console accepts, with two lanes so that lanes are exercised.
inline constexpr core::KdfParams kCheap{19456, 2, 2};
inline constexpr const char* kRefused =
    "the server asked for key-derivation settings this console does not accept";

inline core::SecretBytes key_of(uint8_t fill) {
  return core::SecretBytes(core::Bytes(32, fill));
}

inline core::Json load_test_data(const std::string& relative) {
  std::ifstream file(std::filesystem::path(QUILLET_TEST_DATA) / relative);
  return core::Json::parse(file);
}

// The random source of libsodium, with a way to count draws and to script the bytes it
// gives (see random_source.cpp).
struct RandomSource {
  static uint64_t draws();
  // Until cleared, every draw takes bytes from `next` in order (and fails the test when it
  // runs out).
  static void script(std::vector<uint8_t> bytes);
  static void clear_script();
  static size_t scripted_left();
};

}  // namespace quillet::test

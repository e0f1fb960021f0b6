#pragma once
// Small helpers shared by the core tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "quillet/core/json.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::test {

inline core::Bytes hex(std::string_view text) {
  core::Bytes out;
  auto nibble = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return static_cast<uint8_t>(c - 'A' + 10);
  };
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  }
  return out;
}

inline std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline core::SecretBytes secret_hex(std::string_view text) {
  return core::SecretBytes(hex(text));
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

#include "quillet/core/base64.hpp"

#include <array>
#include <string>

// Strict standard Base64. Which message a bad text gets is decided in this order:
//  1. Any byte outside "A-Za-z0-9+/=" (URL-safe "-" and "_", whitespace, line breaks,
//     non-ASCII) is "Invalid symbol {byte}, offset {offset}." for the first such byte.
//     A "=" that is followed by a symbol again ("=" in the middle) is reported the same
//     way, at the offset of that first "=".
//  2. Symbols (before the padding) that leave exactly one symbol in the last group can
//     carry no byte: "Invalid input length: {symbol count}".
//  3. Padding that is missing, short or too long (total length not a multiple of 4 with
//     well-placed symbols, "QQ", "QQ=", "QUJD=", "QQ===") is "Invalid padding".
//  4. Non-zero unused low bits in the last symbol are
//     "Invalid last symbol {byte}, offset {offset}.".
// The empty text decodes to no bytes.

namespace quillet::core {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = make_decode_table();

std::string invalid_symbol(uint8_t byte, size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t n = uint32_t{bytes[i]} << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<Bytes, std::string> base64_decode(std::string_view text) {
  // 1. Symbols, and where the padding starts.
  size_t symbols = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte == '=') {
      if (symbols == text.size()) symbols = i;
      continue;
    }
    if (kDecode[byte] == kInvalid) return err(invalid_symbol(byte, i));
    if (symbols != text.size()) return err(invalid_symbol('=', symbols));
  }
  const size_t padding = text.size() - symbols;

  // 2. A lone symbol in the last group.
  if (symbols % 4 == 1) return err("Invalid input length: " + std::to_string(symbols));

  // 3. Exactly the canonical padding.
  const size_t expected_padding = (4 - symbols % 4) % 4;
  if (padding != expected_padding) return err(std::string("Invalid padding"));

  Bytes out;
  out.reserve(symbols / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | kDecode[static_cast<uint8_t>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // 4. Leftover bits (2 or 4) belong to the last symbol and must be zero.
  if (bits != 0 && acc != 0) {
    const size_t last = symbols - 1;
    return err("Invalid last symbol " + std::to_string(static_cast<uint8_t>(text[last])) +
               ", offset " + std::to_string(last) + ".");
  }
  return out;
}

}  // namespace quillet::core

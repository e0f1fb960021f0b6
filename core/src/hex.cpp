/*
 * Turns bytes into hex text and back; the digit reader takes both letter cases. Decoding fills a
 * buffer of known size, and the allocating form first sizes that buffer from the text.
 */
#include "quillet/core/hex.hpp"

#include <algorithm>

namespace quillet::core {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_hex(std::string& out, std::span<const uint8_t> bytes, HexCase letters) {
  const char* digits = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out.reserve(out.size() + bytes.size() * 2);
  for (const uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
}

std::string hex_encode(std::span<const uint8_t> bytes, HexCase letters) {
  std::string out;
  append_hex(out, bytes, letters);
  return out;
}

// The text must hold exactly two digits per output byte. On failure the whole of out is zeroed, so
// no half-decoded bytes stay behind.
bool hex_decode_into(std::string_view text, std::span<uint8_t> out) {
  if (text.size() != out.size() * 2) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return false;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = hex_digit_value(text[2 * i]);
    const int low = hex_digit_value(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      std::fill(out.begin(), out.end(), uint8_t{0});
      return false;
    }
    // The shift binds before the or: "2f" gives 2 << 4 | 15 = 47.
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

std::optional<Bytes> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  if (!hex_decode_into(text, out)) return std::nullopt;
  return out;
}

}  // namespace quillet::core

#pragma once
// Hexadecimal text of bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillet/core/secret.hpp"

namespace quillet::core {

enum class HexCase { Lower, Upper };

// The value of one hex digit (either case), or -1.
int hex_digit_value(char c);
// Two digits a byte, appended to `out`.
void append_hex(std::string& out, std::span<const uint8_t> bytes, HexCase letters = HexCase::Lower);
std::string hex_encode(std::span<const uint8_t> bytes, HexCase letters = HexCase::Lower);
// Reads exactly `out.size()` bytes from `text` (digits of either case); false when the text
// has another length or a non-digit, and `out` is then all zeros.
bool hex_decode_into(std::string_view text, std::span<uint8_t> out);
// None when the text is not an even run of hex digits.
std::optional<Bytes> hex_decode(std::string_view text);

}  // namespace quillet::core

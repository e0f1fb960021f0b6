// Base64 both ways. The first byte picks the direction: even decodes the rest as text, odd
// encodes the rest as bytes. A decoded text must encode back to itself (the decoder is strict,
// so there is exactly one text per byte string), and a refusal must be one of the decoder's
// four messages with numbers that point at the right place.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillet/core/base64.hpp"

namespace {

bool is_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

std::optional<size_t> number_at(std::string_view text, size_t& pos) {
  size_t value = 0;
  auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + pos) return std::nullopt;
  pos = static_cast<size_t>(end - text.data());
  return value;
}

// "{prefix}{byte}, offset {offset}." naming a byte that really is at that offset.
bool names_byte(std::string_view message, std::string_view prefix, std::string_view input) {
  if (message.substr(0, prefix.size()) != prefix) return false;
  size_t pos = prefix.size();
  auto byte = number_at(message, pos);
  if (!byte || message.substr(pos, 9) != ", offset ") return false;
  pos += 9;
  auto offset = number_at(message, pos);
  if (!offset || message.substr(pos) != ".") return false;
  return *offset < input.size() && static_cast<unsigned char>(input[*offset]) == *byte;
}

bool known_refusal(std::string_view message, std::string_view input) {
  if (message == "Invalid padding") return true;
  if (names_byte(message, "Invalid symbol ", input)) {
    // Everything before the named byte is a symbol or padding.
    size_t pos = message.find(", offset ") + 9;
    size_t offset = *number_at(message, pos);
    for (size_t i = 0; i < offset; ++i) {
      auto c = static_cast<unsigned char>(input[i]);
      if (!is_alphabet(c) && c != '=') return false;
    }
    return true;
  }
  if (names_byte(message, "Invalid last symbol ", input)) return true;
  constexpr std::string_view kLength = "Invalid input length: ";
  if (message.substr(0, kLength.size()) == kLength) {
    size_t pos = kLength.size();
    auto count = number_at(message, pos);
    return count && pos == message.size() && *count % 4 == 1 && *count <= input.size();
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool encode_first = (data[0] & 1) != 0;
  std::span<const uint8_t> rest(data + 1, size - 1);
  if (encode_first) {
    std::string text = quillet::core::base64_encode(rest);
    if (text.size() != (rest.size() + 2) / 3 * 4) __builtin_trap();
    auto back = quillet::core::base64_decode(text);
    if (!back || back->size() != rest.size()) __builtin_trap();
    for (size_t i = 0; i < rest.size(); ++i) {
      if ((*back)[i] != rest[i]) __builtin_trap();
    }
    return 0;
  }
  std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  auto decoded = quillet::core::base64_decode(text);
  if (decoded) {
    if (quillet::core::base64_encode(std::span<const uint8_t>(decoded->data(), decoded->size())) !=
        text) {
      __builtin_trap();
    }
  } else if (!known_refusal(decoded.error(), text)) {
    __builtin_trap();
  }
  return 0;
}

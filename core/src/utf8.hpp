#pragma once
// Just enough UTF-8 for trimming and checking typed text.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillet::core::detail {

struct DecodedChar {
  char32_t code_point;  // U+FFFD stands for a malformed sequence
  size_t length;        // bytes consumed, at least 1
  bool valid;
};

// Decodes the character at `pos` (strict: no overlong forms, no surrogates, <= U+10FFFF).
// White space is the Unicode White_Space property.
inline DecodedChar decode_utf8_at(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};
  size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1, false};
  }
  if (pos + length > text.size()) return {0xFFFD, 1, false};
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1, false};
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1, false};
  return {cp, length, true};
}

inline bool is_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const DecodedChar c = decode_utf8_at(text, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

inline bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

inline std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const DecodedChar c = decode_utf8_at(text, begin);
    if (!c.valid || !is_unicode_whitespace(c.code_point)) break;
    begin += c.length;
  }
  // Walk forward again to find where the trailing run of white space starts.
  size_t end = begin;
  for (size_t pos = begin; pos < text.size();) {
    const DecodedChar c = decode_utf8_at(text, pos);
    pos += c.length;
    if (!c.valid || !is_unicode_whitespace(c.code_point)) end = pos;
  }
  return text.substr(begin, end - begin);
}

inline bool contains_unicode_whitespace(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const DecodedChar c = decode_utf8_at(text, pos);
    if (c.valid && is_unicode_whitespace(c.code_point)) return true;
    pos += c.length;
  }
  return false;
}

}  // namespace quillet::core::detail

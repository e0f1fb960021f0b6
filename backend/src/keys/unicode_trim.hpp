#pragma once
// Removes leading and trailing Unicode white space from UTF-8 text.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::backend::keys {

inline bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length and value of the UTF-8 sequence at `i` (a stray byte counts as itself).
inline uint32_t code_point_at(std::string_view s, size_t i, size_t* length) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = 1;
  uint32_t cp = b;
  if (b >= 0xF0 && b < 0xF8) {
    len = 4;
    cp = b & 0x07;
  } else if (b >= 0xE0 && b < 0xF0) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xC0 && b < 0xE0) {
    len = 2;
    cp = b & 0x1F;
  }
  if (i + len > s.size()) {
    *length = 1;
    return b;
  }
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *length = len;
  return cp;
}

inline std::string trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  size_t end = 0;  // one past the last non-space character
  bool seen = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 1;
    const uint32_t cp = code_point_at(text, i, &len);
    if (!is_unicode_space(cp)) {
      if (!seen) begin = i;
      seen = true;
      end = i + len;
    }
    i += len;
  }
  if (!seen) return std::string();
  return std::string(text.substr(begin, end - begin));
}

// Number of Unicode scalar values in valid UTF-8.
inline size_t character_count(std::string_view text) {
  size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace quillet::backend::keys

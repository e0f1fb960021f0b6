/*
 * Decodes the raw text between a JSON string's quotes, appending UTF-8 to out; when it returns
 * false, out keeps whatever was decoded before the bad spot.
 */
#include "quillet/core/json_escapes.hpp"

#include <cstdint>

#include "quillet/core/hex.hpp"
#include "quillet/core/utf8.hpp"

namespace quillet::core {

bool decode_json_string(std::string_view raw, std::string& out) {
  size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      const DecodedChar decoded = decode_utf8_at(raw, i);
      if (!decoded.valid) return false;
      out.append(raw.data() + i, decoded.length);
      i += decoded.length;
      continue;
    }
    if (++i >= raw.size()) return false;
    const char escaped = raw[i++];
    if (const int plain = json_short_escape(escaped); plain >= 0) {
      out += static_cast<char>(plain);
      continue;
    }
    switch (escaped) {
      case 'u': {
        // Reads four hex digits at i, and moves i past them only when all are valid.
        const auto unit = [&](uint32_t& value) {
          if (i + 4 > raw.size()) return false;
          value = 0;
          for (size_t k = 0; k < 4; ++k) {
            const int digit = hex_digit_value(raw[i + k]);
            if (digit < 0) return false;
            value = value * 16 + static_cast<uint32_t>(digit);
          }
          i += 4;
          return true;
        };
        uint32_t code = 0;
        if (!unit(code)) return false;
        // A low surrogate is valid only as the second half of a pair.
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          uint32_t second = 0;
          if (i + 2 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u') return false;
          i += 2;
          if (!unit(second) || second < 0xDC00 || second > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
        }
        append_utf8(out, code);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace quillet::core

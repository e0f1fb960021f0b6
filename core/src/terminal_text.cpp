/*
 * Makes text printable on a terminal as one line: it decodes one character at a time, copies
 * ordinary ones unchanged and writes controls, direction marks and malformed bytes as visible
 * escapes.
 */
#include "quillet/core/terminal_text.hpp"

#include <cstdio>

#include "quillet/core/utf8.hpp"

namespace quillet::core {

namespace {

bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const DecodedChar decoded = decode_utf8_at(text, at);
    char escape[16];
    if (!decoded.valid) {
      for (size_t i = 0; i < decoded.length; ++i) {
        // The cast through unsigned char keeps byte 0xFF at \xff; a negative char would be
        // sign-extended to eight digits.
        std::snprintf(escape, sizeof escape, "\\x%02x",
                      static_cast<unsigned>(static_cast<unsigned char>(text[at + i])));
        out += escape;
      }
    } else if (decoded.code_point == '\\') {
      // Doubled so that a typed backslash and n stay distinct from an escaped line break.
      out += "\\\\";
    } else if (decoded.code_point == '\n') {
      out += "\\n";
    } else if (decoded.code_point == '\r') {
      out += "\\r";
    } else if (decoded.code_point == '\t') {
      out += "\\t";
    } else if (needs_escape(decoded.code_point)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(decoded.code_point));
      out += escape;
    } else {
      out.append(text.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return out;
}

}  // namespace quillet::core

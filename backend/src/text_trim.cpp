/*
 * Trimming works on whole code points, not bytes: one loop walks forward from the front, then
 * another walks back from the end, each decoding a single UTF-8 sequence and testing it against a
 * fixed list. Either loop stops at the first sequence that is not white space or does not decode,
 * so empty or all-blank text gives an empty string.
 */
#include "text_trim.hpp"

#include <cstdint>
#include <optional>

namespace quillet::backend {
namespace {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Decodes one UTF-8 sequence at `pos`; none for a malformed one (kept as text, not trimmed).
std::optional<uint32_t> decode_at(std::string_view s, size_t pos, size_t& length) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  size_t n = (b0 & 0xe0) == 0xc0 ? 2 : (b0 & 0xf0) == 0xe0 ? 3 : (b0 & 0xf8) == 0xf0 ? 4 : 0;
  if (n == 0 || pos + n > s.size()) return std::nullopt;
  // Keeps the payload bits of the lead byte. For e3 80 80, n is 3 and the mask 0x0f, leaving 3;
  // two shifts by six then give 0x3000.
  uint32_t c = b0 & (0x7f >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((byte(pos + i) & 0xc0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(pos + i) & 0x3f);
  }
  length = n;
  return c;
}

// Start of the UTF-8 sequence that ends just before `end`.
size_t sequence_start_before(std::string_view s, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<uint8_t>(s[start]) & 0xc0) == 0x80) --start;
  return start;
}

}  // namespace

std::string trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = 0;
    auto c = decode_at(text, begin, length);
    if (!c || !is_white_space(*c)) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = sequence_start_before(text, end);
    size_t length = 0;
    auto c = decode_at(text, start, length);
    // The length must reach `end` exactly: for a space followed by a stray 0x80, the step back
    // lands on the space, whose length 1 falls short of 2, so both bytes stay.
    if (!c || start + length != end || !is_white_space(*c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace quillet::backend

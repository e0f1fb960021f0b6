/*
 * Decodes, checks, repairs, trims and writes UTF-8 text. The functions that walk text step by the
 * length decode_utf8_at reports, which is at least 1 even for malformed bytes, so their loops end
 * on any input. Malformed bytes never count as white space, so trimming stops at them and keeps
 * them.
 */
#include "quillet/core/utf8.hpp"

#include <cstdint>

namespace quillet::core {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// The first byte is read without a check, so pos must be less than text.size().
DecodedChar decode_utf8_at(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};
  // The well-formed byte sequences: the second byte's range depends on the lead, which is
  // what rules out overlong forms, surrogates and values past U+10FFFF.
  size_t length = 0;
  char32_t cp = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    // Without this bound ED A0 80 would decode to U+D800, a surrogate.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  for (size_t k = 1; k < length; ++k) {
    // A broken sequence consumes only the bytes that fitted so far: E2 82 41 gives length 2, and
    // the 41 is then read as "A".
    if (pos + k >= text.size()) return {0xFFFD, k, false};
    const uint8_t next = byte(pos + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
      return {0xFFFD, k, false};
    }
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, length, true};
}

bool is_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const DecodedChar c = decode_utf8_at(text, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    const DecodedChar c = decode_utf8_at(bytes, pos);
    if (c.valid) {
      out.append(bytes.substr(pos, c.length));
    } else {
      // One mark stands for each malformed sequence. A single bad byte becomes three, so the
      // output can outgrow the space reserved above.
      out += kReplacement;
    }
    pos += c.length;
  }
  return out;
}

// The code is written unchecked: a surrogate passed in gives three bytes that is_valid_utf8
// rejects.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

size_t code_point_count(std::string_view text) {
  size_t count = 0;
  // A malformed sequence counts as one, matching the single mark utf8_lossy writes for it.
  for (size_t pos = 0; pos < text.size(); ++count) pos += decode_utf8_at(text, pos).length;
  return count;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const DecodedChar c = decode_utf8_at(text, begin);
    if (!c.valid || !is_unicode_whitespace(c.code_point)) break;
    begin += c.length;
  }
  // Walk forward again to find where the trailing run of white space starts: stepping
  // backwards could land inside a malformed sequence.
  size_t end = begin;
  for (size_t pos = begin; pos < text.size();) {
    const DecodedChar c = decode_utf8_at(text, pos);
    pos += c.length;
    // White space inside the text is kept, because the next other character moves end past it. If
    // all of it is white space, begin is already at the end and the result is empty.
    if (!c.valid || !is_unicode_whitespace(c.code_point)) end = pos;
  }
  return text.substr(begin, end - begin);
}

bool contains_unicode_whitespace(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const DecodedChar c = decode_utf8_at(text, pos);
    if (c.valid && is_unicode_whitespace(c.code_point)) return true;
    pos += c.length;
  }
  return false;
}

}  // namespace quillet::core

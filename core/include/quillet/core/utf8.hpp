#pragma once
// UTF-8 decoding and Unicode white space: the one reading of typed and received text.
// Decoding is strict: overlong forms (C0 A0), surrogates and anything past U+10FFFF are
// malformed, and a malformed sequence is never white space.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::core {

struct DecodedChar {
  char32_t code_point;  // U+FFFD for a malformed sequence
  size_t length;        // bytes consumed, at least 1 (a malformed one: its maximal invalid subpart)
  bool valid;
};

// Decodes the character that starts at `pos` (< text.size()).
DecodedChar decode_utf8_at(std::string_view text, size_t pos);

bool is_valid_utf8(std::string_view text);
// Replaces every maximal invalid subpart by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Appends the UTF-8 form of a scalar value (no surrogates, at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);
// Characters in the text; a malformed subpart counts as one, as it would once replaced.
size_t code_point_count(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);
// Without leading and trailing white space; a malformed sequence ends the trimming.
std::string_view trim_unicode_whitespace(std::string_view text);
bool contains_unicode_whitespace(std::string_view text);

}  // namespace quillet::core

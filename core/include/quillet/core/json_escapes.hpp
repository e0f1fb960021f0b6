#pragma once
// The escapes of JSON strings, for the readers that unescape by hand.
#include <string>
#include <string_view>

namespace quillet::core {

// The character `\e` stands for, or -1 when `e` is not a one-character escape (\u is not).
constexpr int json_short_escape(char e) {
  switch (e) {
    case '"':
    case '\\':
    case '/':
      return e;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return -1;
  }
}

// Decodes the body of a JSON string (without its quotes) into `out`, false when it is not a
// valid one. The decoded text is never longer than its JSON form, so an `out` given that much
// room beforehand never reallocates (a secret is never left behind in a freed buffer).
bool decode_json_string(std::string_view raw, std::string& out);

}  // namespace quillet::core

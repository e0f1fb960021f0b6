#pragma once
// The one-character escapes of JSON strings, for the readers that unescape by hand.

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

}  // namespace quillet::core

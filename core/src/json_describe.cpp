/*
 * Words a JSON value for error messages: scalars are shown with their value, arrays and objects by
 * kind alone. The type error text joins that description to what was expected.
 */
#include "quillet/core/json_describe.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "quillet/core/short_text.hpp"

namespace quillet::core {

namespace {

// Rust's Debug form of a string, as serde quotes it.
std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  // Walking as unsigned char matters for the range test below: with a signed char, UTF-8 bytes
  // from 0x80 up would be negative and be escaped as control characters.
  for (const unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// The shortest text that reads back as the same number, never in exponent form.
std::string float_text(double value) {
  // Fixed notation can be long: the largest double has 309 digits before the point.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buf, end) : std::to_string(value);
  // A whole number such as 3 comes out of to_chars without a point; the suffix makes it 3.0, so it
  // does not read like an integer.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      // A value quoted in an error may have come from a server: only its start.
      return "string " + debug_quoted(shortened(value.get_ref<const std::string&>()));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // Takes the value types not named above, binary among them.
    default:
      return "byte array";
  }
}

// A null where "a string" is expected gives: invalid type: null, expected a string.
std::string invalid_type_text(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

}  // namespace quillet::core

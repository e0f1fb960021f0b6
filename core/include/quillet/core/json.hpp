#pragma once
// JSON values and a strict record reader for server answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet/core/json_value.hpp"
#include "quillet/core/member_reader.hpp"
#include "quillet/core/result.hpp"

namespace quillet::core {

// Texts longer than this are refused by both parsers: a tree takes many times the size of its
// text. Answers handed on unparsed may be larger.
inline constexpr size_t kMaxParsedJsonBytes = size_t{16} << 20;

// Containers nested deeper than this are refused by every reader, before any tree is built:
// writing a tree out, comparing or hashing it recurses once per level.
inline constexpr size_t kMaxJsonDepth = 256;

// Parses text into a value; never throws. A key repeated inside one object is kept as a
// marked duplicate so that `RecordReader` can refuse it (use `parse_json_plain` for values
// that are only passed through). The error is the reader's description.
Result<Json, std::string> parse_json(std::string_view text);
// Plain parse for pass-through answers (a repeated key keeps its last value).
Result<Json, std::string> parse_json_plain(std::string_view text);

// Plain parse of the console's own files, which their readers cap in size themselves; the
// depth limit still holds.
Result<Json, std::string> parse_json_file(std::string_view text);

// Whether a parser's error is the refusal of nesting beyond kMaxJsonDepth, for readers that
// word it their own way.
bool is_nesting_error(std::string_view error);

// Reads named members of one JSON object. The first problem is kept as the error, with a
// readable description naming the member ("missing field `salt`", "duplicate field `id`",
// "invalid type: null, expected a string" ...). Unknown members are ignored. Never throws.
class RecordReader {
 public:
  // `what` names the record in a type error ("expected struct WireKdf").
  RecordReader(const Json& value, std::string_view what);

  std::string string(std::string_view key);                          // required
  std::optional<std::string> optional_string(std::string_view key);  // absent ok, null is an error
  std::optional<std::string> nullable_string(std::string_view key);  // absent or null -> none
  bool boolean(std::string_view key);
  std::optional<bool> optional_boolean(std::string_view key);
  uint32_t u32(std::string_view key);
  // Members holding objects or arrays; returns nullptr when absent (optional) or on error.
  const Json* object(std::string_view key);
  const Json* optional_object(std::string_view key);
  const Json* nullable_object(std::string_view key);
  const Json* optional_array(std::string_view key);
  const Json* array(std::string_view key);
  const Json* optional_any(std::string_view key);

  bool ok() const { return reader_.ok(); }
  const std::string& error() const { return reader_.error(); }
  // Records a problem found by the caller (keeps the first).
  void fail(std::string description);

 private:
  MemberReader reader_;
};

}  // namespace quillet::core

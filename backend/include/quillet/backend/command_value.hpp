#pragma once
// What a command answers with: a JSON value built here, or a server's answer kept as the
// text it came in (checked to be one well-formed value), so that large lists reach the page
// without being parsed and written out again.
#include <string>
#include <utility>
#include <variant>

#include "quillet/core/json.hpp"

namespace quillet::backend {

class CommandValue {
 public:
  CommandValue(core::Json value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose

  // `text` must already have passed core::is_plain_json.
  static CommandValue from_checked_text(std::string text) {
    CommandValue value{core::Json()};
    value.value_ = PassedText{std::move(text)};
    return value;
  }

  bool is_text() const { return std::holds_alternative<PassedText>(value_); }
  // Compact JSON text; invalid UTF-8 in a built value is replaced, never an error.
  std::string dump() const;
  // The text, moved out when it is a passed-on answer.
  std::string take_text() &&;
  // The value itself, reading a passed-on text (for callers that look inside).
  core::Json json() const;

 private:
  struct PassedText {
    std::string text;
  };
  std::variant<core::Json, PassedText> value_;
};

}  // namespace quillet::backend

/*
 * Holds one command answer in either of two forms, text passed along or a JSON value, and converts
 * between them on demand, so passed text is parsed only when json() is called.
 */
#include "quillet/backend/command_value.hpp"

namespace quillet::backend {

std::string CommandValue::dump() const {
  if (const auto* passed = std::get_if<PassedText>(&value_)) return passed->text;
  // The replace handler substitutes invalid UTF-8 in a string; the default handler would throw
  // here.
  return std::get<core::Json>(value_).dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

std::string CommandValue::take_text() && {
  if (auto* passed = std::get_if<PassedText>(&value_)) return std::move(passed->text);
  return dump();
}

core::Json CommandValue::json() const {
  if (const auto* passed = std::get_if<PassedText>(&value_)) {
    auto parsed = core::parse_json_plain(passed->text);
    // Passed text that does not parse comes back as JSON null, not as an error.
    return parsed ? std::move(parsed).value() : core::Json();
  }
  return std::get<core::Json>(value_);
}

}  // namespace quillet::backend

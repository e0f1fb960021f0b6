/*
 * Tells whether a text parses as JSON, without keeping the parsed result.
 */
#include "quillet/core/json_check.hpp"

#include "thread_json_parser.hpp"

namespace quillet::core {

static_assert(kJsonCheckPadding >= simdjson::SIMDJSON_PADDING);

bool is_plain_json(std::string& text) {
  simdjson::dom::parser& parser = detail::thread_json_parser();
  // The parse below is told not to copy the text, and simdjson may read past its end, so the spare
  // capacity must exist first.
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  const bool plain = parser.parse(text.data(), text.size(), false).error() == simdjson::SUCCESS;
  detail::trim_thread_json_parser();
  return plain;
}

size_t json_check_kept_bytes() {
  return detail::thread_json_parser().capacity();
}

}  // namespace quillet::core

#include "quillet/core/json_check.hpp"

#include <simdjson.h>

namespace quillet::core {

static_assert(kJsonCheckPadding >= simdjson::SIMDJSON_PADDING);

bool is_plain_json(std::string& text) {
  // One reader per thread: it keeps its buffers between answers, and answers are checked on
  // whichever worker ran the command.
  thread_local simdjson::dom::parser parser;
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  auto document = parser.parse(text.data(), text.size(), false);
  return document.error() == simdjson::SUCCESS;
}

}  // namespace quillet::core

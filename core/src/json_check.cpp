#include "quillet/core/json_check.hpp"

#include <simdjson.h>

namespace quillet::core {

static_assert(kJsonCheckPadding >= simdjson::SIMDJSON_PADDING);

namespace {

// One reader per thread: it keeps its buffers between answers, and answers are checked on
// whichever worker ran the command.
simdjson::dom::parser& thread_parser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

}  // namespace

bool is_plain_json(std::string& text) {
  simdjson::dom::parser& parser = thread_parser();
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  const bool plain = parser.parse(text.data(), text.size(), false).error() == simdjson::SUCCESS;
  // The reader keeps about twelve bytes per byte of the largest text it has seen; after a
  // large answer that would stay with the thread for good.
  if (parser.capacity() > kJsonCheckKeptBytes) parser = simdjson::dom::parser{};
  return plain;
}

size_t json_check_kept_bytes() {
  return thread_parser().capacity();
}

}  // namespace quillet::core

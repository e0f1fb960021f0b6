/*
 * Holds one simdjson parser per thread, made on first use; trimming assigns a fresh one in place,
 * so references stay valid.
 */
#include "thread_json_parser.hpp"

#include "quillet/core/json_check.hpp"

namespace quillet::core::detail {

simdjson::dom::parser& thread_json_parser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

void trim_thread_json_parser() {
  simdjson::dom::parser& parser = thread_json_parser();
  if (parser.capacity() > kJsonCheckKeptBytes) parser = simdjson::dom::parser{};
}

}  // namespace quillet::core::detail

/*
 * Runs the one-pass JSON scan and reports the capacity of this thread's simdjson parser.
 */
#include "quillet/core/json_check.hpp"

#include "json_scan.hpp"
#include "thread_json_parser.hpp"

namespace quillet::core {

bool is_plain_json(std::string& text) {
  return detail::scan_json(text);
}

size_t json_check_kept_bytes() {
  return detail::thread_json_parser().capacity();
}

}  // namespace quillet::core

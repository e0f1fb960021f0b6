#include "quillet/backend/answer_text.hpp"

#include <utility>

namespace quillet::backend {

PageAnswer answer_of(CommandResult result) {
  if (!result) return {false, std::move(result).error()};
  return {true, std::move(result).value().take_text()};
}

std::string answer_json(PageAnswer answer) {
  if (answer.ok) {
    // Wrapped in place: a passed-on answer keeps spare room at its end, so a large list is
    // moved once rather than copied.
    answer.text.insert(0, "{\"ok\":");
    answer.text += '}';
    return std::move(answer.text);
  }
  core::Json wrapped = core::Json::object();
  wrapped["err"] = std::move(answer.text);
  // A server's error text may carry bytes that are not UTF-8; they must not stop the answer.
  return wrapped.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

}  // namespace quillet::backend

/*
 * Splits a frame of the form `<name length> <name> <arguments>` into a copy of the name and the
 * uncopied rest of the buffer.
 */
#include "quillet/backend/page_frame.hpp"

#include <charconv>
#include <string_view>

namespace quillet::backend {

core::Result<PageFrame, std::string> read_page_frame(std::span<char> frame) {
  const std::string_view text(frame.data(), frame.size());
  size_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  const auto digits = static_cast<size_t>(end - text.data());
  // For `4 ping {}` digits is 1, length 4 and the arguments start at 7. Comparing by subtraction
  // keeps a huge length from overflowing.
  if (error != std::errc() || digits == 0 || digits >= text.size() || text[digits] != ' ' ||
      length >= text.size() - digits - 1 || text[digits + 1 + length] != ' ') {
    return core::err(std::string("invalid bridge call: no command name"));
  }
  const size_t arguments = digits + 1 + length + 1;
  return PageFrame{std::string(text.substr(digits + 1, length)), frame.subspan(arguments)};
}

}  // namespace quillet::backend

#pragma once
#include <string>
#include <string_view>

namespace quillet::backend {

// Removes leading and trailing Unicode white space (the White_Space property) from UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace quillet::backend

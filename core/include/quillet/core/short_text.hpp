#pragma once
// Texts from outside (a server's answer, a parse error quoting it) cut to a length that an
// error message can carry: an error body may be hundreds of mebibytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::core {

inline constexpr size_t kMaxQuotedBytes = 400;

// `text` when it has at most `max_bytes` bytes; otherwise its start, never cutting a UTF-8
// character in two, followed by "…", in at most `max_bytes` bytes all told.
std::string shortened(std::string_view text, size_t max_bytes = kMaxQuotedBytes);

}  // namespace quillet::core

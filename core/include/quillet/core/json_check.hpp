#pragma once
// A fast check that a server's answer is one well-formed JSON value, so that a large answer
// can be handed on as the text it came in rather than parsed and written out again.
#include <cstddef>
#include <string>

namespace quillet::core {

// True when `text` is exactly one JSON value (RFC 8259, UTF-8, nothing before or after but
// white space) that any strict reader, the page's included, takes as it is. False only says
// "not this fast way": a few texts that the full reader accepts (a leading byte-order mark,
// integers beyond 64 bits, nesting deeper than 1024) are refused here and left to it.
// May grow the capacity of `text` (the checker reads a little past the end); never its content.
bool is_plain_json(std::string& text);

// Spare capacity that spares is_plain_json a copy of the text.
inline constexpr size_t kJsonCheckPadding = 64;

// The largest text the calling thread's checker keeps its buffers for once it is done.
inline constexpr size_t kJsonCheckKeptBytes = size_t{1} << 20;
// The size of text the calling thread's checker is holding buffers for.
size_t json_check_kept_bytes();

}  // namespace quillet::core

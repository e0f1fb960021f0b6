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
// The text is read where it lies, up to its size; neither its content nor its capacity change.
bool is_plain_json(std::string& text);

// Spare capacity an answer is received with: room to wrap it for the page in place.
inline constexpr size_t kJsonCheckPadding = 64;

// The check builds nothing; only a rare number (an exponent, a long run of digits) is read by a
// small reader the thread keeps, and that reader's buffers are let go past this size.
inline constexpr size_t kJsonCheckKeptBytes = size_t{1} << 20;
// The size of text the calling thread's number reader is holding buffers for.
size_t json_check_kept_bytes();

}  // namespace quillet::core

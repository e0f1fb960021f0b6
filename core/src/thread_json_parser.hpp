#pragma once
// The simdjson reader each thread keeps for the rare numbers the answer check leaves to it.
#include <simdjson.h>

namespace quillet::core::detail {

// One reader per thread: it keeps its buffers between answers, and answers are read on
// whichever worker ran the command.
simdjson::dom::parser& thread_json_parser();

// Gives back the reader's buffers when they grew past kJsonCheckKeptBytes: the reader keeps
// about twelve bytes per byte of the largest text it has seen, which would otherwise stay
// with the thread for good. Call once done with the document it holds.
void trim_thread_json_parser();

}  // namespace quillet::core::detail

#pragma once
// The one way a page's call comes in, whichever shell carried it (the window's script message
// or the browser console's request): the command's name and the bytes of its arguments go in,
// the framed answer comes out, {"ok": value} or {"err": "message"}.
#include <functional>
#include <span>
#include <string>

#include "quillet/backend/executor.hpp"

namespace quillet::backend {

using FramedReply = std::function<void(std::string framed)>;

// `arguments` is the JSON text of an object of arguments; anything else (no text, an array, a
// scalar, text that is not JSON) is a bytes payload, which the table answers for itself. The
// text is changed in place (its secrets are blanked out) and may hold the master password: the
// caller wipes it. `done` runs once, on a worker thread. True when the call carried a secret.
bool answer_call(Executor& executor, std::string name, std::span<char> arguments, FramedReply done);

}  // namespace quillet::backend

#pragma once
// A call the shell answers itself (see host_calls.hpp), read from the page's frame, and the
// answer it gives back.
#include <functional>
#include <optional>
#include <string>

#include "quillet/backend/call_answer.hpp"
#include "quillet/core/json.hpp"

namespace quillet::shell {

// Without an args object the call carried a bytes payload (an array, a buffer or a scalar).
struct BridgeCall {
  std::string name;
  std::optional<core::Json> args;
};

using BridgeAnswer = backend::CallAnswer;
using AnswerDone = std::function<void(BridgeAnswer)>;

}  // namespace quillet::shell

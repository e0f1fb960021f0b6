#pragma once
// A call the shell answers itself (see host_calls.hpp), read from the page's frame, and the
// answer it gives back.
#include <functional>
#include <optional>
#include <string>

#include "quillet/backend/answer_text.hpp"
#include "quillet/core/json.hpp"

namespace quillet::shell {

// Without an args object the call carried a bytes payload (an array, a buffer or a scalar).
struct HostCall {
  std::string name;
  std::optional<core::Json> args;
};

using HostAnswer = backend::PageAnswer;
using AnswerDone = std::function<void(HostAnswer)>;

}  // namespace quillet::shell

#include "quillet/backend/front_door.hpp"

#include <utility>

#include "quillet/backend/answer_text.hpp"
#include "quillet/backend/argument_reader.hpp"

namespace quillet::backend {

bool answer_call(Executor& executor, std::string name, std::span<char> arguments,
                 FramedReply done) {
  // The reader leaves no copy of a secret of its own; the executor wipes the tree.
  auto parsed = parse_arguments(arguments);
  const bool secret = parsed && has_secret_arguments(*parsed);
  auto reply = [done = std::move(done)](CommandResult result) {
    done(answer_json(answer_of(std::move(result))));
  };
  if (parsed && parsed->is_object()) {
    executor.invoke(std::move(name), std::move(parsed).value(), std::move(reply));
    return secret;
  }
  // Not an object of arguments: whatever was read goes now, its secrets wiped.
  if (parsed) ArgumentTree(std::move(parsed).value()).wipe();
  executor.invoke_bytes(std::move(name), std::move(reply));
  return secret;
}

}  // namespace quillet::backend

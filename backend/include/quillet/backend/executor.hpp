#pragma once
// Runs commands where the command table says: the ones that change something one at a time in
// arrival order on one serial worker, reads many at once on a pool (they share the session and
// its connections; see session_request.hpp), and the background ones on a small pool of their own.
// Answers go back through a callback on the worker thread; the window and the browser bridge
// both sit on this.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "quillet/backend/admin_state.hpp"
// What the workers run: the table's commands (dispatch, thread_of).
#include "quillet/backend/command_table.hpp"

namespace quillet::backend {

using CommandDone = std::function<void(CommandResult)>;

class Executor {
 public:
  explicit Executor(AdminState& state, size_t background_threads = 4);
  ~Executor();  // finishes queued work, then joins
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void invoke(std::string name, core::Json args, CommandDone reply);
  void invoke_bytes(std::string name, CommandDone reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::backend

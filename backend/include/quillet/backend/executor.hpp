#pragma once
// Runs commands: plain ones one at a time in arrival order on one serial worker, the five
// background ones on a small pool. Answers go back through a callback on the worker thread;
// the window and the browser bridge both sit on this.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "quillet/backend/admin_state.hpp"

namespace quillet::backend {

using Reply = std::function<void(CommandResult)>;

// Reads the arguments and runs the command on the calling thread (tests, fuzzing).
// An unknown name answers "Command {name} not found".
CommandResult dispatch(AdminState& state, std::string_view name, const core::Json& args);
// The call carried raw bytes rather than a JSON object of arguments.
CommandResult dispatch_bytes(AdminState& state, std::string_view name);
// True for admin_login, admin_sso_availability, admin_sso_login, admin_sso_complete,
// create_shared_folder.
bool runs_in_background(std::string_view name);
// Members whose string value is a secret (the master password), wherever they appear in a call.
bool is_secret_argument(std::string_view name);
// Zeros every secret member of a call's JSON (at any depth) once it has run.
void wipe_secret_arguments(core::Json& args);
bool has_secret_arguments(const core::Json& args);
// Parses a call's JSON text leaving no copy of its secret members anywhere but in the tree:
// they are decoded once and blanked out of `text` (so `text` changes; the caller still
// wipes it). A secret that is not a valid JSON string is an error.
core::Result<core::Json, std::string> parse_call_text(std::span<char> text);

class Executor {
 public:
  explicit Executor(AdminState& state, size_t background_threads = 4);
  ~Executor();  // finishes queued work, then joins
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void invoke(std::string name, core::Json args, Reply reply);
  void invoke_bytes(std::string name, Reply reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::backend

#pragma once
// Runs commands: plain ones one at a time in arrival order on one serial worker, the ones the
// command table marks as background on a small pool. Answers go back through a callback on the
// worker thread; the window and the browser bridge both sit on this.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quillet/backend/admin_state.hpp"

namespace quillet::backend {

using Reply = std::function<void(CommandResult)>;

// Reads the arguments and runs the command on the calling thread (tests, fuzzing).
// An unknown name answers "Command {name} not found".
CommandResult dispatch(AdminState& state, std::string_view name, const core::Json& args);
// The call carried raw bytes rather than a JSON object of arguments.
CommandResult dispatch_bytes(AdminState& state, std::string_view name);
// True for the commands the table marks as background ones.
bool runs_in_background(std::string_view name);
// Members whose string value is a secret (any key a command reads as a secret), wherever they
// appear in a call.
bool is_secret_argument(std::string_view name);
bool has_secret_arguments(const core::Json& args);

// A call's JSON arguments. The secret members in it (at any depth) are wiped when it goes away,
// however the call ended.
class CallArguments {
 public:
  explicit CallArguments(core::Json json) : json_(std::move(json)) {}
  ~CallArguments() { wipe(); }
  CallArguments(CallArguments&&) noexcept = default;  // the moved-from tree is null
  CallArguments& operator=(CallArguments&& other) noexcept {
    if (this != &other) {
      wipe();
      json_ = std::move(other.json_);
    }
    return *this;
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;

  core::Json& json() { return json_; }
  const core::Json& json() const { return json_; }
  // Zeros the secret members now; the tree keeps its shape.
  void wipe();

 private:
  core::Json json_;
};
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

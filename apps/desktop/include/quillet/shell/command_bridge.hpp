#pragma once
// The platform-neutral half of the page-to-back-end bridge: reads one call as the page's relay
// posts it, hands it to the executor and turns the answer into what the page receives.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillet/backend/call_answer.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::shell {

// One call: {"name": "...", "args": {...}}. Without an args object the call carried a bytes
// payload (an array, a buffer or a scalar), which the command table answers for itself.
struct BridgeCall {
  std::string name;
  std::optional<core::Json> args;
};
// The text is changed in place (its secrets are blanked out); the caller wipes it.
core::Result<BridgeCall, std::string> read_bridge_call(std::span<char> text);
core::Result<BridgeCall, std::string> read_bridge_call(std::string text);

using BridgeAnswer = backend::CallAnswer;

// The largest save call: the page saves files up to 16 MiB of JSON text through the window.
inline constexpr size_t kMaxSaveCallBytes = size_t{16} << 20;

class HostCalls;

class CommandBridge {
 public:
  using Done = std::function<void(BridgeAnswer)>;

  explicit CommandBridge(backend::Executor& executor);

  // `done` runs exactly once, on a worker thread (or on this thread for an unreadable call or
  // a host call); the shell takes the answer back to its own thread.
  // `message` is changed in place and may carry the master password: the caller wipes it.
  void call(std::span<char> message, Done done);
  // A call that came as text rather than bytes, which only a save may (it holds the page's
  // file, up to kMaxSaveCallBytes, and no secret); any other is refused.
  void call_save(std::span<char> message, const Done& done);
  // Calls whose answer has not been delivered yet.
  size_t in_flight() const { return in_flight_->load(); }
  // Calls named "host_…" go to `host` on the calling (shell) thread instead of the executor.
  void set_host_calls(HostCalls* host) { host_ = host; }

 private:
  backend::Executor& executor_;
  HostCalls* host_ = nullptr;
  std::shared_ptr<std::atomic<size_t>> in_flight_;
};

}  // namespace quillet::shell

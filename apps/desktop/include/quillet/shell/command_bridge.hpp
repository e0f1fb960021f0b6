#pragma once
// The platform-neutral half of the page-to-back-end bridge: reads one call as the page's relay
// posts it, hands it to the back end's front door (or to the shell's own host calls) and gives
// back the framed answer the page receives.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "quillet/backend/executor.hpp"
#include "quillet/backend/page_contract.hpp"

namespace quillet::shell {

// The largest call, and the largest save: a save carries the page's file, or one piece of a
// larger one (see HostCalls), as JSON text.
inline constexpr size_t kMaxCallBytes = backend::kMaxCallBytes;
inline constexpr size_t kMaxSaveCallBytes = backend::kMaxSaveCallBytes;

class HostCalls;

class CommandBridge {
 public:
  // {"ok": value} or {"err": "message"}, as the browser console answers.
  using Done = std::function<void(std::string framed)>;

  explicit CommandBridge(backend::Executor& executor);

  // `done` runs exactly once, on a worker thread (or on this thread for an unreadable call or
  // a host call); the shell takes the answer back to its own thread.
  // `frame` (see quillet/backend/page_frame.hpp) is changed in place and may carry the master
  // password: the caller wipes it.
  void call(std::span<char> frame, Done done);
  // A call that came as text rather than bytes, which only a save may (it holds the page's
  // file, up to kMaxSaveCallBytes, and no secret); any other is refused.
  void call_save(std::span<char> frame, const Done& done);
  // Locks the console (the screen locked, the machine goes to sleep); `done` as for call().
  void lock_console(Done done);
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

/*
 * Routes a page call by its name either to the shell's host calls, handled on the calling thread,
 * or to the back end's executor, which answers through a callback. A call that cannot be read or
 * is over its size limit reaches neither and is answered at once with an error. Both routes frame
 * their result as the same kind of text, and only work given to the executor is counted as in
 * flight.
 */
#include "quillet/shell/command_bridge.hpp"

#include <utility>

#include "quillet/backend/answer_text.hpp"
#include "quillet/backend/argument_reader.hpp"
#include "quillet/backend/front_door.hpp"
#include "quillet/backend/page_frame.hpp"
#include "quillet/shell/host_calls.hpp"

namespace quillet::shell {

namespace {

std::string refused(std::string message) {
  return backend::answer_json({false, std::move(message)});
}

}  // namespace

CommandBridge::CommandBridge(backend::Executor& executor)
    : executor_(executor), in_flight_(std::make_shared<std::atomic<size_t>>(0)) {}

void CommandBridge::call_save(std::span<char> frame, const Done& done) {
  auto call = backend::read_page_frame(frame);
  // An unreadable frame passes this test on purpose: call() reads it again and answers with the
  // reader's own error text.
  if (call && (call->name != kHostSaveFile || host_ == nullptr)) {
    done(refused("invalid bridge call: only a save may come as text"));
    return;
  }
  this->call(frame, done);
}

void CommandBridge::call(std::span<char> frame, Done done) {
  auto call = backend::read_page_frame(frame);
  if (!call) {
    done(refused(std::move(call).error()));
    return;
  }
  // A save carries the page's file and no secret; every other call is small.
  const size_t limit = call->name == kHostSaveFile ? kMaxSaveCallBytes : kMaxCallBytes;
  if (frame.size() > limit) {
    done(refused("invalid bridge call: too large"));
    return;
  }
  if (host_ != nullptr && HostCalls::is_host_call(call->name)) {
    auto parsed = backend::parse_arguments(call->arguments);
    // Host calls read no secret; a payload that is not an object of arguments is dropped here,
    // its secrets wiped.
    backend::ArgumentTree args(parsed ? std::move(parsed).value() : core::Json());
    HostCall host_call{std::move(call->name), std::nullopt};
    // Arguments that failed to parse became a null value above, so they too leave args empty.
    if (args.json().is_object()) host_call.args = std::move(args.json());
    host_->call(std::move(host_call), [done = std::move(done)](HostAnswer answer) {
      done(backend::answer_json(std::move(answer)));
    });
    return;
  }
  // Counted before the hand-over, since the answer may arrive on a worker before answer_call
  // returns. The callback holds its own share of the counter, so it can count down even if the
  // bridge is gone.
  ++*in_flight_;
  backend::answer_call(executor_, std::move(call->name), call->arguments,
                       [counter = in_flight_, done = std::move(done)](std::string framed) {
                         --*counter;
                         done(std::move(framed));
                       });
}

void CommandBridge::lock_console(Done done) {
  ++*in_flight_;
  executor_.invoke("lock_console", core::Json::object(),
                   [counter = in_flight_, done = std::move(done)](backend::CommandResult result) {
                     // Counted down first, so code run by done no longer sees this call as
                     // pending.
                     --*counter;
                     done(backend::answer_json(backend::answer_of(std::move(result))));
                   });
}

}  // namespace quillet::shell

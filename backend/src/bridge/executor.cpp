/*
 * Runs commands on worker threads and hands each result to its reply on the worker that ran it.
 * The command's name selects one of three queues, and a worker there passes the call to dispatch
 * or dispatch_bytes. The serial queue has a single thread, so its commands run one by one in order
 * of arrival, but they can overlap with those of the other queues, which share the same
 * AdminState.
 */
#include "quillet/backend/executor.hpp"

#include "quillet/backend/argument_reader.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillet::backend {

namespace {

// Enough for every read one screen of the page sends at once (the Overview's are nine).
constexpr size_t kReadThreads = 12;

struct Call {
  std::string name;
  std::optional<ArgumentTree> args;  // none: a bytes payload; secrets wiped with the call
  CommandDone reply;
};

// A queue served by a fixed set of threads; drains what is queued before it stops.
class WorkQueue {
 public:
  WorkQueue(AdminState& state, size_t threads) : state_(state) {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~WorkQueue() {
    {
      // Set under the mutex, so a worker that has just tested the wait condition cannot miss the
      // wake-up and sleep through the join.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    // Blocks until the queued calls have run and replied, so state_ must still be alive here.
    for (auto& thread : threads_) thread.join();
  }

  void push(Call call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    ready_.notify_one();
  }

 private:
  void serve() {
    for (;;) {
      Call call;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !calls_.empty(); });
        // Waking with nothing queued means stopping_ is set; while calls remain they are served
        // first.
        if (calls_.empty()) return;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      // Runs outside the lock, so a slow command holds up neither push() nor the other workers.
      CommandResult result = call.args ? dispatch(state_, call.name, std::move(call.args->json()))
                                       : dispatch_bytes(state_, call.name);
      // Dropped before the reply, so the arguments do not linger while a responder runs.
      call.args.reset();
      try {
        if (call.reply) call.reply(std::move(result));
      } catch (...) {
        // A failing responder must not take the worker down with it.
      }
    }
  }

  AdminState& state_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Call> calls_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct Executor::Impl {
  // Zero background threads becomes one, as a queue without workers would never answer.
  Impl(AdminState& state, size_t background_threads)
      : serial(state, 1),
        reads(state, kReadThreads),
        background(state, background_threads == 0 ? 1 : background_threads) {}
  WorkQueue& queue_for(std::string_view name) {
    switch (thread_of(name)) {
      case CommandThread::read:
        return reads;
      case CommandThread::background:
        return background;
      case CommandThread::serial:
        break;
    }
    return serial;
  }
  WorkQueue serial;
  WorkQueue reads;
  WorkQueue background;
};

Executor::Executor(AdminState& state, size_t background_threads)
    : impl_(std::make_unique<Impl>(state, background_threads)) {}

// Defined here because destroying impl_ needs the complete Impl.
Executor::~Executor() = default;

void Executor::invoke(std::string name, core::Json args, CommandDone reply) {
  // The queue is chosen before the name is moved into the call.
  WorkQueue& queue = impl_->queue_for(name);
  queue.push(Call{std::move(name), ArgumentTree(std::move(args)), std::move(reply)});
}

void Executor::invoke_bytes(std::string name, CommandDone reply) {
  WorkQueue& queue = impl_->queue_for(name);
  queue.push(Call{std::move(name), std::nullopt, std::move(reply)});
}

}  // namespace quillet::backend

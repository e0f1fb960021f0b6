#pragma once
// The console's back end without a window: one AdminState and its executor, every command sent
// through the same front door the window and the browser console use (`answer_call`), so the
// command line runs the very handlers, pins and refusals they run.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "quillet/backend/admin_state.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::cli {

// How often an answer of "rate limited" is tried again, and the first wait (doubled each time).
struct RetryRule {
  int retries = 5;
  std::chrono::milliseconds first_wait{500};
  std::chrono::milliseconds longest_wait{8000};
};

// What the client reports on standard error while it waits: the command, the attempt that was
// refused (1 = the first) and the wait before the next.
using RetryNotice =
    std::function<void(std::string_view name, int attempt, std::chrono::milliseconds)>;

class ConsoleClient {
 public:
  explicit ConsoleClient(RetryRule rule = {}, RetryNotice notice = {});
  ~ConsoleClient();  // signs out if still signed in; the session's keys are wiped with it
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  // One command of the table with an object of arguments; its value, or its message. An answer
  // of "rate limited" is tried again after a wait, up to the rule's bound.
  core::Result<core::Json, std::string> call(std::string_view name, const core::Json& args);

  // Signs in with admin_login. `password` is wiped whatever happens; it never passes through
  // a JSON tree, only through one call buffer that is wiped too.
  core::Result<core::Json, std::string> sign_in(const std::string& server, const std::string& email,
                                                std::string& password);
  void sign_out();

 private:
  core::Result<core::Json, std::string> call_once(std::string name, std::string& arguments);
  // Fills a fresh call text for each attempt (wiped after it) and sends it until it is not
  // rate limited or the bound is reached.
  core::Result<core::Json, std::string> call_with_retries(
      std::string_view name, const std::function<void(std::string&)>& fill);
  backend::AdminState state_;
  backend::Executor executor_;
  RetryRule rule_;
  RetryNotice notice_;
  bool signed_in_ = false;
};

// True for the message a command gives when the server answered 429.
bool is_rate_limited(std::string_view message);

}  // namespace quillet::cli

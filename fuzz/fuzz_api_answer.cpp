// The API client's handling of whatever a server sends back: status line, headers,
// Content-Length, bodies cut short. The first input byte picks the call; the rest is written
// raw as the answer by a loopback peer, which then closes the connection. Every outcome must be
// a value or an error with a message, and an accepted answer must be what the call promises.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "quillet/core/api_client.hpp"
#include "quillet/core/json.hpp"
#include "support/raw_http_peer.hpp"

namespace {

// What the peer writes to each connection: the current input.
class CurrentAnswer {
 public:
  void set(std::string answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return answer_;
  }

 private:
  mutable std::mutex mutex_;
  std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::core;
  if (size == 0) return 0;
  using quillet::testing::RawHttpPeer;
  static CurrentAnswer current;
  // One connection at a time is all the client makes, and nothing need be kept of them.
  static RawHttpPeer peer(
      [](RawHttpPeer::Connection& c, const std::string&) { c.send(current.get()); },
      RawHttpPeer::Serving::in_turn);
  // A short limit: a head that promises more than it sends ends at the close anyway.
  static ApiClient client(peer.address(), std::chrono::seconds(5));
  client.set_access_token("token");
  current.set(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  auto check_error = [](const ApiError& error) {
    if (error.message().empty()) __builtin_trap();
    if ((error.kind == ApiErrorKind::Network || error.kind == ApiErrorKind::Server) &&
        error.detail.empty()) {
      __builtin_trap();
    }
  };
  switch (data[0] % 5) {
    case 0: {
      auto answer = client.get("/items");
      if (answer) {
        (void)answer->dump(-1, ' ', false, Json::error_handler_t::replace);
      } else {
        check_error(answer.error());
      }
      break;
    }
    case 1: {
      auto answer = client.get_record("/record");
      if (!answer) check_error(answer.error());
      break;
    }
    case 2: {
      auto answer = client.get_text("/text");
      if (!answer) check_error(answer.error());
      break;
    }
    case 3: {
      auto answer = client.put("/put", Json{{"name", "x"}});
      if (!answer) check_error(answer.error());
      break;
    }
    default: {
      auto answer = client.refresh("refresh-token");
      if (answer) {
        // An accepted pair is installed; both halves came from strings in the answer.
        (void)answer->access_token.size();
      } else {
        check_error(answer.error());
      }
      break;
    }
  }
  return 0;
}

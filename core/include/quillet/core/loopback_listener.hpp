#pragma once
// The one-shot HTTP listener on 127.0.0.1 that receives the browser's single sign-on
// callback. It serves a fixed page to every connection and hands back the exchange code.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"

namespace quillet::core {

struct ListenerLimits {
  // How long to wait for the callback, counted from the start of the wait.
  std::chrono::milliseconds deadline{std::chrono::seconds(300)};
  // Longest time one connection may take to send its first line.
  std::chrono::milliseconds per_connection{std::chrono::seconds(10)};
  // Connections served at once; a new one beyond this closes the oldest with the waiting page.
  size_t max_connections = 32;
  // A first line longer than this gets the waiting page and is dropped.
  size_t max_line = size_t{64} * 1024;
};

// What the listener makes of the first line of one connection.
struct CallbackLine {
  enum class Kind {
    Ignored,  // not the callback: the waiting page, and the listener goes on
    Code,     // the success page; `text` is the exchange code
    Refused,  // the failure page; `text` is the message that ends the sign-in
    Broken,   // no page; `text` is the message that ends the sign-in
  };
  Kind kind = Kind::Ignored;
  std::string text;
};
CallbackLine read_callback_line(std::string_view line);

class LoopbackListener {
 public:
  // Binds 127.0.0.1 on a port the system picks. Failure: "could not start local listener: ...".
  static Result<LoopbackListener, std::string> open();

  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  uint16_t port() const { return port_; }

  // Serves connections until the callback arrives and answers with the exchange code, or
  // with the message that ends the sign-in. The listener is closed afterwards either way.
  Result<std::string, std::string> wait_for_code(const ListenerLimits& limits = {});

  void close();

 private:
  LoopbackListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace quillet::core

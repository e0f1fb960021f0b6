// The API client's handling of whatever a server sends back: status line, headers,
// Content-Length, bodies cut short. The first input byte picks the call; the rest is written
// raw as the answer by a loopback peer, which then closes the connection. Every outcome must be
// a value or an error with a message, and an accepted answer must be what the call promises.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "quillet/core/api_client.hpp"
#include "quillet/core/json.hpp"

namespace {

// Answers one connection at a time with the current input.
class Peer {
 public:
  Peer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ||
        ::listen(fd_, 16) || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len)) {
      __builtin_trap();
    }
    port_ = ntohs(addr.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  uint16_t port() const { return port_; }
  void set_answer(std::string answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

 private:
  void serve() {
    for (;;) {
      int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      // The request: its head and the body it announces, all read so that closing does not
      // reset the connection.
      std::string request;
      char buffer[4096];
      size_t wanted = std::string::npos;
      while (request.size() < wanted) {
        pollfd pfd{conn, POLLIN, 0};
        if (::poll(&pfd, 1, 1000) <= 0) break;
        ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        size_t end = request.find("\r\n\r\n");
        if (end != std::string::npos && wanted == std::string::npos) {
          wanted = end + 4;
          size_t at = request.find("Content-Length: ");
          if (at != std::string::npos && at < end) wanted += std::stoul(request.substr(at + 16));
        }
      }
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      size_t sent = 0;
      while (sent < answer.size()) {
        ssize_t n = ::send(conn, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::shutdown(conn, SHUT_WR);
      ::close(conn);
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::core;
  if (size == 0) return 0;
  static Peer peer;
  // A short limit: a head that promises more than it sends ends at the close anyway.
  static ApiClient client("127.0.0.1:" + std::to_string(peer.port()), std::chrono::seconds(5));
  client.set_access_token("token");
  peer.set_answer(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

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

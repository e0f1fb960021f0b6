#pragma once
// A loopback peer that speaks raw bytes: each connection's request is read (head and a
// Content-Length body) and recorded, then a script writes whatever it likes to the socket,
// however slowly, and may cut the connection at any point. For answers that no well-behaved
// HTTP server would give: resets mid-body, stalls, trickles, malformed heads. Also the peer
// of the API client's fuzz target, which answers each input's bytes as they are.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillet::testing {

class RawHttpPeer {
 public:
  class Connection {
   public:
    Connection(RawHttpPeer& peer, int fd) : peer_(peer), fd_(fd) {}
    // False once the client has gone or the peer is stopping.
    bool send(std::string_view bytes) const {
      while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
      }
      return true;
    }
    // Sleeps, cut short when the peer stops; false then.
    bool pause(std::chrono::milliseconds how_long) { return peer_.pause(how_long); }
    // Closes with a TCP reset instead of an orderly end.
    void reset() {
      linger hard{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      reset_ = true;
    }
    bool was_reset() const { return reset_; }

   private:
    RawHttpPeer& peer_;
    int fd_;
    bool reset_ = false;
  };
  // Gets the request as received (head and body); writes the answer.
  using Script = std::function<void(Connection&, const std::string& request)>;
  // Each connection on a thread of its own, so that a script may stall one while others come
  // and go; or one after another on the accepting thread with no requests recorded, for a
  // peer that lives through millions of connections.
  enum class Serving { concurrently, in_turn };

  explicit RawHttpPeer(Script script, Serving serving = Serving::concurrently)
      : script_(std::move(script)), serving_(serving) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ||
        ::listen(listen_fd_, 64) ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len)) {
      if (listen_fd_ >= 0) ::close(listen_fd_);
      throw std::runtime_error("raw peer: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~RawHttpPeer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listen_fd_);
  }
  RawHttpPeer(const RawHttpPeer&) = delete;
  RawHttpPeer& operator=(const RawHttpPeer&) = delete;

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Every request so far, in arrival order; none when serving in turn.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t open_connections() const { return open_.load(); }

 private:
  bool pause(std::chrono::milliseconds how_long) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, how_long, [this] { return stopping_; });
  }
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void accept_loop() {
    while (!stopping()) {
      pollfd pfd{listen_fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++open_;
      if (serving_ == Serving::in_turn) {
        serve(fd);
      } else {
        workers_.emplace_back([this, fd] { serve(fd); });
      }
    }
  }

  // The head up to the blank line, then as many body bytes as it announces.
  std::string read_request(int fd) {
    std::string request;
    size_t wanted = std::string::npos;
    char buffer[8192];
    while (!stopping() && request.size() < wanted) {
      pollfd pfd{fd, POLLIN, 0};
      int ready = ::poll(&pfd, 1, 2000);
      if (ready <= 0) break;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      if (static_cast<unsigned char>(request[0]) == 0x16) break;  // a TLS hello, not HTTP
      size_t end = request.find("\r\n\r\n");
      if (end != std::string::npos && wanted == std::string::npos) {
        wanted = end + 4 + content_length(std::string_view(request).substr(0, end));
      }
    }
    return request;
  }

  static size_t content_length(std::string_view head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
  }

  void serve(int fd) {
    std::string request = read_request(fd);
    if (serving_ == Serving::concurrently) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    Connection connection(*this, fd);
    script_(connection, request);
    if (!connection.was_reset()) ::shutdown(fd, SHUT_WR);
    ::close(fd);
    --open_;
  }

  Script script_;
  Serving serving_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::atomic<size_t> open_{0};
};

}  // namespace quillet::testing

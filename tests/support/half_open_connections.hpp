#pragma once
// Loopback connections that each send half a request head and then nothing, as a stuck or
// hostile client would, and ways to see whether the server has let go of them.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quillet::testing {

// A connected loopback socket to `port`, or -1.
inline int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class HalfOpenConnections {
 public:
  HalfOpenConnections(int port, size_t count, const std::string& half_head) {
    for (size_t i = 0; i < count; ++i) {
      int fd = connect_loopback(port);
      if (fd < 0) continue;
      if (::send(fd, half_head.data(), half_head.size(), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        continue;
      }
      fds_.push_back(fd);
    }
  }
  ~HalfOpenConnections() {
    for (int fd : fds_) ::close(fd);
  }
  HalfOpenConnections(const HalfOpenConnections&) = delete;
  HalfOpenConnections& operator=(const HalfOpenConnections&) = delete;

  size_t size() const { return fds_.size(); }

  // How many the server has closed (or answered, which comes to the same: it gave up on
  // them) by now, without waiting.
  size_t released() const { return count_released(0); }

  // Waits up to `limit` for the server to release every one; how many it released.
  size_t wait_until_released(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      size_t done = count_released(0);
      if (done == fds_.size() || std::chrono::steady_clock::now() >= deadline) return done;
      count_released(50);
    }
  }

  // Those released have closed for good: the server sent its end, not just some bytes.
  size_t closed_by_server() const {
    size_t closed = 0;
    for (int fd : fds_) {
      char buffer[512];
      for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0 || errno == ECONNRESET) ++closed;
        break;
      }
    }
    return closed;
  }

 private:
  size_t count_released(int wait_ms) const {
    std::vector<pollfd> entries;
    for (int fd : fds_) entries.push_back({fd, POLLIN | POLLRDHUP, 0});
    if (::poll(entries.data(), entries.size(), wait_ms) < 0) return 0;
    size_t released = 0;
    for (const auto& entry : entries) {
      if (entry.revents != 0) ++released;
    }
    return released;
  }

  std::vector<int> fds_;
};

}  // namespace quillet::testing

/*
 * Gives the server library one request as a stream over a socket it does not own or close. The
 * constructor copies the head into memory; read() hands that out first and then turns to the
 * socket for the body, and write() sends the answer. Reads share a deadline fixed at construction,
 * writes one that starts at the first write. A failed read or write sets must_close_.
 */
#include "connection_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "quillet/core/secret.hpp"

namespace quillet::http_server {

namespace {

// For a family other than IPv4 or IPv6, ip becomes empty and port keeps the caller's value.
void describe_address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, size_t head_bytes,
                                   std::chrono::milliseconds body_deadline,
                                   std::chrono::milliseconds answer_deadline)
    : fd_(fd), body_deadline_(Clock::now() + body_deadline), answer_time_(answer_deadline) {
  // The gate saw the whole head in the socket buffer, so this does not wait on the client.
  head_.resize(head_bytes);
  size_t got = 0;
  while (got < head_bytes) {
    // Asks for no more than the head, so body bytes stay in the socket for read().
    ssize_t n = ::recv(fd_, head_.data() + got, head_bytes - got, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      must_close_ = true;
      break;
    }
    got += static_cast<size_t>(n);
  }
  head_.resize(got);
}

ConnectionStream::~ConnectionStream() {
  core::wipe_string(head_);
}

bool ConnectionStream::wait_for(short events, Clock::time_point deadline) const {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cast drops fractions, so with 0.7 ms left the wait already counts as over.
    if (left <= 0) return false;
    pollfd entry{fd_, events, 0};
    // Each poll is capped at a minute to fit an int; the loop then measures the time left again.
    int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60'000LL)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    // A hangup or error also counts as ready: the following recv or send reports it.
    if (ready > 0) return true;
  }
}

bool ConnectionStream::is_readable() const {
  return head_offset_ < head_.size() || wait_for(POLLIN, body_deadline_);
}

bool ConnectionStream::is_writable() const {
  // answer_deadline_ means nothing before the first write, so until then the full answer time is
  // counted from now.
  return wait_for(POLLOUT, answer_started_ ? answer_deadline_ : Clock::now() + answer_time_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (head_offset_ < head_.size()) {
    // Head and socket bytes are not mixed in one call: with 300 head bytes left and room for 4096,
    // this returns 300.
    const size_t n = std::min(size, head_.size() - head_offset_);
    std::memcpy(ptr, head_.data() + head_offset_, n);
    head_offset_ += n;
    return static_cast<ssize_t>(n);
  }
  for (;;) {
    if (!wait_for(POLLIN, body_deadline_)) break;
    ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
    // Readiness can prove false; the retry runs under the same deadline and gains no time.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n > 0) return n;
    break;
  }
  must_close_ = true;
  return -1;
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!answer_started_) {
    answer_started_ = true;
    answer_deadline_ = Clock::now() + answer_time_;
    // The library writes the answer's head in one piece; one that announces the end of
    // the connection must be held to it.
    std::string_view head(ptr, size);
    // Keeps the last header's line end, so "Connection: close" matches there too, while body text
    // cannot. Without a blank line, npos + 2 wraps to 1 and nothing matches.
    head = head.substr(0, head.find("\r\n\r\n") + 2);
    if (head.find("\r\nConnection: close\r\n") != std::string_view::npos) must_close_ = true;
  }
  for (;;) {
    if (!wait_for(POLLOUT, answer_deadline_)) break;
    ssize_t n = ::send(fd_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // May be fewer bytes than asked; the caller has to send the rest.
    if (n >= 0) return n;
    break;
  }
  must_close_ = true;
  return -1;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    describe_address(address, ip, port);
  }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    describe_address(address, ip, port);
  }
}

}  // namespace quillet::http_server

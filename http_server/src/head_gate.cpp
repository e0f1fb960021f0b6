/*
 * Watches connections with epoll on one thread and passes each descriptor on once its request is
 * in the socket buffer. admit() and stop() work from other threads: they change the shared state
 * under the mutex and write to an eventfd to wake the loop. The waiting tables are touched by the
 * gate thread alone and so need no lock. A request is only peeked at before it is handed on, so
 * the callback's side reads it from its first byte.
 */
#include "head_gate.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <string_view>

#include <sodium.h>

namespace quillet::http_server {

namespace {

constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\n"
    "Content-Length: 24\r\nConnection: close\r\n\r\nrequest head is too long";
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
    "Connection: close\r\n\r\nforbidden";

}  // namespace

HeadGate::HeadGate(GateLimits limits, Ready ready)
    : limits_(std::move(limits)), ready_(std::move(ready)) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ < 0 || wake_fd_ < 0) throw std::runtime_error("cannot create the connection gate");
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wake_fd_;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake);
  // As large as the largest head, so one peek shows everything the scan could accept; a full
  // buffer without a blank line is a head that is too large.
  peeked_.resize(limits_.max_head_bytes);
  // Started last, because run() uses the descriptors and the buffer at once.
  thread_ = std::thread([this] { run(); });
}

HeadGate::~HeadGate() {
  // The thread must have ended before the descriptors it polls are closed.
  stop();
  ::close(wake_fd_);
  ::close(epoll_fd_);
}

void HeadGate::admit(int fd, uint32_t served) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      admitted_.emplace_back(fd, served);
      const uint64_t one = 1;
      // Written under the same lock under which take_admitted() clears the count, so an entry
      // cannot be left in the list without a wake-up.
      [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
      return;
    }
  }
  ::close(fd);
}

void HeadGate::stop() {
  {
    std::lock_guard lock(mutex_);
    // A repeated call, such as the destructor's after an explicit stop(), ends here.
    if (stopping_) return;
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

void HeadGate::run() {
  std::array<epoll_event, 64> events{};
  for (;;) {
    int count = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()),
                             wait_milliseconds());
    if (count < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      // The count is read in take_admitted(), together with the list it announces.
      if (fd == wake_fd_) continue;
      const uint32_t what = events[static_cast<size_t>(i)].events;
      look_at(fd, (what & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
    }
    {
      std::lock_guard lock(mutex_);
      // Looked at before the new connections are taken, so those still listed at a stop are closed
      // below and never enter the tables.
      if (stopping_) break;
    }
    take_admitted();
    expire();
  }
  std::vector<std::pair<int, uint32_t>> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(admitted_);
  }
  for (const auto& [fd, served] : left) ::close(fd);
  while (!waiting_.empty()) close_waiting(waiting_.begin()->first);
  sodium_memzero(peeked_.data(), peeked_.size());
}

void HeadGate::take_admitted() {
  std::vector<std::pair<int, uint32_t>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(admitted_);
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
  }
  // Done after the lock is released: enter() can reach ready_, and a callback that called admit()
  // directly would deadlock on the mutex.
  for (const auto& [fd, served] : taken) enter(fd, served);
}

void HeadGate::enter(int fd, uint32_t served) {
  // Full: the connection that has waited longest makes room.
  if (waiting_.size() >= limits_.max_waiting && !by_deadline_.empty()) {
    close_waiting(by_deadline_.begin()->second);
  }
  Waiting entry{Clock::now() + limits_.request_deadline, served};
  epoll_event interest{};
  // Edge-triggered: the bytes are only peeked at, so they stay readable; each new arrival is
  // a new edge.
  interest.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  interest.data.fd = fd;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &interest) != 0) {
    ::close(fd);
    return;
  }
  waiting_.emplace(fd, entry);
  by_deadline_.emplace(entry.deadline, fd);
  // A kept-alive client may have sent its next request already.
  look_at(fd, false);
}

void HeadGate::look_at(int fd, bool hung_up) {
  auto found = waiting_.find(fd);
  if (found == waiting_.end()) return;
  int queued = 0;
  // The count covers all queued bytes, also those beyond the peek buffer, so the body can be
  // measured without being looked at.
  if (::ioctl(fd, FIONREAD, &queued) != 0) queued = 0;
  const auto available = static_cast<size_t>(std::max(queued, 0));
  if (available == 0) {
    // With bytes still queued a hang-up does not close yet: the client may have sent a whole
    // request and then shut only its sending side.
    if (hung_up) close_waiting(fd);
    return;
  }
  ssize_t n =
      ::recv(fd, peeked_.data(), std::min(available, peeked_.size()), MSG_PEEK | MSG_DONTWAIT);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) close_waiting(fd);
    return;
  }
  const size_t seen = static_cast<size_t>(n);
  // The scan's result holds sizes and no views, so it stays usable after the buffer is wiped.
  const HeadScan head = scan_request_head(std::string_view(peeked_.data(), seen),
                                          limits_.max_head_bytes, limits_.max_waited_body_bytes);
  // Judged on the head alone, before any of the body is waited for or read.
  const bool refused =
      head.state == HeadScan::State::Complete && limits_.head_check &&
      !limits_.head_check(RequestHeadView(std::string_view(peeked_.data(), head.head_bytes - 2)));
  // The head may carry a token: not left in the gate's buffer.
  sodium_memzero(peeked_.data(), seen);
  if (refused) {
    refuse(fd);
    return;
  }
  if (head.state == HeadScan::State::TooLarge) {
    // A single attempt that does not block: a client that reads nothing must not hold up the
    // gate's only thread.
    [[maybe_unused]] ssize_t sent =
        ::send(fd, kHeadTooLarge.data(), kHeadTooLarge.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    close_waiting(fd);
    return;
  }
  // A client that has stopped sending never completes what is missing.
  const bool complete = head.state == HeadScan::State::Complete &&
                        available >= head.head_bytes + head.body_bytes_to_wait_for;
  if (!complete) {
    if (hung_up) close_waiting(fd);
    return;
  }
  // Copied out before the entry is erased. The connection leaves epoll and both tables before the
  // callback, which owns the descriptor and may close it or admit it again.
  const uint32_t served = found->second.served;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  by_deadline_.erase({found->second.deadline, fd});
  waiting_.erase(found);
  ready_(fd, head, served);
}

void HeadGate::close_waiting(int fd) {
  auto found = waiting_.find(fd);
  if (found == waiting_.end()) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  // Both tables forget the descriptor before it is closed, since its number may then be reused for
  // a new connection.
  by_deadline_.erase({found->second.deadline, fd});
  waiting_.erase(found);
  ::close(fd);
}

void HeadGate::refuse(int fd) {
  [[maybe_unused]] ssize_t sent =
      ::send(fd, kForbidden.data(), kForbidden.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  // What the client sent is taken off the socket first, so closing it ends the connection
  // in order rather than resetting it under the answer.
  char drained[4096];
  // At most 64 reads of 4096 bytes, 256 KiB in all, so a client that keeps sending cannot keep the
  // thread here.
  for (int i = 0; i < 64 && ::recv(fd, drained, sizeof drained, MSG_DONTWAIT) > 0; ++i) {
  }
  sodium_memzero(drained, sizeof drained);
  close_waiting(fd);
}

void HeadGate::expire() {
  const auto now = Clock::now();
  while (!by_deadline_.empty() && by_deadline_.begin()->first <= now) {
    close_waiting(by_deadline_.begin()->second);
  }
}

int HeadGate::wait_milliseconds() const {
  if (by_deadline_.empty()) return -1;
  // Rounded up: with 0.4 ms left, rounding down would give 0 and spin the loop until the deadline.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(by_deadline_.begin()->first - Clock::now());
  // An overdue deadline gives 0; one further off than a minute only makes the loop wake early and
  // work out the wait again.
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000LL));
}

}  // namespace quillet::http_server

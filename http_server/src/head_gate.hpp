#pragma once
// Holds accepted connections on one thread, without a worker each, until a complete request
// head (and a small body) is in the socket buffer; only then hands them on. A connection
// whose request is not complete by its deadline is closed, and when too many wait, the one
// that has waited longest goes first.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quillet/http_server/head_check.hpp"
#include "request_head.hpp"

namespace quillet::http_server {

struct GateLimits {
  std::chrono::milliseconds request_deadline{5000};
  size_t max_head_bytes = 16 * 1024;
  size_t max_waited_body_bytes = 64 * 1024;
  size_t max_waiting = 768;
  HeadCheck head_check;  // none: every request goes on
};

class HeadGate {
 public:
  // Called on the gate's thread with a connection whose request is in; it owns the
  // descriptor from then on. `served` is the number of requests answered on it before.
  using Ready = std::function<void(int fd, const HeadScan& head, uint32_t served)>;

  HeadGate(GateLimits limits, Ready ready);
  ~HeadGate();
  HeadGate(const HeadGate&) = delete;
  HeadGate& operator=(const HeadGate&) = delete;

  // Takes a connection (new, or back after an answer) from any thread; after stop() it is
  // closed at once.
  void admit(int fd, uint32_t served = 0);
  // Closes every waiting connection and ends the thread.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    Clock::time_point deadline;
    uint32_t served = 0;
  };

  void run();
  void take_admitted();
  void enter(int fd, uint32_t served);
  void look_at(int fd, bool hung_up);
  void close_waiting(int fd);
  void refuse(int fd);
  void expire();
  int wait_milliseconds() const;

  GateLimits limits_;
  Ready ready_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;

  std::mutex mutex_;
  std::vector<std::pair<int, uint32_t>> admitted_;
  bool stopping_ = false;

  // The gate thread's own: waiting connections, and the same ordered by deadline (which is
  // also by age, every deadline being the same span from entry).
  std::map<int, Waiting> waiting_;
  std::set<std::pair<Clock::time_point, int>> by_deadline_;
  std::string peeked_;
  std::thread thread_;
};

}  // namespace quillet::http_server

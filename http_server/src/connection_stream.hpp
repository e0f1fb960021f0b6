#pragma once
// One request on an accepted connection, as the server library reads and answers it. The
// head is already in the socket buffer (the gate saw it) and is taken in one read; the body
// and the answer go straight through the socket under deadlines of their own, so a client
// that stalls or trickles after its head holds a worker for a bounded time. Nothing is read
// past the request, so the connection can go back to the gate for the next one.
#include <httplib.h>

#include <chrono>
#include <string>

namespace quillet::http_server {

class ConnectionStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;
  ConnectionStream(int fd, size_t head_bytes, std::chrono::milliseconds body_deadline,
                   std::chrono::milliseconds answer_deadline);
  ~ConnectionStream() override;
  ConnectionStream(const ConnectionStream&) = delete;
  ConnectionStream& operator=(const ConnectionStream&) = delete;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

  // The answer's head said "Connection: close", or reading or writing failed: the
  // connection must not carry another request.
  bool must_close() const { return must_close_; }

 private:
  bool wait_for(short events, Clock::time_point deadline) const;

  int fd_;
  std::string head_;  // the request head, wiped when done (it carries tokens)
  size_t head_offset_ = 0;
  Clock::time_point body_deadline_;
  std::chrono::milliseconds answer_time_;
  Clock::time_point answer_deadline_{};
  bool answer_started_ = false;
  bool must_close_ = false;
};

}  // namespace quillet::http_server

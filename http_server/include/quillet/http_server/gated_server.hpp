#pragma once
// The HTTP server of quillet-admin-web and the dev server. Accepted connections wait in a
// gate (one thread, no worker each) until their whole request head is in; only then does a
// worker read and answer the request, and a kept-alive connection goes back to the gate
// between requests. A client that opens connections and sends nothing, half a head, or a
// byte a second therefore holds no worker, and is closed at its deadline.
//
// Bounds: 3 + workers threads (the accept loop, the gate, the workers); at most
// max_waiting connections wait (the one waiting longest is closed to make room), each
// costing the gate a few dozen bytes; one head buffer in the gate and one per worker.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "quillet/http_server/head_check.hpp"

namespace quillet::http_server {

struct ConnectionLimits {
  // From accepting a connection, or from its last answer, to its next complete request
  // head (and a body of up to max_waited_body_bytes); past it the connection is closed.
  std::chrono::milliseconds request_deadline{5000};
  size_t max_head_bytes = 16 * 1024;
  size_t max_waited_body_bytes = 64 * 1024;
  // Kept below the 1024 descriptors that the library's select() calls can watch.
  size_t max_waiting = 768;
  // A larger body, once its head is in, must arrive within this.
  std::chrono::milliseconds body_deadline{10000};
  // Writing an answer, from its first byte to its last.
  std::chrono::milliseconds answer_deadline{30000};
  size_t max_requests_per_connection = 100;
  size_t workers = 32;
  // Refuses a request from its head (403, closed) before a worker or its body; none: all go on.
  HeadCheck head_check;
};

class ConnectionGate;

class GatedServer : public httplib::Server {
 public:
  explicit GatedServer(ConnectionLimits limits = {});
  ~GatedServer() override;
  GatedServer(const GatedServer&) = delete;
  GatedServer& operator=(const GatedServer&) = delete;

  const ConnectionLimits& limits() const { return limits_; }

 private:
  friend class ConnectionGate;
  // The library listens with a backlog of 5: a burst of connections (a browser's, or a
  // flood) had later ones wait on the client's SYN retries for seconds before the accept
  // loop even saw them. Called as the accept loop starts.
  void raise_listen_backlog();
  // Called by the library's accept loop for each new connection.
  bool process_and_close_socket(socket_t sock) override;
  // On a worker: reads and answers one request; whether the connection may carry another.
  bool serve(int fd, size_t head_bytes, uint32_t served);

  ConnectionLimits limits_;
  std::mutex gate_mutex_;
  ConnectionGate* gate_ = nullptr;
};

}  // namespace quillet::http_server

#include "quillet/http_server/gated_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "connection_stream.hpp"
#include "head_gate.hpp"

namespace quillet::http_server {

// The library's task queue for one run of the accept loop: its enqueue runs the
// connection's task at once, on the accept loop, and that task (process_and_close_socket)
// only hands the connection to the gate. The gate passes complete requests to the workers.
class ConnectionGate final : public httplib::TaskQueue {
 public:
  explicit ConnectionGate(GatedServer& server)
      : server_(server),
        workers_(server.limits_.workers),
        gate_(gate_limits(server.limits_), [this](int fd, const HeadScan& head, uint32_t served) {
          workers_.enqueue([this, fd, bytes = head.head_bytes, served] {
            if (server_.serve(fd, bytes, served)) {
              gate_.admit(fd, served + 1);
            } else {
              ::close(fd);
            }
          });
        }) {
    server_.raise_listen_backlog();
    std::lock_guard lock(server_.gate_mutex_);
    server_.gate_ = this;
  }

  void enqueue(std::function<void()> fn) override { fn(); }

  void shutdown() override {
    {
      std::lock_guard lock(server_.gate_mutex_);
      server_.gate_ = nullptr;
    }
    // Waiting connections close now; requests being answered finish, and their connections
    // then close instead of going back.
    gate_.stop();
    workers_.shutdown();
  }

  void admit(int fd) { gate_.admit(fd); }

 private:
  static GateLimits gate_limits(const ConnectionLimits& limits) {
    return GateLimits{limits.request_deadline, limits.max_head_bytes, limits.max_waited_body_bytes,
                      limits.max_waiting, limits.head_check};
  }

  GatedServer& server_;
  httplib::ThreadPool workers_;
  HeadGate gate_;
};

GatedServer::GatedServer(ConnectionLimits limits) : limits_(std::move(limits)) {
  new_task_queue = [this] { return new ConnectionGate(*this); };
  // What the answers' Keep-Alive header announces.
  set_keep_alive_max_count(limits_.max_requests_per_connection);
  set_keep_alive_timeout(std::max<time_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(limits_.request_deadline).count()));
}

GatedServer::~GatedServer() = default;

void GatedServer::raise_listen_backlog() {
  // listen() again on a listening socket only changes its backlog.
  ::listen(svr_sock_, 1024);
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  std::lock_guard lock(gate_mutex_);
  if (gate_ == nullptr) {
    ::close(sock);
    return false;
  }
  gate_->admit(sock);
  return true;
}

bool GatedServer::serve(int fd, size_t head_bytes, uint32_t served) {
  ConnectionStream stream(fd, head_bytes, limits_.body_deadline, limits_.answer_deadline);
  if (stream.must_close()) return false;
  const bool last = served + 1 >= limits_.max_requests_per_connection;
  bool closed = false;
  const bool answered = process_request(stream, last, closed, nullptr);
  return answered && !closed && !last && !stream.must_close() && is_running();
}

}  // namespace quillet::http_server

#pragma once
// Runs a bound server's accept loop on a thread of its own for as long as it is in scope.
#include <httplib.h>

#include <chrono>
#include <thread>

namespace quillet::testing {

class ServingThread {
 public:
  explicit ServingThread(httplib::Server& server)
      : server_(server), thread_([&server] { server.listen_after_bind(); }) {
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~ServingThread() {
    server_.stop();
    thread_.join();
  }
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;

 private:
  httplib::Server& server_;
  std::thread thread_;
};

}  // namespace quillet::testing

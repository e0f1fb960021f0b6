#pragma once
// The development vault server: store, seed, routes and the HTTP listener on 127.0.0.1.
#include <httplib.h>

#include <memory>
#include <string>

#include "app.hpp"
#include "options.hpp"
#include "quillet/core/result.hpp"
#include "quillet/http_server/gated_server.hpp"

namespace quillet::devserver {

class DevServer {
 public:
  // Opens the store; seeds it when it is new and empty. The error is a one-line message.
  static core::Result<std::unique_ptr<DevServer>, std::string> open(Options options);

  // Writes the test fixture file (for --fixtures); the error is a message.
  core::Result<void, std::string> write_fixtures(const std::string& path) const;
  // Binds 127.0.0.1 on the configured port (0: any free one); the port, or -1.
  int bind();
  // Serves until stop(); call after bind().
  void run();
  void stop();
  bool is_running() const { return http_.is_running(); }

  App& app() { return *app_; }
  const Json& fixtures() const { return fixtures_; }
  int port() const { return port_; }
  const http_server::ConnectionLimits& connection_limits() const { return http_.limits(); }
  bool seeded() const { return seeded_; }

 private:
  explicit DevServer(std::unique_ptr<App> app);
  std::unique_ptr<App> app_;
  http_server::GatedServer http_;
  Json fixtures_;
  bool seeded_ = false;
  int port_ = -1;
};

inline constexpr size_t kMaxBodyBytes = size_t{64} * 1024;
// Server workers. Idle connections wait in the server's gate without one, so these only
// bound how many requests are answered at once.
inline constexpr size_t kServerThreads = 32;

}  // namespace quillet::devserver

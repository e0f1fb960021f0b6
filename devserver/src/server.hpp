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
  bool is_running() const { return tls_ ? tls_->is_running() : http_.is_running(); }

  App& app() { return *app_; }
  const Json& fixtures() const { return fixtures_; }
  int port() const { return port_; }
  // Whether it answers over TLS (--tls-ca-out): then on a certificate of a test authority.
  bool tls() const { return tls_ != nullptr; }
  const http_server::ConnectionLimits& connection_limits() const { return http_.limits(); }
  bool seeded() const { return seeded_; }

 private:
  explicit DevServer(std::unique_ptr<App> app);
  // Routes, host check and error texts, the same on either listener.
  void configure(httplib::Server& server);
  httplib::Server& listener();
  std::unique_ptr<App> app_;
  http_server::GatedServer http_;
  // The TLS listener, for measuring the console as a distant server's client would see it.
  // The library's own server: the connection gate reads the socket itself and knows no TLS.
  class TlsServer : public httplib::SSLServer {
   public:
    using SSLServer::SSLServer;
    // The library listens with a backlog of 5: the page's reads after sign-in open more
    // connections than that at once, and the rest waited a second for their SYN's retry.
    void raise_listen_backlog() { ::listen(svr_sock_, 1024); }
  };
  std::unique_ptr<TlsServer> tls_;
  Json fixtures_;
  bool seeded_ = false;
  int port_ = -1;
};

inline constexpr size_t kMaxBodyBytes = size_t{64} * 1024;
// Server workers. Idle connections wait in the server's gate without one, so these only
// bound how many requests are answered at once.
inline constexpr size_t kServerThreads = 32;

}  // namespace quillet::devserver

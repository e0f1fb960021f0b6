#include "quillet/http_server/loopback_server.hpp"

#include <sys/socket.h>

#include <utility>

namespace quillet::http_server {

void configure_loopback(httplib::Server& server, LoopbackConfig config) {
  server.set_payload_max_length(config.max_body_bytes);
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_tcp_nodelay(true);
  server.set_logger([](const httplib::Request&, const httplib::Response&) {});
  server.set_pre_routing_handler(
      [host_ok = std::move(config.host_ok), type = std::move(config.forbidden_type)](
          const httplib::Request& req, httplib::Response& res) {
        // A config without host_ok refuses every request, so a forgotten check shows at once.
        if (host_ok && host_ok(req.get_header_value("Host"))) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 403;
        res.set_content("forbidden", type);
        return httplib::Server::HandlerResponse::Handled;
      });
}

int bind_loopback(httplib::Server& server, int port) {
  // The library picks the port here and returns it, or -1 on failure; a fixed port yields only a
  // bool, mapped to the same convention.
  if (port == 0) return server.bind_to_any_port("127.0.0.1");
  return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

}  // namespace quillet::http_server

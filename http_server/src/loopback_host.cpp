/*
 * Compares the Host value exactly with the two loopback names, so other letter case or a trailing
 * dot is refused.
 */
#include "quillet/http_server/loopback_host.hpp"

#include <string>

namespace quillet::http_server {

bool loopback_host_ok(std::string_view host, int port) {
  const std::string port_text = std::to_string(port);
  if (host == "127.0.0.1:" + port_text || host == "localhost:" + port_text) return true;
  return port == 80 && (host == "127.0.0.1" || host == "localhost");
}

}  // namespace quillet::http_server

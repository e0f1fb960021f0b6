#pragma once
// The Host check of a server that listens on 127.0.0.1 only.
#include <string_view>

namespace quillet::http_server {

// Whether a request's Host header names this listener: 127.0.0.1 or localhost with the bound
// port, or without it when the port is 80 (a client leaves out the scheme's default). Any
// other name is a page elsewhere whose name resolves to 127.0.0.1 (DNS rebinding).
bool loopback_host_ok(std::string_view host, int port);

}  // namespace quillet::http_server

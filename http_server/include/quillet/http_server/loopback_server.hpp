#pragma once
// The set-up shared by the servers that listen on 127.0.0.1 only (quillet-admin-web and the
// dev server), whether gated, plain or over TLS.
#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillet::http_server {

struct LoopbackConfig {
  // A larger request body is refused (413) before it is read.
  size_t max_body_bytes = 64 * 1024;
  // Whether a request's Host header names this listener. Any other is refused (403) before
  // routing: a page on another name that resolves to 127.0.0.1 must never reach us.
  std::function<bool(std::string_view host)> host_ok;
  // The content type of that refusal's "forbidden".
  std::string forbidden_type = "text/plain";
};

// Applies `config`, and what every loopback server needs besides: SO_REUSEADDR in place of
// the library's SO_REUSEPORT (which would let another process bind our port and take a share
// of the connections), TCP_NODELAY (an answer otherwise waits on the peer's delayed ACK) and
// no request log.
void configure_loopback(httplib::Server& server, LoopbackConfig config);

// Binds to 127.0.0.1, to a free port when `port` is 0. The bound port, or -1.
int bind_loopback(httplib::Server& server, int port);

}  // namespace quillet::http_server

#pragma once
// What the gate needs to know about the bytes a connection has sent so far: whether its
// request head is complete, and how much body must follow before a worker can take it
// without waiting on the client.
#include <cstddef>
#include <string_view>

namespace quillet::http_server {

struct HeadScan {
  enum class State { Partial, Complete, TooLarge };
  State state = State::Partial;
  // Bytes of the head, blank line included (Complete only).
  size_t head_bytes = 0;
  // Body bytes the gate waits for beside the head: the announced length, or as much of it as
  // fits the socket buffer (the worker reads the rest under its own deadline). None for a
  // client that waits for "100 Continue" before sending its body.
  size_t body_bytes_to_wait_for = 0;
};

// `received` is the start of what the socket holds; `max_head` the largest head accepted,
// `max_waited_body` the largest body the gate holds a connection for.
HeadScan scan_request_head(std::string_view received, size_t max_head, size_t max_waited_body);

}  // namespace quillet::http_server

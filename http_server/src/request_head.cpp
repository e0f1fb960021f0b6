#include "request_head.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "quillet/http_server/head_check.hpp"

namespace quillet::http_server {

namespace {

constexpr size_t kBodyStartBytes = 4096;

}  // namespace

HeadScan scan_request_head(std::string_view received, size_t max_head, size_t max_waited_body) {
  HeadScan scan;
  const size_t end = received.substr(0, max_head).find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (received.size() >= max_head) scan.state = HeadScan::State::TooLarge;
    return scan;
  }
  scan.state = HeadScan::State::Complete;
  scan.head_bytes = end + 4;
  // The server library judges the header lines properly later; this only looks for the
  // body's length and a wish for "100 Continue".
  const RequestHeadView head(received.substr(0, end + 2));
  uint64_t length = 0;
  const auto lengths = head.values("content-length");
  if (!lengths.empty()) {
    const std::string_view value = lengths.back();
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || stop != value.data() + value.size()) length = 0;
  }
  const bool continues = !head.values("expect").empty();
  // Of a larger body only its start is waited for, well within any socket buffer: a client
  // that announces one and sends nothing never holds a worker.
  if (!continues) {
    scan.body_bytes_to_wait_for =
        length <= max_waited_body ? length : std::min<size_t>(max_waited_body, kBodyStartBytes);
  }
  return scan;
}

}  // namespace quillet::http_server

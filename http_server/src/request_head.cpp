/*
 * Finds the end of a request head in the bytes received so far and works out how much body should
 * arrive before the request is handed on. It keeps nothing between calls, so each scan starts
 * again at the first byte.
 */
#include "request_head.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace quillet::http_server {

namespace {

// Folds ASCII letters of text only; lower must already be lowercase.
bool same_letters(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

HeadScan scan_request_head(std::string_view received, size_t max_head, size_t max_waited_body) {
  HeadScan scan;
  const size_t end = received.substr(0, max_head).find("\r\n\r\n");
  if (end == std::string_view::npos) {
    // A head that ends exactly at max_head still passes; only a full window without a blank line
    // is too large.
    if (received.size() >= max_head) scan.state = HeadScan::State::TooLarge;
    return scan;
  }
  scan.state = HeadScan::State::Complete;
  // "GET / HTTP/1.1", "Content-Length: 5" and the blank line give end = 33 and 37 head bytes.
  scan.head_bytes = end + 4;
  // Header lines after the request line; the server library judges them properly later,
  // this only looks for the body's length and a wish for "100 Continue".
  std::string_view lines = received.substr(0, end + 2);
  lines.remove_prefix(std::min(lines.size(), lines.find("\r\n") + 2));
  uint64_t length = 0;
  bool continues = false;
  while (!lines.empty()) {
    const size_t line_end = lines.find("\r\n");
    std::string_view line = lines.substr(0, line_end);
    lines.remove_prefix(std::min(lines.size(), line_end + 2));
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimmed(line.substr(colon + 1));
    if (same_letters(name, "content-length")) {
      const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      // An empty, negative, overflowing or partly numeric value counts as 0; of repeated headers
      // the last one decides.
      if (error != std::errc() || stop != value.data() + value.size()) length = 0;
    } else if (same_letters(name, "expect")) {
      continues = true;
    }
  }
  // A client that sent Expect may hold its body back until answered, so waiting for it could last
  // until the deadline.
  if (!continues && length <= max_waited_body) scan.body_bytes_to_wait_for = length;
  return scan;
}

}  // namespace quillet::http_server

/*
 * Cuts a request head into method, target and header lines without copying. The views point into
 * the caller's buffer, so they hold only while that buffer does. The constructor splits off the
 * first line, and values() walks the remaining lines afresh on each call.
 */
#include "quillet/http_server/head_check.hpp"

#include <algorithm>

namespace quillet::http_server {

namespace {

bool same_name(std::string_view text, std::string_view name) {
  return text.size() == name.size() &&
         std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(a) == lower(b);
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

RequestHeadView::RequestHeadView(std::string_view head) {
  // With no CRLF the whole text is taken as the request line and lines_ stays empty, so values()
  // finds nothing.
  const size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const size_t space = request_line.find(' ');
  method_ = request_line.substr(0, space);
  if (space != std::string_view::npos) {
    const std::string_view rest = request_line.substr(space + 1);
    // "GET /a HTTP/1.1" gives the method "GET" and the target "/a"; without a second space the
    // target runs to the line's end.
    target_ = rest.substr(0, rest.find(' '));
  }
  if (line_end != std::string_view::npos) lines_ = head.substr(line_end + 2);
}

std::vector<std::string_view> RequestHeadView::values(std::string_view name) const {
  std::vector<std::string_view> found;
  std::string_view lines = lines_;
  while (!lines.empty()) {
    const size_t end = lines.find("\r\n");
    const std::string_view line = lines.substr(0, end);
    // A last line without CRLF uses up all that is left, which ends the loop.
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && same_name(line.substr(0, colon), name)) {
      found.push_back(trimmed(line.substr(colon + 1)));
    }
  }
  return found;
}

}  // namespace quillet::http_server

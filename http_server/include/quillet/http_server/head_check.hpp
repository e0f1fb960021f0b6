#pragma once
// A server's own check of a request head, made by the gate as soon as the head is in: a
// request it refuses is answered 403 and closed before any worker takes it or any body is read.
#include <functional>
#include <string_view>
#include <vector>

namespace quillet::http_server {

// A complete request head (through its blank line), read as far as a check needs it.
class RequestHeadView {
 public:
  explicit RequestHeadView(std::string_view head);

  std::string_view method() const { return method_; }
  std::string_view target() const { return target_; }
  // The value of every header line of this name (any case), without surrounding blanks.
  std::vector<std::string_view> values(std::string_view name) const;

 private:
  std::string_view method_;
  std::string_view target_;
  std::string_view lines_;  // the header lines, each ending in CRLF
};

// True when the request may go on to a worker.
using HeadCheck = std::function<bool(const RequestHeadView&)>;

}  // namespace quillet::http_server

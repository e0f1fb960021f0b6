#pragma once
// What a handler reads from its request: the JSON object body, its members, the query string.
#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include "quillet/core/member_reader.hpp"
#include "route_answer.hpp"

namespace quillet::devserver {

// The body as a JSON object, or a 400 answer ("malformed JSON", "expected a JSON object").
OrRefusal<Json> read_object(const httplib::Request& req);
// The body's string member `key`, or a 400 answer.
OrRefusal<std::string> read_string_member(const httplib::Request& req, std::string_view key);
// The body's "name", trimmed and 1 to 120 characters long, or a 400 answer.
OrRefusal<std::string> read_name(const httplib::Request& req);

// Reads members of a request object; the first problem becomes a 400 answer.
class Fields {
 public:
  explicit Fields(const Json& object);

  std::string string(std::string_view key);
  std::optional<std::string> optional_string(std::string_view key);  // absent or null: none
  bool boolean(std::string_view key);
  std::optional<bool> optional_boolean(std::string_view key);
  const Json* array(std::string_view key);
  const Json* object(std::string_view key);
  // Base64 text that must decode to exactly `size` bytes (any size when 0).
  std::string base64(std::string_view key, size_t size);

  bool ok() const { return reader_.ok(); }
  RouteAnswer error() const {
    return bad_request(ok() ? std::string("bad request") : reader_.error());
  }
  void fail(std::string text) { reader_.fail(std::move(text)); }

 private:
  core::MemberReader reader_;
};

// Query-string value, empty when absent.
std::string query(const httplib::Request& req, const char* name);

}  // namespace quillet::devserver

#pragma once
// Answers and request-body reading shared by every route.
#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include "quillet/core/json.hpp"
#include "quillet/core/member_reader.hpp"

namespace quillet::devserver {

using Json = core::Json;

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

Reply json_reply(const Json& value, int status = 200);
// A short plain-text answer, also used for every error.
Reply text_reply(int status, std::string text);
Reply no_content();
Reply html_reply(std::string html);
Reply redirect_reply(const std::string& location);

inline Reply bad_request(std::string text) {
  return text_reply(400, std::move(text));
}
inline Reply forbidden(std::string text) {
  return text_reply(403, std::move(text));
}
inline Reply not_found(std::string text) {
  return text_reply(404, std::move(text));
}
inline Reply unauthorized() {
  return text_reply(401, "unauthorized");
}

// The body as a JSON object, or a 400 answer ("malformed JSON", "expected a JSON object").
std::optional<Json> read_object(const httplib::Request& req, Reply& error);
// The body's "name", trimmed and 1 to 120 characters long, or a 400 answer.
std::optional<std::string> read_name(const httplib::Request& req, Reply& error);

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
  Reply error() const { return bad_request(ok() ? std::string("bad request") : reader_.error()); }
  void fail(std::string text) { reader_.fail(std::move(text)); }

 private:
  core::MemberReader reader_;
};

// Query-string value, empty when absent.
std::string query(const httplib::Request& req, const char* name);

}  // namespace quillet::devserver

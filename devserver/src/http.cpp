/*
 * Builds the replies that route handlers return and turns request bodies into checked values. A
 * body passes a nesting check, then the JSON parser, then a test that it is an object; Fields
 * reads its members after that. Fields hands back empty or false values once something is wrong,
 * so a handler can read several members in a row, but it must test ok() before using them.
 */
#include "http.hpp"

#include "quillet/core/base64.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {
// nlohmann's reader recurses on nesting; bodies nested deeper than any record we accept
// are refused before they reach it.
bool nesting_within(std::string_view text, int limit) {
  // A stray closing bracket can take the depth below zero. That does no harm, because the parser
  // rejects such text at that same bracket.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        // The character after a backslash is skipped, so the quote in "a\"[" does not end the
        // string and its bracket is not counted.
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      // With a limit of 32, the 33rd bracket open at once ends the scan.
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}
}  // namespace

// Bytes that are not valid UTF-8 are replaced when the value is written, where the library's
// default would throw.
Reply json_reply(const Json& value, int status) {
  return Reply{status, value.dump(-1, ' ', false, Json::error_handler_t::replace),
               "application/json"};
}

Reply text_reply(int status, std::string text) {
  return Reply{status, std::move(text), "text/plain; charset=utf-8"};
}

Reply no_content() {
  return Reply{204, "", ""};
}

Reply html_reply(std::string html) {
  return Reply{200, std::move(html), "text/html; charset=utf-8"};
}

Reply redirect_reply(const std::string& location) {
  // Reply has no field for a Location header, so the target travels in the body.
  Reply reply{302, location, "text/plain; charset=utf-8"};
  return reply;
}

std::optional<Json> read_object(const httplib::Request& req, Reply& error) {
  if (!nesting_within(req.body, 32)) {
    error = bad_request("malformed JSON: nested too deeply");
    return std::nullopt;
  }
  // Exceptions are turned off: bad text yields a discarded value, which has to be tested before
  // anything else is done with it.
  Json value = Json::parse(req.body, nullptr, false);
  if (value.is_discarded()) {
    error = bad_request("malformed JSON");
    return std::nullopt;
  }
  if (!value.is_object()) {
    error = bad_request("expected a JSON object");
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> read_name(const httplib::Request& req, Reply& error) {
  auto body = read_object(req, error);
  if (!body) return std::nullopt;
  Fields f(*body);
  std::string name = trim(f.string("name"));
  // Tested before the empty check, because a missing or mistyped name also reads as empty and
  // would otherwise get the wrong message.
  if (!f.ok()) {
    error = f.error();
    return std::nullopt;
  }
  if (name.empty()) {
    error = bad_request("name must not be empty");
    return std::nullopt;
  }
  // The limit counts bytes after trimming: 60 two-byte letters fit exactly, 61 do not.
  if (name.size() > 120) {
    error = bad_request("name is too long");
    return std::nullopt;
  }
  return name;
}

namespace {

std::string_view kind_noun(core::JsonKind kind) {
  // In the order of core::JsonKind.
  static constexpr std::string_view kNouns[] = {"a string", "a boolean", "an array", "an object"};
  return kNouns[static_cast<size_t>(kind)];
}

core::MemberWording body_wording() {
  return {
      .missing = [](std::string_view key) { return "missing field `" + std::string(key) + "`"; },
      .wrong_type =
          [](std::string_view key, const Json&, core::JsonKind expected) {
            return "field `" + std::string(key) + "` must be " + std::string(kind_noun(expected));
          },
      .repeated = {},
  };
}

}  // namespace

Fields::Fields(const Json& object) : reader_(object, body_wording()) {}

std::string Fields::string(std::string_view key) {
  return reader_.string(key, core::Presence::Required).value_or(std::string());
}

std::optional<std::string> Fields::optional_string(std::string_view key) {
  return reader_.string(key, core::Presence::Nullable);
}

bool Fields::boolean(std::string_view key) {
  return reader_.boolean(key, core::Presence::Required).value_or(false);
}

std::optional<bool> Fields::optional_boolean(std::string_view key) {
  return reader_.boolean(key, core::Presence::Nullable);
}

const Json* Fields::array(std::string_view key) {
  return reader_.member(key, core::JsonKind::Array, core::Presence::Required);
}

const Json* Fields::object(std::string_view key) {
  return reader_.member(key, core::JsonKind::Object, core::Presence::Required);
}

std::string Fields::base64(std::string_view key, size_t size) {
  std::string text = string(key);
  // An earlier failure on another member also ends here, which keeps the first problem as the one
  // reported.
  if (!ok()) return {};
  auto bytes = core::base64_decode(text);
  if (!bytes) {
    fail("field `" + std::string(key) + "` is not Base64: " + bytes.error());
    return {};
  }
  if (size != 0 && bytes->size() != size) {
    fail("field `" + std::string(key) + "` must hold " + std::to_string(size) + " bytes");
    return {};
  }
  // Returns the Base64 text itself, not the decoded bytes; decoding serves only as a check.
  return text;
}

std::string query(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

}  // namespace quillet::devserver

#include "request_reading.hpp"

#include "quillet/core/base64.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {
// nlohmann's reader recurses on nesting; bodies nested deeper than any record we accept
// are refused before they reach it.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    // Brackets inside strings are text and must not count: {"a":"[["} has depth 1.
    if (in_string) {
      // One character after a backslash is skipped, so an escaped quote does not end the string,
      // while a quote after an escaped backslash does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      // Tested on the way down: with a limit of 32, the 33rd open bracket ends the scan.
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      // Stray closers can take the depth below zero. That is left to the parser, which fails at
      // the first one.
      --depth;
    }
  }
  return true;
}
}  // namespace

OrRefusal<Json> read_object(const httplib::Request& req) {
  if (!nesting_within(req.body, 32))
    return core::err(bad_request("malformed JSON: nested too deeply"));
  // The `false` turns exceptions off, so malformed text comes back as a discarded value and gets a
  // 400 instead of the router's 500.
  Json value = Json::parse(req.body, nullptr, false);
  if (value.is_discarded()) return core::err(bad_request("malformed JSON"));
  if (!value.is_object()) return core::err(bad_request("expected a JSON object"));
  return value;
}

OrRefusal<std::string> read_string_member(const httplib::Request& req, std::string_view key) {
  auto body = read_object(req);
  if (!body) return core::err(std::move(body).error());
  Fields f(*body);
  std::string text = f.string(key);
  if (!f.ok()) return core::err(f.error());
  return text;
}

OrRefusal<std::string> read_name(const httplib::Request& req) {
  auto text = read_string_member(req, "name");
  if (!text) return text;
  // Trimming comes before both tests, so a name of blanks counts as empty and outer blanks do not
  // use up the limit.
  std::string name = trim(*text);
  if (name.empty()) return core::err(bad_request("name must not be empty"));
  // `size()` counts bytes, so letters outside ASCII use up the 120 faster.
  if (name.size() > 120) return core::err(bad_request("name is too long"));
  return name;
}

namespace {

std::string_view kind_noun(core::JsonKind kind) {
  // In the order of core::JsonKind.
  static constexpr std::string_view kNouns[] = {"a string", "a boolean", "an array", "an object"};
  // The kind is used directly as the index, so a kind added to the enum needs its noun here, or
  // this reads past the array.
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

// The pointer may be followed only after `ok()` has held.
const Json* Fields::array(std::string_view key) {
  return reader_.member(key, core::JsonKind::Array, core::Presence::Required);
}

const Json* Fields::object(std::string_view key) {
  return reader_.member(key, core::JsonKind::Object, core::Presence::Required);
}

std::string Fields::base64(std::string_view key, size_t size) {
  std::string text = string(key);
  // `ok()` also covers members read earlier, so after any failure nothing is decoded and the first
  // problem remains the one reported.
  if (!ok()) return {};
  auto bytes = core::base64_decode(text);
  if (!bytes) {
    fail("field `" + std::string(key) + "` is not Base64: " + bytes.error());
    return {};
  }
  // The size is that of the decoded bytes, not of the text: 32 bytes arrive as 44 characters with
  // padding.
  if (size != 0 && bytes->size() != size) {
    fail("field `" + std::string(key) + "` must hold " + std::to_string(size) + " bytes");
    return {};
  }
  // The caller gets the Base64 text as sent, not the bytes; decoding served only as the check.
  return text;
}

std::string query(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

}  // namespace quillet::devserver

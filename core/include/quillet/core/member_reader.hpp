#pragma once
// Reads named members of one JSON object and keeps the first problem as the error. The
// readers of server answers, command arguments and request bodies all use it, each wording
// its problems its own way. Never throws.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/core/json_value.hpp"

namespace quillet::core {

enum class JsonKind { String, Boolean, Array, Object };
// serde's words for what was expected: "a string", "a boolean", "a sequence", "a map".
std::string_view expected_text(JsonKind kind);

enum class Presence {
  Required,  // absent is a problem
  Optional,  // absent gives none; null is a value of the wrong type
  Nullable,  // absent or null gives none
};

struct MemberWording {
  std::function<std::string(std::string_view key)> missing;
  std::function<std::string(std::string_view key, const Json& found, JsonKind expected)> wrong_type;
  // When set, a key that parse_json saw twice in the object is refused with this text.
  std::function<std::string(std::string_view key)> repeated;
};

class MemberReader {
 public:
  // `object` must outlive the reader; a value that is not an object has no members.
  MemberReader(const Json& object, MemberWording wording)
      : object_(&object), wording_(std::move(wording)) {}

  // The member whatever its type; nullptr when absent (or null, where that is allowed) or
  // on a problem.
  const Json* find(std::string_view key, Presence presence);
  // The same, and a problem when it is not of `kind`.
  const Json* member(std::string_view key, JsonKind kind, Presence presence);
  std::optional<std::string> string(std::string_view key, Presence presence);
  std::optional<bool> boolean(std::string_view key, Presence presence);
  // An array whose every element is a string; an element of another type is a wrong type
  // of the member.
  std::optional<std::vector<std::string>> strings(std::string_view key, Presence presence);

  bool ok() const { return !error_.has_value(); }
  const std::string& error() const { return *error_; }
  // Records a problem the caller found (the first one stays).
  void fail(std::string description);

 private:
  bool repeated(std::string_view key) const;

  const Json* object_;
  MemberWording wording_;
  std::optional<std::string> error_;
};

}  // namespace quillet::core

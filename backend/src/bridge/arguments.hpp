#pragma once
// Reads a command's named arguments from the call's JSON object, with the bridge's messages.
// After the first failure every further read is skipped, so a handler reads all its keys in
// table order and then checks ok() once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/backend/key_commands.hpp"
#include "quillet/core/json.hpp"

namespace quillet::backend {

// How serde describes a JSON value that has the wrong type: `null`, "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const core::Json& value);

class Arguments {
 public:
  // `args` null: the call carried a bytes payload instead of a JSON object.
  Arguments(std::string_view command, const core::Json* args) : command_(command), args_(args) {}

  std::string string(std::string_view key);
  std::optional<std::string> optional_string(std::string_view key);
  bool boolean(std::string_view key);
  std::optional<bool> optional_boolean(std::string_view key);
  std::vector<std::string> string_array(std::string_view key);
  core::Json any(std::string_view key);
  MemberGrant member_grant(std::string_view key);

  bool ok() const { return !error_; }
  const std::string& error() const { return *error_; }

 private:
  // The value under `key`; none (with the error set) when it cannot be had. With `optional`,
  // an absent key is no error.
  const core::Json* lookup(std::string_view key, bool optional);
  void wrong_type(std::string_view key, std::string description);

  std::string_view command_;
  const core::Json* args_;
  std::optional<std::string> error_;
};

}  // namespace quillet::backend

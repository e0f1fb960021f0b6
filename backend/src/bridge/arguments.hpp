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
#include "quillet/core/member_reader.hpp"
#include "secret_argument.hpp"

namespace quillet::backend {

class Arguments {
 public:
  // `args` null: the call carried a bytes payload instead of a JSON object.
  // The secrets are moved out of `args`, which must outlive the reader.
  Arguments(std::string_view command, core::Json* args);

  std::string string(std::string_view key);
  std::optional<std::string> optional_string(std::string_view key);
  bool boolean(std::string_view key);
  std::optional<bool> optional_boolean(std::string_view key);
  std::vector<std::string> string_array(std::string_view key);
  core::Json any(std::string_view key);
  MemberGrant member_grant(std::string_view key);
  // Moved out of the call straight into the wiping type: a plain string in between would be
  // moved from, and a short one leaves its characters behind in the moved-from object (the
  // call's own string, emptied here, is wiped with the call).
  SecretArgument secret(std::string_view key);

  bool ok() const { return reader_.ok(); }
  const std::string& error() const { return reader_.error(); }

 private:
  // False (with the error set) when the call carried no JSON object to read from.
  bool readable(std::string_view key);
  void wrong_type(std::string_view key, const std::string& description);

  std::string_view command_;
  core::Json* args_;
  core::MemberReader reader_;
};

}  // namespace quillet::backend

/*
 * Turns the named values of one call's JSON tree into typed C++ values, and any mismatch into a
 * single error text held by the shared reader. Every read first passes readable(), which fails
 * when the call brought no tree, then asks reader_ for the key. A failed read still returns an
 * empty or default value, so results mean nothing until ok() has been checked.
 */
#include "arguments.hpp"

#include "quillet/core/json_describe.hpp"

namespace quillet::backend {

using core::Json;
using core::JsonKind;
using core::Presence;

namespace {

std::string invalid_args(std::string_view key, std::string_view command,
                         const std::string& description) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + description;
}

// Gives the reader something to refer to when there is no tree; being static, it outlives every
// reader built on it.
const Json& nothing() {
  static const Json kNull;
  return kNull;
}

}  // namespace

// The lambdas and command_ hold only a view of the command name, so its characters must outlive
// this object; run() passes the name from the table row.
Arguments::Arguments(std::string_view command, Json* args)
    : command_(command),
      args_(args),
      reader_(args ? *args : nothing(),
              {.missing =
                   [command](std::string_view key) {
                     return "command " + std::string(command) + " missing required key " +
                            std::string(key);
                   },
               .wrong_type =
                   [command](std::string_view key, const Json& found, JsonKind expected) {
                     return invalid_args(
                         key, command,
                         core::invalid_type_text(found, core::expected_text(expected)));
                   },
               .repeated = {}}) {}

bool Arguments::readable(std::string_view key) {
  if (args_) return true;
  // Recorded in the same reader as every other failure, so one ok() check covers bytes payloads
  // too.
  reader_.fail("command " + std::string(command_) + " expected a value for key " +
               std::string(key) + " but the IPC call used a bytes payload");
  return false;
}

void Arguments::wrong_type(std::string_view key, const std::string& description) {
  reader_.fail(invalid_args(key, command_, description));
}

std::string Arguments::string(std::string_view key) {
  if (!readable(key)) return {};
  // The fallback stands for a failed read and looks just like an argument that really was empty;
  // only ok() tells them apart.
  return reader_.string(key, Presence::Required).value_or(std::string());
}

std::optional<std::string> Arguments::optional_string(std::string_view key) {
  if (!readable(key)) return std::nullopt;
  return reader_.string(key, Presence::Nullable);
}

bool Arguments::boolean(std::string_view key) {
  if (!readable(key)) return false;
  return reader_.boolean(key, Presence::Required).value_or(false);
}

std::optional<bool> Arguments::optional_boolean(std::string_view key) {
  if (!readable(key)) return std::nullopt;
  return reader_.boolean(key, Presence::Nullable);
}

std::vector<std::string> Arguments::string_array(std::string_view key) {
  if (!readable(key)) return {};
  return reader_.strings(key, Presence::Required).value_or(std::vector<std::string>());
}

Json Arguments::any(std::string_view key) {
  if (!readable(key)) return nullptr;
  // No kind is asked for, so the handler receives whatever JSON is there and must check its shape
  // itself.
  const Json* value = reader_.find(key, Presence::Required);
  if (!value) return nullptr;
  return *value;
}

SecretArgument Arguments::secret(std::string_view key) {
  SecretArgument secret;
  if (!readable(key)) return secret;
  // The reader only gives const access, so it does the checking and the swap below goes through
  // args_, which readable() has shown to be non-null. The String check matters because get_ref
  // throws on another type. Afterwards the tree holds an empty string under this key, so a secret
  // can be read only once.
  const Json* value = reader_.member(key, JsonKind::String, Presence::Required);
  // Found: taken from the call's own (changeable) tree.
  if (value != nullptr) secret.text().swap(args_->find(key)->get_ref<std::string&>());
  return secret;
}

MemberGrant Arguments::member_grant(std::string_view key) {
  MemberGrant grant;
  if (!readable(key)) return grant;
  const Json* value = reader_.find(key, Presence::Required);
  if (!value) return grant;
  if (!value->is_object()) {
    wrong_type(key, core::invalid_type_text(*value, "struct MemberGrant"));
    return grant;
  }
  // Absent gives nullptr, while an explicit JSON null gives a pointer to a null value: `existing:
  // null` is therefore a wrong type, not a missing field.
  auto member = [&](const char* name) -> const Json* {
    auto it = value->find(name);
    return it == value->end() ? nullptr : &*it;
  };
  // All five are looked up before any is judged: for {"role": 5} the error names the type of role,
  // although userId is missing as well.
  const Json* user_id = member("userId");
  const Json* role = member("role");
  const Json* existing = member("existing");
  const Json* public_key = member("publicKey");
  const Json* email = member("email");
  // Wrong types first, then missing fields, each in the record's field order.
  if (user_id && !user_id->is_string()) {
    wrong_type(key, core::invalid_type_text(*user_id, "a string"));
  } else if (role && !role->is_string()) {
    wrong_type(key, core::invalid_type_text(*role, "a string"));
  } else if (existing && !existing->is_boolean()) {
    wrong_type(key, core::invalid_type_text(*existing, "a boolean"));
  } else if (public_key && !public_key->is_null() && !public_key->is_string()) {
    wrong_type(key, core::invalid_type_text(*public_key, "a string"));
  } else if (email && !email->is_null() && !email->is_string()) {
    wrong_type(key, core::invalid_type_text(*email, "a string"));
  } else if (!user_id) {
    wrong_type(key, "missing field `userId`");
  } else if (!role) {
    wrong_type(key, "missing field `role`");
  } else if (!existing) {
    wrong_type(key, "missing field `existing`");
  }
  // Also guards the dereferences below: past this point the three required fields are present and
  // of the right type.
  if (!ok()) return grant;
  grant.user_id = user_id->get<std::string>();
  grant.role = role->get<std::string>();
  grant.existing = existing->get<bool>();
  // An absent or null key leaves the field at its default.
  if (public_key && public_key->is_string()) grant.public_key = public_key->get<std::string>();
  if (email && email->is_string()) grant.email = email->get<std::string>();
  return grant;
}

}  // namespace quillet::backend

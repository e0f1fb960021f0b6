#include "arguments.hpp"

#include <charconv>
#include <cstdio>

namespace quillet::backend {

using core::Json;

namespace {

// Rust's Debug form of a string, as serde quotes it.
std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string float_text(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buf, end) : std::to_string(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

}  // namespace

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "byte array";
  }
}

const Json* Arguments::lookup(std::string_view key, bool optional) {
  if (error_) return nullptr;
  if (!args_) {
    error_ = "command " + std::string(command_) + " expected a value for key " + std::string(key) +
             " but the IPC call used a bytes payload";
    return nullptr;
  }
  const Json* found = nullptr;
  if (args_->is_object()) {
    auto it = args_->find(key);
    if (it != args_->end()) found = &*it;
  }
  if (!found && !optional) {
    error_ = "command " + std::string(command_) + " missing required key " + std::string(key);
  }
  return found;
}

void Arguments::wrong_type(std::string_view key, std::string description) {
  if (error_) return;
  error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + description;
}

std::string Arguments::string(std::string_view key) {
  const Json* value = lookup(key, false);
  if (!value) return {};
  if (!value->is_string()) {
    wrong_type(key, invalid_type(*value, "a string"));
    return {};
  }
  return value->get<std::string>();
}

std::optional<std::string> Arguments::optional_string(std::string_view key) {
  const Json* value = lookup(key, true);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    wrong_type(key, invalid_type(*value, "a string"));
    return std::nullopt;
  }
  return value->get<std::string>();
}

bool Arguments::boolean(std::string_view key) {
  const Json* value = lookup(key, false);
  if (!value) return false;
  if (!value->is_boolean()) {
    wrong_type(key, invalid_type(*value, "a boolean"));
    return false;
  }
  return value->get<bool>();
}

std::optional<bool> Arguments::optional_boolean(std::string_view key) {
  const Json* value = lookup(key, true);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) {
    wrong_type(key, invalid_type(*value, "a boolean"));
    return std::nullopt;
  }
  return value->get<bool>();
}

std::vector<std::string> Arguments::string_array(std::string_view key) {
  const Json* value = lookup(key, false);
  if (!value) return {};
  if (!value->is_array()) {
    wrong_type(key, invalid_type(*value, "a sequence"));
    return {};
  }
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const Json& item : *value) {
    if (!item.is_string()) {
      wrong_type(key, invalid_type(item, "a string"));
      return {};
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

Json Arguments::any(std::string_view key) {
  const Json* value = lookup(key, false);
  if (!value) return nullptr;
  return *value;
}

MemberGrant Arguments::member_grant(std::string_view key) {
  MemberGrant grant;
  const Json* value = lookup(key, false);
  if (!value) return grant;
  if (!value->is_object()) {
    wrong_type(key, invalid_type(*value, "struct MemberGrant"));
    return grant;
  }
  auto member = [&](const char* name) -> const Json* {
    auto it = value->find(name);
    return it == value->end() ? nullptr : &*it;
  };
  const Json* user_id = member("userId");
  const Json* role = member("role");
  const Json* existing = member("existing");
  const Json* public_key = member("publicKey");
  // Wrong types first, then missing fields, each in the record's field order.
  if (user_id && !user_id->is_string()) {
    wrong_type(key, invalid_type(*user_id, "a string"));
  } else if (role && !role->is_string()) {
    wrong_type(key, invalid_type(*role, "a string"));
  } else if (existing && !existing->is_boolean()) {
    wrong_type(key, invalid_type(*existing, "a boolean"));
  } else if (public_key && !public_key->is_null() && !public_key->is_string()) {
    wrong_type(key, invalid_type(*public_key, "a string"));
  } else if (!user_id) {
    wrong_type(key, "missing field `userId`");
  } else if (!role) {
    wrong_type(key, "missing field `role`");
  } else if (!existing) {
    wrong_type(key, "missing field `existing`");
  }
  if (error_) return grant;
  grant.user_id = user_id->get<std::string>();
  grant.role = role->get<std::string>();
  grant.existing = existing->get<bool>();
  if (public_key && public_key->is_string()) grant.public_key = public_key->get<std::string>();
  return grant;
}

}  // namespace quillet::backend

#include "quillet/core/listed_keys.hpp"

#include <simdjson.h>

#include <string_view>

namespace quillet::core {

namespace {

std::string_view string_member(simdjson::dom::object entry, std::string_view key) {
  std::string_view value;
  if (entry[key].get_string().get(value) != simdjson::SUCCESS) return {};
  return value;
}

}  // namespace

std::vector<ListedKey> listed_public_keys(const std::string& text) {
  std::vector<ListedKey> keys;
  // A parser per call: a list is read once per load, and nothing is kept between lists.
  simdjson::dom::parser parser;
  simdjson::dom::array users;
  if (parser.parse(simdjson::padded_string(text)).get_array().get(users) != simdjson::SUCCESS) {
    return keys;
  }
  keys.reserve(users.size());
  for (simdjson::dom::element element : users) {
    simdjson::dom::object entry;
    if (element.get_object().get(entry) != simdjson::SUCCESS) continue;
    const std::string_view id = string_member(entry, "id");
    const std::string_view key = string_member(entry, "publicKey");
    if (id.empty() || key.empty()) continue;
    keys.push_back({std::string(id), std::string(string_member(entry, "email")), std::string(key)});
  }
  return keys;
}

}  // namespace quillet::core

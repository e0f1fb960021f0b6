/*
 * Pulls id, email and public key out of a JSON array of objects, using the same parse that decides
 * whether the text is JSON at all. No value means the text did not parse; an empty list means it
 * parsed but held no usable entry.
 */
#include "quillet/core/listed_keys.hpp"

#include <string_view>

#include "thread_json_parser.hpp"

namespace quillet::core {

namespace {

std::string_view string_member(simdjson::dom::object entry, std::string_view key) {
  std::string_view value;
  // A missing key and a value that is not a string both come back as empty text.
  if (entry[key].get_string().get(value) != simdjson::SUCCESS) return {};
  return value;
}

std::vector<ListedKey> keys_of(simdjson::dom::element root) {
  std::vector<ListedKey> keys;
  simdjson::dom::array users;
  if (root.get_array().get(users) != simdjson::SUCCESS) return keys;
  keys.reserve(users.size());
  for (simdjson::dom::element element : users) {
    simdjson::dom::object entry;
    if (element.get_object().get(entry) != simdjson::SUCCESS) continue;
    const std::string_view id = string_member(entry, "id");
    const std::string_view key = string_member(entry, "publicKey");
    // An entry needs both id and key, while a missing email is kept as empty text.
    if (id.empty() || key.empty()) continue;
    keys.push_back({std::string(id), std::string(string_member(entry, "email")), std::string(key)});
  }
  return keys;
}

}  // namespace

std::optional<std::vector<ListedKey>> check_and_list_keys(std::string& text) {
  simdjson::dom::parser& parser = detail::thread_json_parser();
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  simdjson::dom::element root;
  std::optional<std::vector<ListedKey>> keys;
  if (parser.parse(text.data(), text.size(), false).get(root) == simdjson::SUCCESS) {
    // The elements refer to the parser's own document, so they are copied into strings before the
    // trim.
    keys = keys_of(root);
  }
  detail::trim_thread_json_parser();
  return keys;
}

std::vector<ListedKey> listed_public_keys(const std::string& text) {
  std::string copy = text;
  return check_and_list_keys(copy).value_or(std::vector<ListedKey>{});
}

}  // namespace quillet::core

/*
 * Lists ids, emails and public keys from a JSON array, given as text or already parsed. For text
 * that fails the check, check_and_list_keys answers nullopt, while listed_public_keys gives an
 * empty list.
 */
#include "quillet/core/listed_keys.hpp"

#include "json_scan.hpp"

namespace quillet::core {

std::optional<std::vector<ListedKey>> check_and_list_keys(std::string& text) {
  return detail::scan_json_listing_keys(text);
}

std::vector<ListedKey> listed_public_keys(const std::string& text) {
  return detail::scan_json_listing_keys(text).value_or(std::vector<ListedKey>{});
}

std::vector<ListedKey> listed_public_keys(const Json& list) {
  std::vector<ListedKey> keys;
  if (!list.is_array()) return keys;
  const auto text_of = [](const Json& entry, const char* name) {
    const auto found = entry.find(name);
    // A missing member and one that is not a string both read as empty, which drops the entry for
    // id or publicKey but not for email.
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  for (const Json& entry : list) {
    if (!entry.is_object()) continue;
    std::string user_id = text_of(entry, "id");
    std::string public_key = text_of(entry, "publicKey");
    if (user_id.empty() || public_key.empty()) continue;
    keys.push_back({std::move(user_id), text_of(entry, "email"), std::move(public_key)});
  }
  return keys;
}

}  // namespace quillet::core

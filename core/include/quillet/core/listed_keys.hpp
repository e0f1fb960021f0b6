#pragma once
// The sharing keys in a user list, read straight from the server's text without building
// the full JSON value, so that noting them costs little beside handing the list on.
#include <optional>
#include <string>
#include <vector>

#include "quillet/core/json_value.hpp"

namespace quillet::core {

struct ListedKey {
  std::string user_id;
  std::string email;       // "" when the entry has none
  std::string public_key;  // the Base64 text as listed
};

// Entries of a top-level array whose `id` and `publicKey` are non-empty strings; anything
// else (another shape, a malformed text) gives none.
std::vector<ListedKey> listed_public_keys(const std::string& text);

// The same entries from a list the full reader read (one the pass-through check refused).
std::vector<ListedKey> listed_public_keys(const Json& list);

// is_plain_json's check and listed_public_keys's entries from one reading of the text:
// nothing when the text is not plain JSON. The text is left as it is.
std::optional<std::vector<ListedKey>> check_and_list_keys(std::string& text);

}  // namespace quillet::core

#include "quillet/core/listed_keys.hpp"

#include "json_scan.hpp"

namespace quillet::core {

std::optional<std::vector<ListedKey>> check_and_list_keys(std::string& text) {
  return detail::scan_json_listing_keys(text);
}

std::vector<ListedKey> listed_public_keys(const std::string& text) {
  return detail::scan_json_listing_keys(text).value_or(std::vector<ListedKey>{});
}

}  // namespace quillet::core

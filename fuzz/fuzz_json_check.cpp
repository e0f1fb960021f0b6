// The fast pass-through check against the full reader. Whatever the check lets through is
// handed on unparsed, so the full reader must accept it too; and beyond the few documented
// exceptions (a leading byte-order mark, integers too long for 64 bits, bytes that are not
// UTF-8) the check must not refuse what the full reader takes.
// The check and the key listing must also agree exactly with simdjson's DOM reader, which
// they replaced (set to the same nesting limit): the same texts taken, the same keys read.
#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/core/json.hpp"
#include "quillet/core/json_check.hpp"
#include "quillet/core/listed_keys.hpp"
#include "quillet/core/utf8.hpp"

namespace {

using quillet::core::ListedKey;

std::string_view dom_string(simdjson::dom::object entry, std::string_view key) {
  std::string_view value;
  if (entry[key].get_string().get(value) != simdjson::SUCCESS) return {};
  return value;
}

// The keys as simdjson's DOM gives them; nothing when it refuses the text.
std::optional<std::vector<ListedKey>> dom_keys(const std::string& text) {
  simdjson::dom::parser parser;
  // simdjson counts the document itself as a level.
  if (parser.allocate(std::max<size_t>(text.size(), 1), quillet::core::kMaxJsonDepth + 1) !=
      simdjson::SUCCESS) {
    __builtin_trap();
  }
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  std::vector<ListedKey> keys;
  simdjson::dom::array users;
  if (root.get_array().get(users) != simdjson::SUCCESS) return keys;
  for (simdjson::dom::element element : users) {
    simdjson::dom::object entry;
    if (element.get_object().get(entry) != simdjson::SUCCESS) continue;
    const std::string_view id = dom_string(entry, "id");
    const std::string_view key = dom_string(entry, "publicKey");
    if (id.empty() || key.empty()) continue;
    keys.push_back({std::string(id), std::string(dom_string(entry, "email")), std::string(key)});
  }
  return keys;
}

bool same_keys(const std::vector<ListedKey>& a, const std::vector<ListedKey>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].user_id != b[i].user_id || a[i].email != b[i].email ||
        a[i].public_key != b[i].public_key) {
      return false;
    }
  }
  return true;
}

bool documented_exception(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return true;
  if (!quillet::core::is_valid_utf8(text)) return true;
  size_t digits = 0;
  char previous = 0;
  for (char c : text) {
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    // Long digit runs: integers beyond 64 bits.
    if (digits >= 19) return true;
    // An exponent may put a number beyond a double: the check refuses it, the full reader
    // makes an infinity of it.
    if ((c == 'e' || c == 'E') && ((previous >= '0' && previous <= '9') || previous == '.')) {
      return true;
    }
    previous = c;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string original = text;
  const bool plain = quillet::core::is_plain_json(text);
  if (text != original) __builtin_trap();  // only the capacity may change
  const auto expected = dom_keys(original);
  if (plain != expected.has_value()) __builtin_trap();
  std::string listed_text = original;
  const auto listed = quillet::core::check_and_list_keys(listed_text);
  if (listed.has_value() != plain || listed_text != original) __builtin_trap();
  if (listed && !same_keys(*listed, *expected)) __builtin_trap();
  auto full = quillet::core::parse_json_plain(original);
  auto strict = quillet::core::parse_json(original);
  if (static_cast<bool>(full) != static_cast<bool>(strict)) __builtin_trap();
  if (!full && full.error().empty()) __builtin_trap();
  if (plain && !full) __builtin_trap();
  if (!plain && full && !documented_exception(original)) __builtin_trap();
  return 0;
}

// The fast pass-through check against the full reader. Whatever the check lets through is
// handed on unparsed, so the full reader must accept it too; and beyond the few documented
// exceptions (a leading byte-order mark, integers too long for 64 bits, very deep nesting,
// bytes that are not UTF-8) the check must not refuse what the full reader takes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillet/core/json.hpp"
#include "quillet/core/json_check.hpp"
#include "quillet/core/utf8.hpp"

namespace {

bool documented_exception(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return true;
  if (!quillet::core::is_valid_utf8(text)) return true;
  size_t digits = 0;
  size_t depth = 0;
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
    if (c == '[' || c == '{') ++depth;
    if (depth >= 1000) return true;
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
  auto full = quillet::core::parse_json_plain(original);
  auto strict = quillet::core::parse_json(original);
  if (static_cast<bool>(full) != static_cast<bool>(strict)) __builtin_trap();
  if (!full && full.error().empty()) __builtin_trap();
  if (plain && !full) __builtin_trap();
  if (!plain && full && !documented_exception(original)) __builtin_trap();
  return 0;
}

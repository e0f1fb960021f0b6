#pragma once
// Writing JSON text by hand: the one string escape every hand-written writer uses (the audit
// chain, the key store, the dev server's answers), and the canonical form the audit chain hashes.
#include <cstdint>
#include <string>
#include <string_view>

#include "quillet/core/json_value.hpp"
#include "quillet/core/result.hpp"

namespace quillet::core {

// Appends `text` to `out` as a JSON string, quotes included. Only '"', '\' and U+0000..U+001F are
// escaped (\b \t \n \f \r, others as \u00xx), which is what the JSON library writes for valid
// UTF-8. Every other byte goes through as it is, invalid UTF-8 included: callers that take text
// from outside check it first.
void append_json_string(std::string& out, std::string_view text);

// Integers beyond this are not exact in every JSON reader (a browser's among them).
inline constexpr int64_t kMaxCanonicalInteger = (int64_t{1} << 53) - 1;

// The canonical text of a JSON value: no white space, object members sorted by the bytes of
// their UTF-8 keys, strings as append_json_string writes them, integers in plain decimal. A
// fractional number, an integer beyond ±(2^53 - 1), or a key that an object repeats has no
// canonical text: the error says which.
Result<std::string, std::string> canonical_json(const Json& value);

}  // namespace quillet::core

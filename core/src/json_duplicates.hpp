#pragma once
// Where parse_json keeps the names of keys that an object repeated.
#include <string>

namespace quillet::core::detail {

// Starts with a NUL byte so that it cannot clash with a member the reader asks for.
inline const std::string kDuplicateKeysMember{"\0quillet:duplicate-keys", 23};

}  // namespace quillet::core::detail

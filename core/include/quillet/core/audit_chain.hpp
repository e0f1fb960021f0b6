#pragma once
// The integrity chain of an audit export: the canonical text of an event, the chain rule, and
// the lines of a chained file. The README's "Chained audit exports" gives the same rule in
// words; the exporter and the verifier both use this one implementation.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillet/core/json_value.hpp"
#include "quillet/core/result.hpp"

namespace quillet::core {

inline constexpr std::string_view kAuditChainFormat = "quillet-audit-chain/1";
// The previous value of the first event: 64 zeros.
inline constexpr std::string_view kAuditChainStart =
    "0000000000000000000000000000000000000000000000000000000000000000";

// Integers beyond this are not exact in every JSON reader (a browser's among them).
inline constexpr int64_t kMaxCanonicalInteger = (int64_t{1} << 53) - 1;

// The canonical text of a JSON value: no white space, object members sorted by the bytes of
// their UTF-8 keys, strings with only '"', '\' and U+0000..U+001F escaped (\b \t \n \f \r,
// others as \u00xx), integers in plain decimal. A fractional number, an integer beyond
// ±(2^53 - 1), or a key that an object repeats has no canonical text: the error says which.
Result<std::string, std::string> canonical_json(const Json& value);

// SHA-256 of `prev` (64 lower-case hex digits), one line feed, and `canonical`, as 64 lower-case
// hex digits.
std::string audit_chain_value(std::string_view prev, std::string_view canonical);

// One line of the file, without its line feed: {"prev":…,"<kind>":<canonical>,"chain":…}, where
// kind is "event" or "summary".
std::string audit_chain_line(std::string_view prev, std::string_view kind,
                             std::string_view canonical, std::string_view chain);

}  // namespace quillet::core

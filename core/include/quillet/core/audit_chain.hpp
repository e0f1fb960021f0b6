#pragma once
// The integrity chain of an audit export: the chain rule and the lines of a chained file (the
// canonical text of an event is canonical_json, beside the JSON string escape). The README's
// "Chained audit exports" gives the same rule in words; the exporter and the verifier both use this
// one implementation.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillet/core/json_writer.hpp"

namespace quillet::core {

inline constexpr std::string_view kAuditChainFormat = "quillet-audit-chain/1";
// The previous value of the first event: 64 zeros.
inline constexpr std::string_view kAuditChainStart =
    "0000000000000000000000000000000000000000000000000000000000000000";

// SHA-256 of `prev` (64 lower-case hex digits), one line feed, and `canonical`, as 64 lower-case
// hex digits.
std::string audit_chain_value(std::string_view prev, std::string_view canonical);

// One line of the file, without its line feed: {"prev":…,"<kind>":<canonical>,"chain":…}, where
// kind is "event" or "summary".
std::string audit_chain_line(std::string_view prev, std::string_view kind,
                             std::string_view canonical, std::string_view chain);

}  // namespace quillet::core

#pragma once
// Small shared helpers: time, identifiers, token hashing, e-mail text.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::devserver {

int64_t now_ms();
// "2026-12-14T07:00:00.123Z"
std::string iso_time(int64_t ms);
// Reads the ISO text above (with or without fractional seconds); -1 when it is not one.
int64_t parse_iso_time(std::string_view text);

// An opaque identifier: prefix, "_" and 16 random hex digits.
std::string new_id(std::string_view prefix);
// A bearer secret: prefix and 32 random bytes in hex. Only its hash is ever stored.
std::string new_secret(std::string_view prefix);
// SHA-256 of the text, in hex: how tokens, codes and authentication keys are kept.
std::string hash_hex(std::string_view text);

std::string lower(std::string_view text);
std::string trim(std::string_view text);
// The part after the last "@", lower-cased; empty when there is none.
std::string email_domain(std::string_view email);
bool plausible_domain(std::string_view domain);

}  // namespace quillet::devserver

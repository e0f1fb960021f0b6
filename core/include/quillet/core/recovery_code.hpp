/*
 * Declares how a recovery code is made and normalised, and what is derived from it: a ticket hash
 * and a wrapping key.
 */
#pragma once
// One-time account-recovery codes: 30 symbols in six hyphen-joined groups of five.
#include <string>
#include <string_view>

#include "quillet/core/crypto.hpp"

namespace quillet::core {

// I, L, O, 0 and 1 are absent, leaving 31 symbols.
inline constexpr std::string_view kRecoveryAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

std::string generate_recovery_code();
std::string normalize_recovery_code(std::string_view code);
Bytes recovery_ticket_hash(std::string_view code);
Result<SecretBytes, CryptoError> derive_recovery_wrap_key(std::string_view code,
                                                          std::span<const uint8_t> salt,
                                                          const KdfParams& params);

}  // namespace quillet::core

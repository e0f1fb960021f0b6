#include "quillet/core/recovery_code.hpp"

#include <sodium.h>

#include "crypto_internal.hpp"
#include "quillet/core/account_keys.hpp"

namespace quillet::core {
namespace {

constexpr size_t kSymbols = 30;
constexpr size_t kGroup = 5;
// 248 = 8 * 31: bytes above 247 are skipped so that every symbol is equally likely.
constexpr uint8_t kLargestAccepted = 247;

}  // namespace

std::string generate_recovery_code() {
  std::string code;
  code.reserve(kSymbols + kSymbols / kGroup - 1);
  size_t produced = 0;
  while (produced < kSymbols) {
    Bytes batch = random_bytes(kSymbols);
    for (const uint8_t b : batch) {
      if (produced == kSymbols) break;
      if (b > kLargestAccepted) continue;
      if (produced > 0 && produced % kGroup == 0) code += '-';
      code += kRecoveryAlphabet[b % kRecoveryAlphabet.size()];
      ++produced;
    }
    sodium_memzero(batch.data(), batch.size());
  }
  return code;
}

std::string normalize_recovery_code(std::string_view code) {
  // Bytes of multi-byte UTF-8 characters are all >= 0x80, so a byte walk keeps exactly the
  // ASCII letters and digits, as a walk by characters would.
  std::string out;
  out.reserve(code.size());
  for (const char c : code) {
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  return out;
}

Bytes recovery_ticket_hash(std::string_view code) {
  std::string normalized = normalize_recovery_code(code);
  const SecretBytes ticket = hkdf_sha256(detail::as_bytes(normalized), labels::kRecoveryTicket);
  wipe_string(normalized);
  return sha256(ticket.span());
}

Result<SecretBytes, CryptoError> derive_recovery_wrap_key(std::string_view code,
                                                          std::span<const uint8_t> salt,
                                                          const KdfParams& params) {
  std::string normalized = normalize_recovery_code(code);
  auto k = derive_master_key(detail::as_bytes(normalized), salt, params);
  wipe_string(normalized);
  if (!k) return err(k.error());
  return hkdf_sha256(k->span(), labels::kRecoveryWrap);  // k is wiped when it goes away
}

}  // namespace quillet::core

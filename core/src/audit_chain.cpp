/*
 * Computes the hash that links one audit entry to the one before it, and writes the entry with
 * both values as a JSON line. The caller passes the first function's result to the second.
 */
#include "quillet/core/audit_chain.hpp"

#include <sodium.h>

#include "quillet/core/hex.hpp"

namespace quillet::core {

std::string audit_chain_value(std::string_view prev, std::string_view canonical) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const auto update = [&](std::string_view part) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                              part.size());
  };
  update(prev);
  // The separator fixes where prev ends: "ab" with "c" hashes differently from "a" with "bc".
  update("\n");
  update(canonical);
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return hex_encode(digest);
}

std::string audit_chain_line(std::string_view prev, std::string_view kind,
                             std::string_view canonical, std::string_view chain) {
  std::string line;
  line.reserve(canonical.size() + kind.size() + 160);
  // Nothing is escaped here, so each piece must already be valid JSON text in its place.
  line.append(R"({"prev":")").append(prev).append(R"(",")").append(kind).append(R"(":)");
  line.append(canonical).append(R"(,"chain":")").append(chain).append(R"("})");
  return line;
}

}  // namespace quillet::core

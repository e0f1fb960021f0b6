#pragma once
#include <string>

#include "request_reading.hpp"
#include "route_answer.hpp"

namespace quillet::devserver {

// Checks a WireKdf sent by a client: Argon2id costs within RFC 9106 limits and a Base64
// salt of at least 8 bytes. Empty text when it is usable.
std::string kdf_problem(const Json& kdf);

// A vault key wrapped under a key made from a secret the user knows, and how that key is made.
struct WrappedVaultKey {
  std::string wrapped;
  Json kdf;
};

// Reads `wrappedVaultKey` and `kdf` after the members `f` has read so far; the first problem
// among them all, or the KDF's, is the refusal.
OrRefusal<WrappedVaultKey> read_wrapped_vault_key(Fields& f);

}  // namespace quillet::devserver

#pragma once
// General forms of the primitives behind the fixed-shape public operations. Kept out of the
// public header so that callers cannot pick salts, nonces or lengths; the tests use them
// with published vectors.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quillet/core/crypto.hpp"

namespace quillet::core::detail {

// sodium_init() once, from any thread; aborts if libsodium cannot start.
void ensure_sodium();

// RFC 9106 parameter limits, checked before any work.
bool kdf_params_acceptable(const KdfParams& params, size_t salt_size);

// Argon2id v0x13 with optional secret (pepper) and associated data, any tag length.
std::optional<SecretBytes> argon2id(std::span<const uint8_t> password,
                                    std::span<const uint8_t> salt, std::span<const uint8_t> secret,
                                    std::span<const uint8_t> associated_data,
                                    const KdfParams& params, size_t tag_length);

// RFC 5869 HKDF-SHA256. An empty salt means the absent salt (HashLen zero bytes).
SecretBytes hkdf_sha256_extract(std::span<const uint8_t> salt, std::span<const uint8_t> input_key);
// none when length exceeds 255 * 32.
std::optional<SecretBytes> hkdf_sha256_expand(std::span<const uint8_t> prk,
                                              std::span<const uint8_t> info, size_t length);

// XChaCha20-Poly1305 with a caller-chosen nonce: ciphertext || tag, or none on failure.
std::optional<Bytes> xchacha_seal(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                  std::span<const uint8_t> associated_data,
                                  std::span<const uint8_t> plaintext);
std::optional<SecretBytes> xchacha_open(std::span<const uint8_t> key,
                                        std::span<const uint8_t> nonce,
                                        std::span<const uint8_t> associated_data,
                                        std::span<const uint8_t> ciphertext_and_tag);

// X25519(scalar, point); none when the result is all zeros (a low-order point).
std::optional<SecretBytes> x25519(std::span<const uint8_t> scalar, std::span<const uint8_t> point);

inline std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace quillet::core::detail

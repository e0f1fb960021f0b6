#pragma once
// The cryptographic primitives the console builds on: randomness, hashes, key envelopes,
// sharing key pairs and sealed keys. Every key is 32 bytes. The account protocol built on
// them is in account_keys.hpp.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::core {

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kEnvelopeOverhead = 24 + 16;
inline constexpr size_t kSealedKeySize = 80;

enum class CryptoErrorKind { KeyDerivation, KdfRefused, Encryption, Decryption, InvalidInput };

struct CryptoError {
  CryptoErrorKind kind;
  std::string detail;  // only for InvalidInput
  // "key derivation failed", "the server asked for key-derivation settings this console does
  // not accept", "encryption failed", "decryption failed (wrong key or corrupted data)",
  // "invalid input: {detail}"
  std::string message() const;
  static CryptoError key_derivation() { return {CryptoErrorKind::KeyDerivation, {}}; }
  static CryptoError kdf_refused() { return {CryptoErrorKind::KdfRefused, {}}; }
  static CryptoError encryption() { return {CryptoErrorKind::Encryption, {}}; }
  static CryptoError decryption() { return {CryptoErrorKind::Decryption, {}}; }
  static CryptoError invalid_input(std::string text) {
    return {CryptoErrorKind::InvalidInput, std::move(text)};
  }
};

// Argon2id costs.
struct KdfParams {
  uint32_t memory_kib = 65536;
  uint32_t iterations = 3;
  uint32_t parallelism = 4;
};

// Fills n bytes from the operating system's random source (aborts if it fails).
Bytes random_bytes(size_t n);
SecretBytes random_secret(size_t n);

// HKDF-SHA256 with an absent salt and the label as info; 32 output bytes.
SecretBytes hkdf_sha256(std::span<const uint8_t> input_key, std::string_view label);
Bytes sha256(std::span<const uint8_t> bytes);

// Key envelope: nonce(24) || ciphertext || tag(16), XChaCha20-Poly1305, label as AD.
Result<Bytes, CryptoError> encrypt_key(const SecretBytes& key, std::string_view label,
                                       std::span<const uint8_t> plaintext);
Result<SecretBytes, CryptoError> decrypt_key(const SecretBytes& key, std::string_view label,
                                             std::span<const uint8_t> envelope);

struct SharingKeyPair {
  SecretBytes private_key;
  Bytes public_key;
};
SharingKeyPair generate_sharing_key_pair();
Bytes public_key_of(const SecretBytes& private_key);

// What an administrator compares with the user's device before trusting a public key: the
// first 16 bytes of SHA-256 over the raw 32-byte key, as eight groups of four lower-case hex
// digits separated by single spaces ("1a2b 3c4d ..."). Other sizes are invalid input.
Result<std::string, CryptoError> key_fingerprint(std::span<const uint8_t> public_key);

// libsodium sealed box of a 32-byte key: ephemeral pk(32) || tag(16) || ciphertext(32).
Result<Bytes, CryptoError> seal_key(std::span<const uint8_t> recipient_public_key,
                                    const SecretBytes& key);
Result<SecretBytes, CryptoError> open_sealed_key(const SecretBytes& private_key,
                                                 std::span<const uint8_t> sealed);

}  // namespace quillet::core

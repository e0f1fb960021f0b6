#pragma once
// The console's whole cryptographic vocabulary. Every key is 32 bytes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::core {

namespace labels {
inline constexpr std::string_view kEnc = "quillet/enc";
inline constexpr std::string_view kAuth = "quillet/auth";
inline constexpr std::string_view kVaultKey = "quillet/vault-key";
inline constexpr std::string_view kPrivateKey = "quillet/private-key";
inline constexpr std::string_view kRecoveryTicket = "quillet/recovery/ticket";
inline constexpr std::string_view kRecoveryWrap = "quillet/recovery/wrap";
}  // namespace labels

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kSaltSize = 16;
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

struct KdfParams {
  uint32_t memory_kib = 65536;
  uint32_t iterations = 3;
  uint32_t parallelism = 4;
};
inline constexpr KdfParams kDefaultKdfParams{65536, 3, 4};

// The costs this console agrees to derive with. The server chooses them, so a hostile one
// could ask for almost nothing (then guess the password offline from the authentication
// key) or for gigabytes and endless passes (and wedge the workers).
struct KdfBounds {
  uint32_t min_memory_kib, max_memory_kib;
  uint32_t min_iterations, max_iterations;
  uint32_t min_parallelism, max_parallelism;
};
inline constexpr KdfBounds kKdfBounds{19456, 1048576, 2, 16, 1, 16};
bool kdf_params_within_bounds(const KdfParams& params);

// The key-derivation record on the wire (`algorithm`, `memoryKiB`, `iterations`,
// `parallelism`, `salt`).
struct WireKdf {
  std::string algorithm = "argon2id";
  uint32_t memory_kib = 0;
  uint32_t iterations = 0;
  uint32_t parallelism = 0;
  std::string salt;  // Base64
  KdfParams params() const { return {memory_kib, iterations, parallelism}; }
};

// Fills n bytes from the operating system's random source (aborts if it fails).
Bytes random_bytes(size_t n);
SecretBytes random_secret(size_t n);

// Strict Base64 of the salt; a failure is the message "server error: bad salt encoding".
Result<Bytes, std::string> decode_salt(std::string_view salt_text);

// Argon2id v0x13, 32-byte tag, lanes computed in parallel threads (at most one per core).
// Costs outside kKdfBounds are refused before any work (CryptoErrorKind::KdfRefused).
Result<SecretBytes, CryptoError> derive_master_key(std::span<const uint8_t> secret,
                                                   std::span<const uint8_t> salt,
                                                   const KdfParams& params);

// HKDF-SHA256 with an absent salt and the label as info; 32 output bytes.
SecretBytes hkdf_sha256(std::span<const uint8_t> input_key, std::string_view label);
Bytes sha256(std::span<const uint8_t> bytes);

struct AccountKeys {
  SecretBytes encryption_key;
  SecretBytes authentication_key;
};
AccountKeys split_master_key(const SecretBytes& master_key);

// decode_salt, derive_master_key, split_master_key; errors are final message texts
// ("server error: bad salt encoding", the refusal of the costs, or "key derivation failed").
Result<AccountKeys, std::string> derive_account_keys(std::string_view master_password,
                                                     const WireKdf& kdf);

// Key envelope: nonce(24) || ciphertext || tag(16), XChaCha20-Poly1305, label as AD.
Result<Bytes, CryptoError> encrypt_key(const SecretBytes& key, std::string_view label,
                                       std::span<const uint8_t> plaintext);
Result<SecretBytes, CryptoError> decrypt_key(const SecretBytes& key, std::string_view label,
                                             std::span<const uint8_t> envelope);
Result<Bytes, CryptoError> wrap_vault_key(const SecretBytes& wrapping_key,
                                          const SecretBytes& vault_key);
Result<SecretBytes, CryptoError> unwrap_vault_key(const SecretBytes& wrapping_key,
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

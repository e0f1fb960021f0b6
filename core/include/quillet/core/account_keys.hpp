#pragma once
// The account protocol built on the primitives: the labels keys are bound to, the costs the
// console accepts from a server, the master key and the two keys split from it, and the
// vault key wrapped under the encryption key.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quillet/core/crypto.hpp"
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

inline constexpr size_t kSaltSize = 16;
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

// Strict Base64 of the salt; a failure is the message "server error: bad salt encoding".
Result<Bytes, std::string> decode_salt(std::string_view salt_text);

// Argon2id v0x13, 32-byte tag, lanes computed in parallel threads (at most one per core).
// Costs outside kKdfBounds are refused before any work (CryptoErrorKind::KdfRefused).
Result<SecretBytes, CryptoError> derive_master_key(std::span<const uint8_t> secret,
                                                   std::span<const uint8_t> salt,
                                                   const KdfParams& params);

// HKDF-SHA256 of the master key under the labels kEnc and kAuth.
struct AccountKeys {
  SecretBytes encryption_key;
  SecretBytes authentication_key;
};
AccountKeys split_master_key(const SecretBytes& master_key);

// decode_salt, derive_master_key, split_master_key; errors are final message texts
// ("server error: bad salt encoding", the refusal of the costs, or "key derivation failed").
Result<AccountKeys, std::string> derive_account_keys(std::string_view master_password,
                                                     const WireKdf& kdf);

// The vault key in a key envelope under the label kVaultKey; unwrapping refuses a vault key
// that is not 32 bytes.
Result<Bytes, CryptoError> wrap_vault_key(const SecretBytes& wrapping_key,
                                          const SecretBytes& vault_key);
Result<SecretBytes, CryptoError> unwrap_vault_key(const SecretBytes& wrapping_key,
                                                  std::span<const uint8_t> envelope);

inline constexpr std::string_view kWrongMasterPassword = "wrong master password";

// The vault key from the master password alone, where no server login is needed (the console's
// unlock, a single sign-on account's vault): the account keys derived with `kdf`, the
// authentication key wiped unused, the envelope opened. An envelope the keys do not open is
// kWrongMasterPassword; other errors are derive_account_keys's.
Result<SecretBytes, std::string> open_vault_key(std::string_view master_password,
                                                const WireKdf& kdf,
                                                std::span<const uint8_t> envelope);

}  // namespace quillet::core

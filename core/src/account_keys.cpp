/*
 * Turns a master password and the KDF settings that came with it into two account keys, and opens
 * the vault key's envelope with one of them. The path runs from salt decoding through a bounds
 * check and Argon2id to a master key, which HKDF then splits into an encryption key and an
 * authentication key. Wrapping and unwrapping use the same label, so an envelope made by one can
 * be read by the other.
 */
#include "quillet/core/account_keys.hpp"

#include "crypto_internal.hpp"
#include "quillet/core/base64.hpp"

namespace quillet::core {

Result<Bytes, std::string> decode_salt(std::string_view salt_text) {
  auto decoded = base64_decode(salt_text);
  if (!decoded) return err(std::string("server error: bad salt encoding"));
  return std::move(decoded).value();
}

// Both ends of each range are accepted.
bool kdf_params_within_bounds(const KdfParams& params) {
  const KdfBounds& b = kKdfBounds;
  return params.memory_kib >= b.min_memory_kib && params.memory_kib <= b.max_memory_kib &&
         params.iterations >= b.min_iterations && params.iterations <= b.max_iterations &&
         params.parallelism >= b.min_parallelism && params.parallelism <= b.max_parallelism;
}

Result<SecretBytes, CryptoError> derive_master_key(std::span<const uint8_t> secret,
                                                   std::span<const uint8_t> salt,
                                                   const KdfParams& params) {
  // Checked before Argon2id runs, so out-of-range memory or iteration counts are refused before
  // they cost anything.
  if (!kdf_params_within_bounds(params)) return err(CryptoError::kdf_refused());
  auto key = detail::argon2id(secret, salt, {}, {}, params, kKeySize);
  if (!key) return err(CryptoError::key_derivation());
  return std::move(*key);
}

AccountKeys split_master_key(const SecretBytes& master_key) {
  // Extract takes an empty salt, and only the labels set the two outputs apart; with a different
  // kEnc, existing envelopes would no longer open.
  const SecretBytes prk = detail::hkdf_sha256_extract({}, master_key.span());
  auto enc = detail::hkdf_sha256_expand(prk.span(), detail::as_bytes(labels::kEnc), kKeySize);
  auto auth = detail::hkdf_sha256_expand(prk.span(), detail::as_bytes(labels::kAuth), kKeySize);
  return {std::move(*enc), std::move(*auth)};
}

Result<AccountKeys, std::string> derive_account_keys(std::string_view master_password,
                                                     const WireKdf& kdf) {
  auto salt = decode_salt(kdf.salt);
  if (!salt) return err(std::move(salt).error());
  // The password's bytes exactly as entered: no trimming, no normalisation.
  auto master = derive_master_key(detail::as_bytes(master_password), *salt, kdf.params());
  if (!master) return err(master.error().message());
  return split_master_key(*master);  // the master key is wiped when `master` goes away
}

Result<Bytes, CryptoError> wrap_vault_key(const SecretBytes& wrapping_key,
                                          const SecretBytes& vault_key) {
  return encrypt_key(wrapping_key, labels::kVaultKey, vault_key.span());
}

Result<SecretBytes, CryptoError> unwrap_vault_key(const SecretBytes& wrapping_key,
                                                  std::span<const uint8_t> envelope) {
  auto plaintext = decrypt_key(wrapping_key, labels::kVaultKey, envelope);
  if (!plaintext) return plaintext;
  // A plaintext that decrypts but is not kKeySize bytes long counts as a failed decryption.
  if (plaintext->size() != kKeySize) return err(CryptoError::decryption());  // wiped on return
  return plaintext;
}

Result<SecretBytes, std::string> open_vault_key(std::string_view master_password,
                                                const WireKdf& kdf,
                                                std::span<const uint8_t> envelope) {
  auto derived = derive_account_keys(master_password, kdf);
  if (!derived) return err(std::move(derived).error());
  AccountKeys account_keys = std::move(derived).value();
  // Opening the envelope needs only the encryption key, so this one goes first.
  account_keys.authentication_key.wipe();
  auto vault_key = unwrap_vault_key(account_keys.encryption_key, envelope);
  account_keys.encryption_key.wipe();
  // Every unwrap failure, a damaged envelope included, gets this one message; salt and KDF errors
  // have already returned their own.
  if (!vault_key) return err(std::string(kWrongMasterPassword));
  return std::move(vault_key).value();
}

}  // namespace quillet::core

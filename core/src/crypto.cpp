/*
 * Wraps libsodium and an Argon2id implementation in size-checked calls for deriving keys,
 * encrypting them under a label, making key pairs and sealing a key to a public key. The helpers
 * in detail work on raw spans and answer a refused or failed operation with nullopt, which the
 * encrypting and decrypting functions outside turn into a CryptoError. encrypt_key and decrypt_key
 * are a pair, as are seal_key and open_sealed_key, so a change to the byte layout or the use of
 * the label on one side must be matched on the other. Functions that use libsodium's primitives
 * call ensure_sodium themselves or through a helper, so callers need no set-up step.
 */
#include "quillet/core/crypto.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "argon2/argon2id.hpp"
#include "crypto_internal.hpp"
#include "quillet/core/hex.hpp"

namespace quillet::core {

namespace detail {

// sodium_init returns 0 on success, 1 when the library was already initialised and -1 on failure,
// so both of the first two count as ready.
void ensure_sodium() {
  // Thread-safe once: a function-local static is initialised exactly once.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // no safe way on without a working random source
}

// Checks what Argon2 needs in order to run, not how strong the settings are. Each lane needs at
// least 8 KiB, so 4 lanes need 32 KiB. The product is worked out in 64 bits, so a large lane count
// cannot wrap round and pass.
bool kdf_params_acceptable(const KdfParams& params, size_t salt_size) {
  const uint64_t lanes = params.parallelism;
  return lanes >= 1 && lanes <= 0xFFFFFF && params.iterations >= 1 && params.memory_kib >= 8 &&
         uint64_t{params.memory_kib} >= 8 * lanes && salt_size >= 8;
}

// Unacceptable parameters are turned away before any derivation starts. tag_length is not part of
// that check and is handed on as given.
std::optional<SecretBytes> argon2id(std::span<const uint8_t> password,
                                    std::span<const uint8_t> salt, std::span<const uint8_t> secret,
                                    std::span<const uint8_t> associated_data,
                                    const KdfParams& params, size_t tag_length) {
  if (!kdf_params_acceptable(params, salt.size())) return std::nullopt;
  ensure_sodium();
  argon2::Inputs inputs;
  inputs.password = password;
  inputs.salt = salt;
  inputs.secret = secret;
  inputs.associated_data = associated_data;
  inputs.memory_kib = params.memory_kib;
  inputs.iterations = params.iterations;
  // The lane count is part of what Argon2 computes, so it must not be lowered to suit the machine:
  // another value gives another key. Only the number of threads may vary.
  inputs.lanes = params.parallelism;
  inputs.tag_length = tag_length;
  // More threads than cores only adds switching; the lanes are shared out among them.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return argon2::derive(inputs, argon2::best_kernel(), cores);
}

// The salt is the HMAC key and the input key is the message; swapping them would give different
// keys.
SecretBytes hkdf_sha256_extract(std::span<const uint8_t> salt, std::span<const uint8_t> input_key) {
  ensure_sodium();
  static constexpr uint8_t kZeroSalt[crypto_auth_hmacsha256_BYTES] = {};
  // HKDF defines a missing salt as one hash length of zero bytes.
  if (salt.empty()) salt = kZeroSalt;
  SecretBytes prk(crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, salt.data(), salt.size());
  crypto_auth_hmacsha256_update(&state, input_key.data(), input_key.size());
  crypto_auth_hmacsha256_final(&state, prk.data());
  // The state was fed with key material, so it is wiped before the stack space is reused.
  sodium_memzero(&state, sizeof state);
  return prk;
}

// Builds the output from chained HMAC blocks and cuts the last one to fit: 80 bytes take three
// blocks, copied as 32 + 32 + 16. A length of 0 skips the loop and gives an empty result, not
// nullopt.
std::optional<SecretBytes> hkdf_sha256_expand(std::span<const uint8_t> prk,
                                              std::span<const uint8_t> info, size_t length) {
  ensure_sodium();
  constexpr size_t kHashLen = crypto_auth_hmacsha256_BYTES;
  // The block counter is a single byte, so 255 blocks of 32 bytes, 8160 in all, are the most it
  // can number. At exactly that length the loop ends before the wrapped counter is used.
  if (length > 255 * kHashLen) return std::nullopt;
  SecretBytes out(length);
  uint8_t block[kHashLen];
  size_t filled = 0;
  for (uint8_t counter = 1; filled < length; ++counter) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
    // From the second block on, the previous block is hashed in first, so block has to keep its
    // content between rounds and is wiped only after the loop.
    if (counter > 1) crypto_auth_hmacsha256_update(&state, block, kHashLen);
    crypto_auth_hmacsha256_update(&state, info.data(), info.size());
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    crypto_auth_hmacsha256_final(&state, block);
    sodium_memzero(&state, sizeof state);
    const size_t take = std::min(kHashLen, length - filled);
    std::copy(block, block + take, out.data() + filled);
    filled += take;
  }
  sodium_memzero(block, sizeof block);
  return out;
}

// The nonce must not be used twice with the same key. Nothing here can detect that, so the caller
// has to bring a fresh one, as encrypt_key does.
std::optional<Bytes> xchacha_seal(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                  std::span<const uint8_t> associated_data,
                                  std::span<const uint8_t> plaintext) {
  ensure_sodium();
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES ||
      nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES ||
      plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return std::nullopt;
  }
  // The 16-byte tag follows the ciphertext, so 32 bytes of plaintext become 48.
  Bytes out(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out.data(), &written, plaintext.data(), plaintext.size(), associated_data.data(),
          associated_data.size(), nullptr, nonce.data(), key.data()) != 0) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

// Succeeds only with the key, nonce and associated data that were used for sealing. Input of
// exactly the tag's length is allowed and opens to an empty plaintext, which is a success and
// differs from nullopt.
std::optional<SecretBytes> xchacha_open(std::span<const uint8_t> key,
                                        std::span<const uint8_t> nonce,
                                        std::span<const uint8_t> associated_data,
                                        std::span<const uint8_t> ciphertext_and_tag) {
  ensure_sodium();
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES ||
      nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES ||
      ciphertext_and_tag.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return std::nullopt;
  }
  // libsodium checks the tag in constant time before it writes any plaintext; with nothing
  // to decrypt it only checks the tag.
  SecretBytes plaintext(ciphertext_and_tag.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plaintext.empty() ? nullptr : plaintext.data(), &written, nullptr,
          ciphertext_and_tag.data(), ciphertext_and_tag.size(), associated_data.data(),
          associated_data.size(), nonce.data(), key.data()) != 0) {
    return std::nullopt;  // plaintext is wiped by its destructor
  }
  return plaintext;
}

std::optional<SecretBytes> x25519(std::span<const uint8_t> scalar, std::span<const uint8_t> point) {
  ensure_sodium();
  if (scalar.size() != crypto_scalarmult_SCALARBYTES || point.size() != crypto_scalarmult_BYTES) {
    return std::nullopt;
  }
  SecretBytes shared(crypto_scalarmult_BYTES);
  // The call fails when the result would be all zeros, as it is for points of small order, so no
  // such shared secret is handed out.
  if (crypto_scalarmult(shared.data(), scalar.data(), point.data()) != 0) return std::nullopt;
  return shared;
}

}  // namespace detail

// Only invalid input shows detail. A wrong key and corrupted data share one text because a failed
// tag does not tell them apart. The return after the switch covers a kind outside the listed
// values.
std::string CryptoError::message() const {
  switch (kind) {
    case CryptoErrorKind::KeyDerivation:
      return "key derivation failed";
    case CryptoErrorKind::KdfRefused:
      return "the server asked for key-derivation settings this console does not accept";
    case CryptoErrorKind::Encryption:
      return "encryption failed";
    case CryptoErrorKind::Decryption:
      return "decryption failed (wrong key or corrupted data)";
    case CryptoErrorKind::InvalidInput:
      return "invalid input: " + detail;
  }
  return "invalid input: " + detail;
}

Bytes random_bytes(size_t n) {
  detail::ensure_sodium();
  Bytes out(n);
  // An empty vector may have a null data pointer, so the call is skipped for a length of 0.
  if (n != 0) randombytes_buf(out.data(), n);  // aborts inside libsodium if the source fails
  return out;
}

// Differs from random_bytes in its result type, whose destructor wipes the content.
SecretBytes random_secret(size_t n) {
  detail::ensure_sodium();
  SecretBytes out(n);
  if (n != 0) randombytes_buf(out.data(), n);
  return out;
}

// The label goes into the expand step, so one input key gives separate keys for separate labels.
// Changing a label changes the derived key, and data encrypted under the old one no longer opens.
SecretBytes hkdf_sha256(std::span<const uint8_t> input_key, std::string_view label) {
  const SecretBytes prk = detail::hkdf_sha256_extract({}, input_key);
  // The result can be dereferenced unchecked because expand gives nullopt only above 8160 bytes,
  // far more than the 32 asked for here.
  return std::move(*detail::hkdf_sha256_expand(prk.span(), detail::as_bytes(label), kKeySize));
}

Bytes sha256(std::span<const uint8_t> bytes) {
  detail::ensure_sodium();
  Bytes digest(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return digest;
}

// Checks only the length, not whether the bytes are a usable public key.
Result<std::string, CryptoError> key_fingerprint(std::span<const uint8_t> public_key) {
  if (public_key.size() != kKeySize) {
    return err(CryptoError::invalid_input("a public key is 32 bytes"));
  }
  const Bytes digest = sha256(public_key);
  // The first 16 bytes, in groups of two.
  std::string out;
  // Eight groups of four hex digits and seven spaces between them: 32 + 7 = 39.
  out.reserve(39);
  for (size_t i = 0; i < 16; i += 2) {
    if (i > 0) out += ' ';
    append_hex(out, std::span<const uint8_t>(digest).subspan(i, 2));
  }
  return out;
}

// The envelope is nonce, ciphertext and tag in a row: a 32-byte plaintext gives 24 + 32 + 16 = 72
// bytes. The label is authenticated but not stored, so decrypt_key must be given the same one.
Result<Bytes, CryptoError> encrypt_key(const SecretBytes& key, std::string_view label,
                                       std::span<const uint8_t> plaintext) {
  if (key.size() != kKeySize) return err(CryptoError::encryption());
  // 24 random bytes are enough to make a repeat negligible, so no record of used nonces is kept.
  const Bytes nonce = random_bytes(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  auto sealed = detail::xchacha_seal(key.span(), nonce, detail::as_bytes(label), plaintext);
  if (!sealed) return err(CryptoError::encryption());
  Bytes envelope;
  envelope.reserve(nonce.size() + sealed->size());
  envelope.insert(envelope.end(), nonce.begin(), nonce.end());
  envelope.insert(envelope.end(), sealed->begin(), sealed->end());
  return envelope;
}

Result<SecretBytes, CryptoError> decrypt_key(const SecretBytes& key, std::string_view label,
                                             std::span<const uint8_t> envelope) {
  constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
  // Length checks first, in this order, so that a short envelope costs no tag computation.
  if (envelope.size() <= kNonce) return err(CryptoError::decryption());
  // The line above has to come first, or this unsigned subtraction would wrap for a short
  // envelope. The shortest one that passes both is 24 + 16 = 40 bytes and holds an empty
  // plaintext.
  if (envelope.size() - kNonce < kTag) return err(CryptoError::decryption());
  if (key.size() != kKeySize) return err(CryptoError::decryption());
  auto plaintext = detail::xchacha_open(key.span(), envelope.first(kNonce), detail::as_bytes(label),
                                        envelope.subspan(kNonce));
  // A wrong key, a wrong label and a damaged envelope all end in the same error.
  if (!plaintext) return err(CryptoError::decryption());
  return std::move(*plaintext);
}

SharingKeyPair generate_sharing_key_pair() {
  // Stored exactly as drawn: clamping happens inside every scalar multiplication.
  SecretBytes private_key = random_secret(crypto_scalarmult_SCALARBYTES);
  // Has to be computed before private_key is moved into the result.
  Bytes public_key = public_key_of(private_key);
  return {std::move(private_key), std::move(public_key)};
}

// There is no error result: a private key of the wrong size gives 32 zero bytes, so callers have
// to pass one of 32 bytes. The size test stands before the multiplication, which reads 32 bytes
// whatever the buffer holds.
Bytes public_key_of(const SecretBytes& private_key) {
  detail::ensure_sodium();
  Bytes public_key(crypto_scalarmult_BYTES);
  if (private_key.size() != crypto_scalarmult_SCALARBYTES ||
      crypto_scalarmult_base(public_key.data(), private_key.data()) != 0) {
    return Bytes(crypto_scalarmult_BYTES, 0);  // cannot happen for a 32-byte clamped scalar
  }
  return public_key;
}

// Needs only the recipient's public key. The result does not show who sealed it, so opening it
// proves nothing about the sender.
Result<Bytes, CryptoError> seal_key(std::span<const uint8_t> recipient_public_key,
                                    const SecretBytes& key) {
  // Checked before any randomness is drawn.
  if (recipient_public_key.size() != crypto_box_PUBLICKEYBYTES) {
    return err(CryptoError::invalid_input("public key must be 32 bytes"));
  }
  if (key.size() != kKeySize) return err(CryptoError::encryption());
  detail::ensure_sodium();
  // The overhead is a 32-byte ephemeral public key and a 16-byte tag, so a sealed key takes 48 +
  // 32 = 80 bytes.
  Bytes sealed(crypto_box_SEALBYTES + kKeySize);
  // libsodium wipes its ephemeral secret key and the shared secret before returning.
  if (crypto_box_seal(sealed.data(), key.data(), key.size(), recipient_public_key.data()) != 0) {
    return err(CryptoError::encryption());  // e.g. a low-order public key
  }
  return sealed;
}

Result<SecretBytes, CryptoError> open_sealed_key(const SecretBytes& private_key,
                                                 std::span<const uint8_t> sealed) {
  if (sealed.size() < crypto_box_SEALBYTES) return err(CryptoError::decryption());
  if (private_key.size() != crypto_box_SECRETKEYBYTES) return err(CryptoError::decryption());
  detail::ensure_sodium();
  // Opening needs the recipient's public key as well, because the nonce of a sealed box is derived
  // from both public keys. It is recomputed here so that callers need to keep only the private
  // key.
  uint8_t own_public[crypto_box_PUBLICKEYBYTES];
  if (crypto_scalarmult_base(own_public, private_key.data()) != 0) {
    return err(CryptoError::decryption());
  }
  // At least one byte so that libsodium always has somewhere to write; the tag is checked
  // before anything is decrypted.
  const size_t length = sealed.size() - crypto_box_SEALBYTES;
  SecretBytes plaintext(length == 0 ? 1 : length);
  if (crypto_box_seal_open(plaintext.data(), sealed.data(), sealed.size(), own_public,
                           private_key.data()) != 0) {
    return err(CryptoError::decryption());
  }
  // A box can open correctly and still hold something that is not a key. This also turns away the
  // empty message, for which the buffer was given one byte.
  if (length != kKeySize) return err(CryptoError::decryption());  // plaintext wiped on return
  return plaintext;
}

}  // namespace quillet::core

// Behaviour of the key operations: parameter checks, envelopes, sealed keys and their
// length edges, and agreement with libsodium's own sealed box.
#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

#include "crypto_internal.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using core::Bytes;
using core::CryptoErrorKind;
using core::KdfParams;
using core::SecretBytes;
using test::kCheap;
using test::key_of;
using test::kRefused;
using test::to_hex;

// The texts are compared whole, so rewording a message fails here. invalid_input puts its argument
// after a fixed "invalid input: " prefix, while the other four factories take no argument and
// carry a fixed text.
TEST(CryptoError, Messages) {
  EXPECT_EQ(core::CryptoError::key_derivation().message(), "key derivation failed");
  EXPECT_EQ(core::CryptoError::kdf_refused().message(), kRefused);
  EXPECT_EQ(core::CryptoError::encryption().message(), "encryption failed");
  EXPECT_EQ(core::CryptoError::decryption().message(),
            "decryption failed (wrong key or corrupted data)");
  EXPECT_EQ(core::CryptoError::invalid_input("public key must be 32 bytes").message(),
            "invalid input: public key must be 32 bytes");
}

// A length of zero is a valid request and gives an empty result. Two random 32-byte draws coincide
// with probability 2^-256, so the inequality does not fail by chance in practice.
TEST(RandomBytes, LengthsAndFreshness) {
  EXPECT_TRUE(core::random_bytes(0).empty());
  EXPECT_EQ(core::random_bytes(1000).size(), 1000u);
  EXPECT_NE(core::random_bytes(32), core::random_bytes(32));
  EXPECT_EQ(core::random_secret(16).size(), 16u);
}

// Argon2 needs 8 KiB for each lane, so the memory edge moves with the lane count: with 4 lanes 32
// is just enough and 31 is refused, while with 1 lane the edge lies between 7 and 8. Rows that
// differ from the first in one value pin a refusal on that value.
TEST(Argon2id, ParameterChecks) {
  struct Case {
    uint32_t memory_kib, iterations, parallelism;
    size_t salt;
    bool accepted;
  };
  const Bytes password{'p', 'w'};
  for (const Case& c : {
           Case{32, 1, 4, 16, true},
           Case{32, 1, 0, 16, false},  // no lanes
           Case{32, 0, 4, 16, false},  // no passes
           Case{7, 1, 1, 16, false},   // under 8 KiB
           Case{8, 1, 1, 16, true},    // the smallest memory
           Case{31, 1, 4, 16, false},  // under 8 KiB per lane
           Case{32, 1, 4, 8, true},    // the shortest salt
           Case{32, 1, 4, 4, false},   // salt too short
           Case{32, 1, 4, 0, false},
       }) {
    SCOPED_TRACE(::testing::Message() << c.memory_kib << "/" << c.iterations << "/" << c.parallelism
                                      << " salt " << c.salt);
    // Bytes(c.salt, 7) is a salt of c.salt bytes, each of value 7. The two empty braces leave out
    // the secret and the associated data, and the last argument is the output length.
    const auto key = core::detail::argon2id(password, Bytes(c.salt, 7), {}, {},
                                            {c.memory_kib, c.iterations, c.parallelism}, 32);
    EXPECT_EQ(key.has_value(), c.accepted);
    if (key) {
      EXPECT_EQ(key->size(), 32u);
    }
  }
  // Within the console's bounds a salt shorter than 8 bytes still fails the derivation itself.
  const auto short_salt = core::derive_master_key(password, Bytes(4, 7), kCheap);
  ASSERT_FALSE(short_salt.has_value());
  // The kind separates this from a refusal of the cost parameters: kCheap passes that check, and
  // the 4-byte salt is caught by the derivation itself.
  EXPECT_EQ(short_salt.error().kind, CryptoErrorKind::KeyDerivation);
  EXPECT_EQ(short_salt.error().message(), "key derivation failed");
}

TEST(Sha256, KnownDigest) {
  // The input is the three letters without the literal's terminating NUL. Hashing four bytes would
  // give a different digest.
  EXPECT_EQ(to_hex(core::sha256(core::detail::as_bytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(KeyFingerprint, FixedVectorsAndSizes) {
  // Computed outside this code: printf of the bytes piped to sha256sum, first 32 hex digits.
  Bytes counting(32);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
  // Eight groups of four hex digits make 32 digits, so the fingerprint shows the first 16 of the
  // 32 digest bytes.
  EXPECT_EQ(*core::key_fingerprint(counting), "630d cd29 66c4 3366 9112 5448 bbb2 5b4f");
  EXPECT_EQ(*core::key_fingerprint(Bytes(32, 0x42)), "425e d4e4 a36b 30ea 21b9 0e21 c712 c649");
  // Nothing, one byte short and one byte long: a key of another size gives an error, not a
  // fingerprint that looks valid.
  for (size_t size : {0u, 31u, 33u}) {
    const auto refused = core::key_fingerprint(Bytes(size, 1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid input: a public key is 32 bytes");
  }
}

TEST(KeyEnvelope, RoundTripAndShape) {
  const SecretBytes key = key_of(1);
  const SecretBytes vault = core::random_secret(32);
  const auto envelope = core::wrap_vault_key(key, vault);
  ASSERT_TRUE(envelope.has_value());
  // 24 bytes of nonce, 32 of encrypted key and 16 of tag make 72. That divides by 3, so base64
  // gives 72 / 3 * 4 = 96 characters without padding.
  EXPECT_EQ(envelope->size(), 72u);
  EXPECT_EQ(core::base64_encode(*envelope).size(), 96u);
  const auto again = core::wrap_vault_key(key, vault);
  ASSERT_TRUE(again.has_value());
  // The first 24 bytes are the nonce. Wrapping the same vault key twice under one key must not
  // repeat it, since XChaCha20-Poly1305 loses its protection when a nonce is reused.
  EXPECT_NE(to_hex(Bytes(envelope->begin(), envelope->begin() + 24)),
            to_hex(Bytes(again->begin(), again->begin() + 24)));  // fresh nonce
  const auto opened = core::unwrap_vault_key(key, *envelope);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(to_hex(opened->span()), to_hex(vault.span()));
  // Opening a wrapped key through the general operation pins the label that wrap_vault_key uses.
  // Changing that label would leave envelopes already stored impossible to open.
  const auto opened_plain = core::decrypt_key(key, "quillet/vault-key", *again);
  ASSERT_TRUE(opened_plain.has_value());
  EXPECT_EQ(to_hex(opened_plain->span()), to_hex(vault.span()));
}

// The label is authenticated with the ciphertext, so an envelope made for one purpose does not
// open for another. The three failures share one message and do not reveal which input was wrong.
TEST(KeyEnvelope, WrongKeyLabelOrBytesFail) {
  const SecretBytes key = key_of(1);
  const SecretBytes secret = key_of(5);
  const auto envelope = core::encrypt_key(key, "quillet/private-key", secret.span());
  ASSERT_TRUE(envelope.has_value());
  EXPECT_TRUE(core::decrypt_key(key, "quillet/private-key", *envelope).has_value());

  const auto wrong_label = core::decrypt_key(key, "quillet/vault-key", *envelope);
  const auto wrong_key = core::decrypt_key(key_of(2), "quillet/private-key", *envelope);
  Bytes flipped = *envelope;
  // Byte 30 lies in the ciphertext, which follows the 24-byte nonce and comes before the tag.
  // Changing a single bit there must make the tag check fail.
  flipped[30] ^= 1;
  const auto corrupted = core::decrypt_key(key, "quillet/private-key", flipped);
  for (const auto* r : {&wrong_label, &wrong_key, &corrupted}) {
    ASSERT_FALSE(r->has_value());
    EXPECT_EQ(r->error().message(), "decryption failed (wrong key or corrupted data)");
  }
  // The content here has the 32 bytes of a vault key, so it is the label that makes
  // unwrap_vault_key refuse it, not the length.
  EXPECT_FALSE(core::unwrap_vault_key(key, *envelope).has_value());
}

TEST(KeyEnvelope, LengthEdges) {
  const SecretBytes key = key_of(1);
  // Nonce and tag only: an empty plaintext with a valid tag.
  const auto empty = core::encrypt_key(key, "quillet/vault-key", {});
  ASSERT_TRUE(empty.has_value());
  ASSERT_EQ(empty->size(), 40u);
  const auto opened = core::decrypt_key(key, "quillet/vault-key", *empty);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->size(), 0u);
  // The tag is valid, but unwrap_vault_key also demands a plaintext of exactly 32 bytes. The
  // failure is reported as Decryption, like that of a bad tag.
  const auto unwrapped = core::unwrap_vault_key(key, *empty);
  ASSERT_FALSE(unwrapped.has_value());
  EXPECT_EQ(unwrapped.error().kind, CryptoErrorKind::Decryption);

  // 31- and 33-byte plaintexts open with decrypt_key but are not vault keys.
  for (size_t n : {31u, 33u}) {
    const auto env = core::encrypt_key(key, "quillet/vault-key", Bytes(n, 4));
    ASSERT_TRUE(env.has_value());
    EXPECT_EQ(env->size(), 40 + n);
    EXPECT_TRUE(core::decrypt_key(key, "quillet/vault-key", *env).has_value());
    EXPECT_FALSE(core::unwrap_vault_key(key, *env).has_value());
  }

  // 24 is a nonce with nothing after it, and 39 is one byte short of the 40 that nonce and tag
  // take. Such input must be refused by its length, because 39 - 40 in size_t wraps to a huge
  // value.
  for (size_t n : {0u, 1u, 24u, 25u, 39u}) {
    SCOPED_TRACE(n);
    const auto r = core::decrypt_key(key, "quillet/vault-key", Bytes(n, 0));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::Decryption);
  }
  // A key of the wrong size cannot make or open envelopes.
  EXPECT_EQ(core::encrypt_key(SecretBytes(Bytes(31, 1)), "l", Bytes(32)).error().kind,
            CryptoErrorKind::Encryption);
  EXPECT_EQ(core::decrypt_key(SecretBytes(Bytes(31, 1)), "l", *empty).error().kind,
            CryptoErrorKind::Decryption);
}

TEST(SharingKeys, PairAndPublicKey) {
  const auto pair = core::generate_sharing_key_pair();
  EXPECT_EQ(pair.private_key.size(), 32u);
  EXPECT_EQ(pair.public_key, core::public_key_of(pair.private_key));
  Bytes libsodium_public(32);
  // Deriving the public key with libsodium directly checks the pair against something other than
  // public_key_of, which the line above compares with itself in effect if both share a mistake.
  ASSERT_EQ(crypto_scalarmult_base(libsodium_public.data(), pair.private_key.data()), 0);
  EXPECT_EQ(pair.public_key, libsodium_public);
  EXPECT_NE(core::generate_sharing_key_pair().public_key, pair.public_key);
}

TEST(SealedKey, RoundTripIsFreshEveryTime) {
  const auto pair = core::generate_sharing_key_pair();
  const SecretBytes folder_key = core::random_secret(32);
  const auto one = core::seal_key(pair.public_key, folder_key);
  const auto two = core::seal_key(pair.public_key, folder_key);
  ASSERT_TRUE(one && two);
  // A sealed box is a 32-byte ephemeral public key, the 32 encrypted bytes and a 16-byte tag. For
  // base64, 80 bytes are 26 full groups and 2 bytes over: 27 * 4 = 108 characters, the last of
  // them one padding sign, so index 106 still holds data.
  EXPECT_EQ(one->size(), 80u);
  const std::string text = core::base64_encode(*one);
  EXPECT_EQ(text.size(), 108u);
  EXPECT_EQ(text.back(), '=');
  EXPECT_NE(text[106], '=');
  // Sealing draws a new ephemeral key pair, so equal inputs give different boxes, and both must
  // still open to the same folder key.
  EXPECT_NE(*one, *two);
  for (const auto* sealed : {&*one, &*two}) {
    const auto opened = core::open_sealed_key(pair.private_key, *sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(to_hex(opened->span()), to_hex(folder_key.span()));
  }
  const auto stranger = core::generate_sharing_key_pair();
  const auto refused = core::open_sealed_key(stranger.private_key, *one);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CryptoErrorKind::Decryption);
}

// A round trip through our own code would also pass if both directions shared a mistake, for
// example in how the nonce is derived from the two public keys. Crossing over to libsodium in each
// direction rules that out.
TEST(SealedKey, AgreesWithLibsodiumBothWays) {
  uint8_t pk[crypto_box_PUBLICKEYBYTES];
  uint8_t sk[crypto_box_SECRETKEYBYTES];
  ASSERT_EQ(crypto_box_keypair(pk, sk), 0);
  const SecretBytes key = core::random_secret(32);

  // Ours, opened by libsodium.
  const auto sealed = core::seal_key(Bytes(pk, pk + 32), key);
  ASSERT_TRUE(sealed.has_value());
  uint8_t opened[32];
  ASSERT_EQ(crypto_box_seal_open(opened, sealed->data(), sealed->size(), pk, sk), 0);
  EXPECT_EQ(to_hex(Bytes(opened, opened + 32)), to_hex(key.span()));

  // libsodium's, opened by ours.
  Bytes theirs(80);
  ASSERT_EQ(crypto_box_seal(theirs.data(), key.data(), 32, pk), 0);
  const auto ours = core::open_sealed_key(SecretBytes(sk, 32), theirs);
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(to_hex(ours->span()), to_hex(key.span()));
  // sk is a plain array that nothing clears on its own. sodium_memzero is used because a compiler
  // may drop an ordinary memset of memory that is not read again.
  sodium_memzero(sk, sizeof sk);
}

TEST(SealedKey, LengthEdges) {
  const auto pair = core::generate_sharing_key_pair();
  // The ephemeral key and the tag take 48 bytes, so 47 is the longest input that cannot be a box
  // at all.
  for (size_t n : {0u, 32u, 33u, 47u}) {
    SCOPED_TRACE(n);
    const auto r = core::open_sealed_key(pair.private_key, Bytes(n, 1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::Decryption);
  }
  // Well-formed boxes of 0, 31 and 33 bytes verify but are not keys.
  for (size_t n : {0u, 31u, 33u}) {
    SCOPED_TRACE(n);
    const Bytes message(n, 6);
    Bytes box(crypto_box_SEALBYTES + n);
    // libsodium makes these boxes for the right recipient, so their tags are valid. The refusal
    // must therefore come from the check on the opened length, not from authentication.
    ASSERT_EQ(crypto_box_seal(box.data(), message.data(), n, pair.public_key.data()), 0);
    const auto r = core::open_sealed_key(pair.private_key, box);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::Decryption);
  }
}

TEST(SealedKey, WrongPublicKeyLengthFailsBeforeDrawingRandomness) {
  const SecretBytes key = key_of(3);
  for (size_t n : {0u, 31u, 33u}) {
    SCOPED_TRACE(n);
    const uint64_t before = test::RandomSource::draws();
    const auto r = core::seal_key(Bytes(n, 9), key);
    // An unchanged counter shows that the length is checked before the ephemeral key is made.
    EXPECT_EQ(test::RandomSource::draws(), before);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::InvalidInput);
    EXPECT_EQ(r.error().message(), "invalid input: public key must be 32 bytes");
  }
  // A well-sized key does draw (the ephemeral key), so the counter is live.
  const uint64_t before = test::RandomSource::draws();
  EXPECT_TRUE(core::seal_key(core::generate_sharing_key_pair().public_key, key).has_value());
  EXPECT_GT(test::RandomSource::draws(), before);
}

// The key has the right length, so it passes the check that gives InvalidInput. The failure comes
// later, from the key agreement, and is reported as Encryption.
TEST(SealedKey, LowOrderPublicKeyIsAnEncryptionFailure) {
  const auto r = core::seal_key(Bytes(32, 0), key_of(3));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CryptoErrorKind::Encryption);
}

}  // namespace
}  // namespace quillet

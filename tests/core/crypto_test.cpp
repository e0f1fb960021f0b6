// Behaviour of the key operations: parameter checks, envelopes, sealed keys and their
// length edges, and agreement with libsodium's own sealed box.
#include <gtest/gtest.h>
#include <sodium.h>

#include <thread>
#include <vector>

#include "crypto_internal.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using core::Bytes;
using core::CryptoErrorKind;
using core::KdfParams;
using core::SecretBytes;
using test::to_hex;

// The cheapest costs the console accepts, with two lanes so that lanes are exercised.
constexpr KdfParams kCheap{19456, 2, 2};
constexpr const char* kRefused =
    "the server asked for key-derivation settings this console does not accept";

SecretBytes key_of(uint8_t fill) {
  return SecretBytes(Bytes(32, fill));
}

TEST(CryptoError, Messages) {
  EXPECT_EQ(core::CryptoError::key_derivation().message(), "key derivation failed");
  EXPECT_EQ(core::CryptoError::kdf_refused().message(), kRefused);
  EXPECT_EQ(core::CryptoError::encryption().message(), "encryption failed");
  EXPECT_EQ(core::CryptoError::decryption().message(),
            "decryption failed (wrong key or corrupted data)");
  EXPECT_EQ(core::CryptoError::invalid_input("public key must be 32 bytes").message(),
            "invalid input: public key must be 32 bytes");
}

TEST(RandomBytes, LengthsAndFreshness) {
  EXPECT_TRUE(core::random_bytes(0).empty());
  EXPECT_EQ(core::random_bytes(1000).size(), 1000u);
  EXPECT_NE(core::random_bytes(32), core::random_bytes(32));
  EXPECT_EQ(core::random_secret(16).size(), 16u);
}

TEST(DeriveMasterKey, DefaultsAreTheFixedCosts) {
  EXPECT_EQ(core::kDefaultKdfParams.memory_kib, 65536u);
  EXPECT_EQ(core::kDefaultKdfParams.iterations, 3u);
  EXPECT_EQ(core::kDefaultKdfParams.parallelism, 4u);
  EXPECT_EQ(KdfParams{}.memory_kib, 65536u);
}

TEST(DeriveMasterKey, ConsoleBoundsOnBothSidesOfEachEdge) {
  struct Case {
    KdfParams params;
    bool accepted;
    bool derive;  // run the accepted ones only where that is cheap
  };
  const Bytes salt(16, 1);
  for (const Case& c : {
           Case{{19456, 2, 1}, true, true},
           Case{{19455, 2, 1}, false, false},
           Case{{8, 1, 1}, false, false},  // what a hostile server would ask for
           Case{{1048576, 2, 1}, true, false},
           Case{{1048577, 2, 1}, false, false},
           Case{{0xFFFFFFFF, 0xFFFFFFFF, 1}, false, false},
           Case{{19456, 1, 1}, false, false},
           Case{{19456, 16, 1}, true, false},
           Case{{19456, 17, 1}, false, false},
           Case{{19456, 2, 0}, false, false},
           Case{{19456, 2, 16}, true, true},
           Case{{19456, 2, 17}, false, false},
           Case{core::kDefaultKdfParams, true, false},
       }) {
    SCOPED_TRACE(::testing::Message() << c.params.memory_kib << "/" << c.params.iterations << "/"
                                      << c.params.parallelism);
    EXPECT_EQ(core::kdf_params_within_bounds(c.params), c.accepted);
    if (c.accepted && !c.derive) continue;
    const auto key = core::derive_master_key(Bytes{'p'}, salt, c.params);
    EXPECT_EQ(key.has_value(), c.accepted);
    if (!key) {
      EXPECT_EQ(key.error().kind, CryptoErrorKind::KdfRefused);
      EXPECT_EQ(key.error().message(), kRefused);
    }
  }
}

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
  EXPECT_EQ(short_salt.error().kind, CryptoErrorKind::KeyDerivation);
  EXPECT_EQ(short_salt.error().message(), "key derivation failed");
}

TEST(DeriveMasterKey, LaneLimitsAreCheckedBeforeWork) {
  // The upper limit is checked without running (2^24 lanes would need 128 GiB).
  EXPECT_TRUE(core::detail::kdf_params_acceptable({8u * 0xFFFFFF, 1, 0xFFFFFF}, 16));
  EXPECT_FALSE(core::detail::kdf_params_acceptable({0xFFFFFFFF, 1, 0x1000000}, 16));
  EXPECT_FALSE(core::detail::kdf_params_acceptable({0xFFFFFFFF, 1, 0xFFFFFFFF}, 16));
  const auto refused = core::derive_master_key(Bytes{1}, Bytes(16, 0), {0xFFFFFFFF, 1, 0x1000000});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CryptoErrorKind::KdfRefused);
}

TEST(DeriveMasterKey, LanesAndInputsChangeTheKey) {
  const Bytes salt(16, 9);
  // Four lanes also where there are fewer cores: the threads are capped, the result is not.
  const auto a = core::derive_master_key(Bytes{'a'}, salt, {19456, 2, 4});
  const auto a_again = core::derive_master_key(Bytes{'a'}, salt, {19456, 2, 4});
  const auto one_lane = core::derive_master_key(Bytes{'a'}, salt, {19456, 2, 1});
  const auto b = core::derive_master_key(Bytes{'b'}, salt, {19456, 2, 4});
  ASSERT_TRUE(a && a_again && one_lane && b);
  EXPECT_EQ(to_hex(a->span()), to_hex(a_again->span()));
  EXPECT_NE(to_hex(a->span()), to_hex(one_lane->span()));
  EXPECT_NE(to_hex(a->span()), to_hex(b->span()));
}

TEST(DeriveMasterKey, MatchesLibsodiumForOneLane) {
  // libsodium's Argon2id (one lane) is an independent implementation of the same function.
  const Bytes password{'c', 'o', 'r', 'r', 'e', 'c', 't'};
  const Bytes salt(crypto_pwhash_SALTBYTES, 0x42);
  uint8_t reference[32];
  ASSERT_EQ(crypto_pwhash(reference, sizeof reference,
                          reinterpret_cast<const char*>(password.data()), password.size(),
                          salt.data(), 2, size_t{19456} * 1024, crypto_pwhash_ALG_ARGON2ID13),
            0);
  const auto ours = core::derive_master_key(password, salt, {19456, 2, 1});
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(to_hex(ours->span()), to_hex(Bytes(reference, reference + 32)));
}

TEST(DeriveMasterKey, SeveralThreadsAtOnce) {
  // The operations keep no shared state; derivations on several threads agree.
  const Bytes salt(16, 5);
  const auto expected = core::derive_master_key(Bytes{'x'}, salt, kCheap);
  ASSERT_TRUE(expected.has_value());
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto key = core::derive_master_key(Bytes{'x'}, salt, kCheap);
      results[i] = key ? to_hex(key->span()) : "failed";
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, to_hex(expected->span()));
}

TEST(Hkdf, SplitIsTheTwoLabelledKeys) {
  const SecretBytes master = key_of(0x11);
  const auto keys = core::split_master_key(master);
  EXPECT_EQ(to_hex(keys.encryption_key.span()),
            to_hex(core::hkdf_sha256(master.span(), "quillet/enc").span()));
  EXPECT_EQ(to_hex(keys.authentication_key.span()),
            to_hex(core::hkdf_sha256(master.span(), "quillet/auth").span()));
  EXPECT_NE(to_hex(keys.encryption_key.span()), to_hex(keys.authentication_key.span()));
  EXPECT_EQ(keys.encryption_key.size(), 32u);
}

TEST(Sha256, KnownDigest) {
  EXPECT_EQ(to_hex(core::sha256(core::detail::as_bytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(KeyFingerprint, FixedVectorsAndSizes) {
  // Computed outside this code: printf of the bytes piped to sha256sum, first 32 hex digits.
  Bytes counting(32);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(*core::key_fingerprint(counting), "630d cd29 66c4 3366 9112 5448 bbb2 5b4f");
  EXPECT_EQ(*core::key_fingerprint(Bytes(32, 0x42)), "425e d4e4 a36b 30ea 21b9 0e21 c712 c649");
  for (size_t size : {0u, 31u, 33u}) {
    const auto refused = core::key_fingerprint(Bytes(size, 1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid input: a public key is 32 bytes");
  }
}

core::WireKdf cheap_kdf(std::string salt) {
  core::WireKdf kdf;
  kdf.memory_kib = kCheap.memory_kib;
  kdf.iterations = kCheap.iterations;
  kdf.parallelism = kCheap.parallelism;
  kdf.salt = std::move(salt);
  return kdf;
}

TEST(DeriveAccountKeys, SaltTexts) {
  struct Case {
    const char* salt;
    const char* error;  // nullptr: accepted
  };
  for (const Case& c : {
           Case{"AAAAAAAAAAA=", nullptr},                            // 8 bytes
           Case{"AAAAAA==", "key derivation failed"},                // 4 bytes
           Case{"AAAAAAAAAAA", "server error: bad salt encoding"},   // no padding
           Case{"AAAAAAAA-AA=", "server error: bad salt encoding"},  // URL-safe symbol
           Case{"AAAAAAAA_AA=", "server error: bad salt encoding"},
           Case{"AAAAAAAAAAAAAAAAAAAAAA==", nullptr},  // 16 bytes
       }) {
    SCOPED_TRACE(c.salt);
    const auto keys = core::derive_account_keys("password", cheap_kdf(c.salt));
    if (c.error == nullptr) {
      EXPECT_TRUE(keys.has_value());
    } else {
      ASSERT_FALSE(keys.has_value());
      EXPECT_EQ(keys.error(), c.error);
    }
  }
}

TEST(DeriveAccountKeys, CostsOutsideTheBoundsAreRefused) {
  for (const KdfParams& p :
       {KdfParams{19456, 2, 0}, KdfParams{19456, 0, 4}, KdfParams{7, 1, 1}, KdfParams{31, 1, 4}}) {
    auto kdf = cheap_kdf("AAAAAAAAAAAAAAAAAAAAAA==");
    kdf.memory_kib = p.memory_kib;
    kdf.iterations = p.iterations;
    kdf.parallelism = p.parallelism;
    const auto keys = core::derive_account_keys("password", kdf);
    ASSERT_FALSE(keys.has_value());
    EXPECT_EQ(keys.error(), kRefused);
  }
}

TEST(DeriveAccountKeys, DeterministicAndSensitive) {
  auto kdf = cheap_kdf(core::base64_encode(Bytes(16, 3)));
  const auto a = core::derive_account_keys("correct horse", kdf);
  kdf.algorithm = "argon2i";  // ignored: Argon2id is always used
  const auto a_again = core::derive_account_keys("correct horse", kdf);
  const auto b = core::derive_account_keys("correct horsf", kdf);
  const auto spaced = core::derive_account_keys("correct horse ", kdf);  // not trimmed
  ASSERT_TRUE(a && a_again && b && spaced);
  EXPECT_EQ(to_hex(a->authentication_key.span()), to_hex(a_again->authentication_key.span()));
  EXPECT_EQ(to_hex(a->encryption_key.span()), to_hex(a_again->encryption_key.span()));
  EXPECT_NE(to_hex(a->authentication_key.span()), to_hex(b->authentication_key.span()));
  EXPECT_NE(to_hex(a->encryption_key.span()), to_hex(b->encryption_key.span()));
  EXPECT_NE(to_hex(a->authentication_key.span()), to_hex(spaced->authentication_key.span()));

  // The same as the steps done by hand.
  const auto master =
      core::derive_master_key(core::detail::as_bytes("correct horse"), Bytes(16, 3), kCheap);
  ASSERT_TRUE(master.has_value());
  const auto split = core::split_master_key(*master);
  EXPECT_EQ(to_hex(a->authentication_key.span()), to_hex(split.authentication_key.span()));
}

TEST(KeyEnvelope, RoundTripAndShape) {
  const SecretBytes key = key_of(1);
  const SecretBytes vault = core::random_secret(32);
  const auto envelope = core::wrap_vault_key(key, vault);
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->size(), 72u);
  EXPECT_EQ(core::base64_encode(*envelope).size(), 96u);
  const auto again = core::wrap_vault_key(key, vault);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(to_hex(Bytes(envelope->begin(), envelope->begin() + 24)),
            to_hex(Bytes(again->begin(), again->begin() + 24)));  // fresh nonce
  const auto opened = core::unwrap_vault_key(key, *envelope);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(to_hex(opened->span()), to_hex(vault.span()));
  const auto opened_plain = core::decrypt_key(key, "quillet/vault-key", *again);
  ASSERT_TRUE(opened_plain.has_value());
  EXPECT_EQ(to_hex(opened_plain->span()), to_hex(vault.span()));
}

TEST(KeyEnvelope, WrongKeyLabelOrBytesFail) {
  const SecretBytes key = key_of(1);
  const SecretBytes secret = key_of(5);
  const auto envelope = core::encrypt_key(key, "quillet/private-key", secret.span());
  ASSERT_TRUE(envelope.has_value());
  EXPECT_TRUE(core::decrypt_key(key, "quillet/private-key", *envelope).has_value());

  const auto wrong_label = core::decrypt_key(key, "quillet/vault-key", *envelope);
  const auto wrong_key = core::decrypt_key(key_of(2), "quillet/private-key", *envelope);
  Bytes flipped = *envelope;
  flipped[30] ^= 1;
  const auto corrupted = core::decrypt_key(key, "quillet/private-key", flipped);
  for (const auto* r : {&wrong_label, &wrong_key, &corrupted}) {
    ASSERT_FALSE(r->has_value());
    EXPECT_EQ(r->error().message(), "decryption failed (wrong key or corrupted data)");
  }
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
  EXPECT_EQ(one->size(), 80u);
  const std::string text = core::base64_encode(*one);
  EXPECT_EQ(text.size(), 108u);
  EXPECT_EQ(text.back(), '=');
  EXPECT_NE(text[106], '=');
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
  sodium_memzero(sk, sizeof sk);
}

TEST(SealedKey, LengthEdges) {
  const auto pair = core::generate_sharing_key_pair();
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

TEST(SealedKey, LowOrderPublicKeyIsAnEncryptionFailure) {
  const auto r = core::seal_key(Bytes(32, 0), key_of(3));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CryptoErrorKind::Encryption);
}

}  // namespace
}  // namespace quillet

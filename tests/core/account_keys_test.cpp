// Behaviour of the account protocol: the costs the console accepts, the master key and the
// two keys split from it, and the salt texts a server may send.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <thread>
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

// Tests key derivation from the bottom up: Argon2id and its cost limits, the HKDF split of the
// master key, then derive_account_keys, which joins both and takes its salt as base64 text. No
// expected keys are stored; results are compared as hex with each other, with libsodium or with
// the same steps called one by one. Refusals come back as error values, whose kind or message is
// checked. The kCheap costs keep repeated derivations quick but must still lie within the accepted
// bounds.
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
  // The edges are 19456 KiB (19 MiB) to 1048576 KiB (1 GiB) of memory, 2 to 16 iterations and 1 to
  // 16 lanes. Each refused neighbour changes one value by one, so a shifted limit shows up in the
  // case that names it.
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
    // Refused costs always go on to the derivation, because it has to turn them down itself and
    // before reserving memory; the case near 4 TiB could not run otherwise.
    if (c.accepted && !c.derive) continue;
    const auto key = core::derive_master_key(Bytes{'p'}, salt, c.params);
    EXPECT_EQ(key.has_value(), c.accepted);
    if (!key) {
      // The predicate and the derivation must agree, and the refusal carries its own kind, so
      // callers can tell it from other failures.
      EXPECT_EQ(key.error().kind, CryptoErrorKind::KdfRefused);
      EXPECT_EQ(key.error().message(), kRefused);
    }
  }
}

// This inner check is wider than the console's bounds: it lets through 0xFFFFFF lanes, where the
// console stops at 16. Argon2 needs 8 KiB for each lane, hence the factor 8 in the first case.
TEST(DeriveMasterKey, LaneLimitsAreCheckedBeforeWork) {
  // The upper limit is checked without running (2^24 lanes would need 128 GiB).
  EXPECT_TRUE(core::detail::kdf_params_acceptable({8u * 0xFFFFFF, 1, 0xFFFFFF}, 16));
  // 0x1000000 is one lane above the limit. Memory is set far beyond the 8 KiB per lane, so the
  // lane count is the reason for the refusal.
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
  // Memory and iterations stay the same here. The lane count is an input to Argon2, so lowering it
  // to suit the machine would give another key for the same password.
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
  // libsodium takes memory in bytes, so 19456 KiB is multiplied by 1024. It returns 0 on success
  // and something else when, for example, the memory cannot be had.
  ASSERT_EQ(crypto_pwhash(reference, sizeof reference,
                          reinterpret_cast<const char*>(password.data()), password.size(),
                          salt.data(), 2, size_t{19456} * 1024, crypto_pwhash_ALG_ARGON2ID13),
            0);
  // Parallelism has to be 1, since the libsodium call has no parameter for lanes.
  const auto ours = core::derive_master_key(password, salt, {19456, 2, 1});
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(to_hex(ours->span()), to_hex(Bytes(reference, reference + 32)));
}

TEST(DeriveMasterKey, SeveralThreadsAtOnce) {
  // The operations keep no shared state; derivations on several threads agree.
  const Bytes salt(16, 5);
  const auto expected = core::derive_master_key(Bytes{'x'}, salt, kCheap);
  ASSERT_TRUE(expected.has_value());
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto key = core::derive_master_key(Bytes{'x'}, salt, kCheap);
      // A failed derivation is passed on as text that cannot equal a hex key, so the comparison
      // after the join reports it on the main thread.
      results[i] = key ? to_hex(key->span()) : "failed";
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, to_hex(expected->span()));
}

TEST(Hkdf, SplitIsTheTwoLabelledKeys) {
  const SecretBytes master = key_of(0x11);
  // Both keys come from the same master key and differ through the label alone. The labels are
  // therefore fixed: changing one gives other keys for the same password.
  const auto keys = core::split_master_key(master);
  EXPECT_EQ(to_hex(keys.encryption_key.span()),
            to_hex(core::hkdf_sha256(master.span(), "quillet/enc").span()));
  EXPECT_EQ(to_hex(keys.authentication_key.span()),
            to_hex(core::hkdf_sha256(master.span(), "quillet/auth").span()));
  EXPECT_NE(to_hex(keys.encryption_key.span()), to_hex(keys.authentication_key.span()));
  EXPECT_EQ(keys.encryption_key.size(), 32u);
}

// The algorithm field keeps its default; the salt stays text because decoding it is part of what
// the callers test.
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
  // Four base64 symbols carry 3 bytes and each padding sign takes one away: 12 symbols with one
  // sign give 9 - 1 = 8 bytes, the least Argon2 accepts. The 4-byte salt decodes well and fails in
  // the derivation, hence its different message. Missing padding and URL-safe symbols are refused,
  // not repaired.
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
  // These sets break Argon2's own limits too: no lanes, no iterations, 7 KiB where one lane needs
  // 8, and 31 KiB where four lanes need 32.
  for (const KdfParams& p :
       {KdfParams{19456, 2, 0}, KdfParams{19456, 0, 4}, KdfParams{7, 1, 1}, KdfParams{31, 1, 4}}) {
    // A valid 16-byte salt leaves the costs as the only reason to refuse.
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
  // One changed letter at the end must alter both keys.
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

}  // namespace
}  // namespace quillet

// Every applicable case of the Wycheproof files for X25519, XChaCha20-Poly1305 and
// HKDF-SHA256 (tests/data/wycheproof).
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto_internal.hpp"
#include "quillet/core/crypto.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using core::Bytes;
using core::Json;
using test::hex;
using test::to_hex;

// Also true for an empty value, as all_of is on an empty range.
bool all_zero(const Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Agreement is checked in both directions: a computed secret must match the file, and a refusal
// must be one the file allows.
TEST(Wycheproof, X25519) {
  const Json file = test::load_test_data("wycheproof/x25519_test.json");
  // Compared with the file's own total at the end, so a loop that skipped cases or found no groups
  // cannot pass unnoticed.
  size_t ran = 0;
  for (const auto& group : file["testGroups"]) {
    ASSERT_EQ(group["curve"], "curve25519");
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + t["tcId"].dump());
      const Bytes shared = hex(t["shared"].get<std::string>());
      const auto out = core::detail::x25519(hex(t["private"].get<std::string>()),
                                            hex(t["public"].get<std::string>()));
      if (out) {
        // Cases marked acceptable may come out either way, but once a secret is returned it must
        // equal the expected one.
        EXPECT_NE(t["result"], "invalid");
        EXPECT_EQ(to_hex(out->span()), to_hex(shared));
      } else {
        // Refused only for an all-zero result (low-order public key), which the file marks
        // as acceptable to refuse.
        EXPECT_TRUE(all_zero(shared));
        // Refusing a case marked valid fails here.
        EXPECT_EQ(t["result"], "acceptable");
      }
      ++ran;
    }
  }
  EXPECT_EQ(ran, file["numberOfTests"].get<size_t>());
}

// Each case with a usable nonce goes through the low-level open and the public decrypt_key, and a
// valid one is also sealed again. The file gives sizes in bits: 256 is a 32-byte key, 128 a
// 16-byte tag and 192 a 24-byte nonce.
TEST(Wycheproof, XChaCha20Poly1305) {
  const Json file = test::load_test_data("wycheproof/xchacha20_poly1305_test.json");
  size_t ran = 0;
  for (const auto& group : file["testGroups"]) {
    ASSERT_EQ(group["keySize"], 256);
    ASSERT_EQ(group["tagSize"], 128);
    const bool our_nonce = group["ivSize"] == 192;
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + t["tcId"].dump());
      const Bytes key = hex(t["key"].get<std::string>());
      const Bytes nonce = hex(t["iv"].get<std::string>());
      const Bytes aad = hex(t["aad"].get<std::string>());
      const Bytes msg = hex(t["msg"].get<std::string>());
      Bytes sealed = hex(t["ct"].get<std::string>());
      const Bytes tag = hex(t["tag"].get<std::string>());
      // The file keeps ciphertext and tag apart, while open expects the tag directly after the
      // ciphertext.
      sealed.insert(sealed.end(), tag.begin(), tag.end());
      const bool valid = t["result"] == "valid";
      // A third kind of result would otherwise be treated as invalid without notice.
      ASSERT_TRUE(valid || t["result"] == "invalid");
      if (!our_nonce) {
        // Nonces other than 24 bytes are refused outright.
        EXPECT_FALSE(valid);
        EXPECT_FALSE(core::detail::xchacha_seal(key, nonce, aad, msg).has_value());
        EXPECT_FALSE(core::detail::xchacha_open(key, nonce, aad, sealed).has_value());
        // Refused cases count as run too, or the total at the end would fall short.
        ++ran;
        continue;
      }
      const auto opened = core::detail::xchacha_open(key, nonce, aad, sealed);
      // The same case through the public envelope operation.
      Bytes envelope = nonce;
      // The envelope is nonce, ciphertext, tag. An empty message thus gives 24 + 0 + 16 = 40
      // bytes.
      envelope.insert(envelope.end(), sealed.begin(), sealed.end());
      // Building the label from iterators keeps any zero bytes in the associated data, which a C
      // string would cut short.
      const auto via_envelope =
          core::decrypt_key(core::SecretBytes(key), std::string(aad.begin(), aad.end()), envelope);
      if (valid) {
        // Sealing is deterministic once the nonce is given, so the output can be compared byte for
        // byte.
        const auto made = core::detail::xchacha_seal(key, nonce, aad, msg);
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(to_hex(*made), to_hex(sealed));
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(to_hex(opened->span()), to_hex(msg));
        ASSERT_TRUE(via_envelope.has_value());
        EXPECT_EQ(to_hex(via_envelope->span()), to_hex(msg));
      } else {
        EXPECT_FALSE(opened.has_value());
        ASSERT_FALSE(via_envelope.has_value());
        // The kind matters as well: a failed authentication must be reported as a decryption
        // error.
        EXPECT_EQ(via_envelope.error().kind, core::CryptoErrorKind::Decryption);
      }
      ++ran;
    }
  }
  EXPECT_EQ(ran, file["numberOfTests"].get<size_t>());
}

TEST(Wycheproof, HkdfSha256) {
  const Json file = test::load_test_data("wycheproof/hkdf_sha256_test.json");
  size_t ran = 0;
  // Counts the cases that also fit the public function, which takes neither a salt nor a length.
  size_t exact_shape = 0;
  for (const auto& group : file["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + t["tcId"].dump());
      const Bytes ikm = hex(t["ikm"].get<std::string>());
      const Bytes salt = hex(t["salt"].get<std::string>());
      const Bytes info = hex(t["info"].get<std::string>());
      const auto size = t["size"].get<size_t>();
      const auto prk = core::detail::hkdf_sha256_extract(salt, ikm);
      // HKDF can expand to at most 255 hash blocks, 255 * 32 = 8160 bytes for SHA-256. A longer
      // request must return nothing.
      const auto okm = core::detail::hkdf_sha256_expand(prk.span(), info, size);
      if (t["result"] == "valid") {
        ASSERT_TRUE(okm.has_value());
        EXPECT_EQ(to_hex(okm->span()), t["okm"].get<std::string>());
        if (salt.empty() && size == 32) {
          // Our own construction: absent salt, 32 bytes, info as the label.
          const auto labelled = core::hkdf_sha256(ikm, std::string(info.begin(), info.end()));
          EXPECT_EQ(to_hex(labelled.span()), t["okm"].get<std::string>());
          ++exact_shape;
        }
      } else {
        EXPECT_FALSE(okm.has_value());  // only "output too long" is invalid in the file
      }
      ++ran;
    }
  }
  EXPECT_EQ(ran, file["numberOfTests"].get<size_t>());
  // Without this, a data file holding no case of that shape would leave the public function
  // untested while the test still passed.
  EXPECT_GT(exact_shape, 0u);
}

}  // namespace
}  // namespace quillet

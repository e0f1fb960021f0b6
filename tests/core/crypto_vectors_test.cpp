// Published test vectors: RFC 9106 (Argon2id), RFC 5869 (HKDF-SHA256), RFC 7748 (X25519)
// and the XChaCha20-Poly1305 draft (draft-irtf-cfrg-xchacha, appendix A.3).
#include <gtest/gtest.h>

#include "crypto_internal.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/crypto.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using core::Bytes;
using test::hex;
using test::to_hex;

// The RFC case fills in the secret and the associated data, which derive_master_key does not take,
// so it has to go through the internal form. The cost reads as 32 KiB of memory, 3 passes and 4
// lanes, and 32 KiB is the least that 4 lanes allow.
TEST(Argon2idVector, Rfc9106Section5_3) {
  const Bytes password(32, 0x01);
  const Bytes salt(16, 0x02);
  const Bytes secret(8, 0x03);
  const Bytes associated_data(12, 0x04);
  const auto tag = core::detail::argon2id(password, salt, secret, associated_data, {32, 3, 4}, 32);
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(to_hex(tag->span()),
            "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2idVector, PublicDerivationIsArgon2idWithoutSecretOrData) {
  // derive_master_key must be exactly the general form with no pepper and no data.
  const Bytes password(32, 0x01);
  const Bytes salt(16, 0x02);
  // 19456 KiB is 19 MiB. Both calls must use the same cost, since memory, passes and lanes all
  // enter the hash and a difference in one of them would change the key.
  const auto general = core::detail::argon2id(password, salt, {}, {}, {19456, 2, 4}, 32);
  const auto master = core::derive_master_key(password, salt, {19456, 2, 4});
  ASSERT_TRUE(general && master);
  EXPECT_EQ(to_hex(master->span()), to_hex(general->span()));
  // Password and salt are those of the RFC case, but the cost differs and there is no secret or
  // data, so the result must not be the RFC tag.
  EXPECT_NE(to_hex(master->span()),
            "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// One RFC 5869 case. The byte strings are written in hex, and length counts the output bytes, so
// okm has twice as many digits. prk is the result between the two steps.
struct HkdfCase {
  const char* name;
  const char* ikm;
  const char* salt;
  const char* info;
  size_t length;
  const char* prk;
  const char* okm;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// HkdfCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const HkdfCase& c, std::ostream* os) {
  *os << c.name;
}

class HkdfRfc5869 : public testing::TestWithParam<HkdfCase> {};

TEST_P(HkdfRfc5869, ExtractAndExpand) {
  const HkdfCase& c = GetParam();
  // The salt comes first and the key material second, as in the RFC. Both are byte strings, so the
  // compiler would not notice a swap. Checking prk on its own shows which of the two steps went
  // wrong.
  const auto prk = core::detail::hkdf_sha256_extract(hex(c.salt), hex(c.ikm));
  EXPECT_EQ(to_hex(prk.span()), c.prk);
  const auto okm = core::detail::hkdf_sha256_expand(prk.span(), hex(c.info), c.length);
  ASSERT_TRUE(okm.has_value());
  EXPECT_EQ(to_hex(okm->span()), c.okm);
}

// Output is made in blocks of 32 bytes. 42 bytes take two blocks and cut the second to 10; 82
// bytes take three and cut the last to 18. Case 2 also has an 80-byte salt, longer than the
// 64-byte block of SHA-256, so HMAC hashes it down first. The function at the end names the tests,
// and googletest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Cases, HkdfRfc5869,
    testing::Values(
        HkdfCase{
            "case1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
            "f0f1f2f3f4f5f6f7f8f9", 42,
            "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        HkdfCase{"case2",
                 "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                 "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
                 "404142434445464748494a4b4c4d4e4f",
                 "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
                 "80843d7cfac1582c4b10a3d91a15ca33626c820eb794b6c91c3c1e49eaad21a3"
                 "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
                 "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecf"
                 "d0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeef"
                 "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
                 82, "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
                 "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
                 "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
                 "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        HkdfCase{"case3", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
                 "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
                 "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a9"
                 "6c8"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HkdfRfc5869Public, Case3PrefixIsTheLabelledForm) {
  // Case 3 has no salt and no info: the public operation with an empty label gives its
  // first 32 bytes.
  const auto okm = core::hkdf_sha256(hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), "");
  // The first output block does not depend on the length asked for, so 32 bytes from here equal
  // the start of the 42 bytes in case 3.
  EXPECT_EQ(to_hex(okm.span()), "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
}

// The scalars are given unclamped, and X25519 must adjust them: in the first one the leading byte
// a5 counts as a0 and the final byte c4 as 44. The second u ends in 93, whose top bit is set and
// has to be ignored.
TEST(X25519Rfc7748, ScalarMultiplicationVectors) {
  struct Case {
    const char* scalar;
    const char* u;
    const char* out;
  };
  for (const Case& c : {
           Case{"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
                "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
           Case{"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
                "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
       }) {
    const auto out = core::detail::x25519(hex(c.scalar), hex(c.u));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(to_hex(out->span()), c.out);
  }
}

TEST(X25519Rfc7748, IteratedOnceAndAThousandTimes) {
  // Numbers are little-endian, so this is 9, the u coordinate of the base point. The RFC starts
  // with it as both scalar and point.
  Bytes k = hex("0900000000000000000000000000000000000000000000000000000000000000");
  Bytes u = k;
  for (int i = 1; i <= 1000; ++i) {
    auto next = core::detail::x25519(k, u);
    ASSERT_TRUE(next.has_value());
    // u must take the old k before k receives the new result. In the other order both would hold
    // the new value and the sequence would leave the RFC's path after the first round.
    u = k;
    k.assign(next->data(), next->data() + next->size());
    // The value after one round separates a wrong multiplication from a wrong exchange of k and u,
    // which would show only later.
    if (i == 1) {
      EXPECT_EQ(to_hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(to_hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// Follows the whole exchange: each public key is derived from its private key and checked, then
// each side combines its own private key with the other's public key. Both must reach the same 32
// bytes.
TEST(X25519Rfc7748, DiffieHellman) {
  const auto alice =
      test::secret_hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  const auto bob =
      test::secret_hex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6");
  const Bytes alice_public = core::public_key_of(alice);
  const Bytes bob_public = core::public_key_of(bob);
  EXPECT_EQ(to_hex(alice_public),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(bob_public), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const auto shared_a = core::detail::x25519(alice.span(), bob_public);
  const auto shared_b = core::detail::x25519(bob.span(), alice_public);
  ASSERT_TRUE(shared_a && shared_b);
  EXPECT_EQ(to_hex(shared_a->span()),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(to_hex(shared_b->span()), to_hex(shared_a->span()));
}

TEST(XChaChaDraftVector, A3_1) {
  const auto key =
      test::secret_hex("80843d7cfac1582c4b10a3d91a15ca33626c820eb794b6c91c3c1e49eaad21a3");
  const Bytes nonce = hex("404142434445464748494a4b4c4d4e4f5051525354555657");
  const Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  const std::string expected_ct =
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4"
      "eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b"
      "2383565d3fff921f9664c97637da9768812f615c68b13b52e";
  const std::string expected_tag = "c0875924c1c7987947deafd8780acf49";

  // xchacha_seal returns the ciphertext with the 16-byte tag appended. The nonce is not part of
  // the result, so the caller has to store it.
  const auto sealed =
      core::detail::xchacha_seal(key.span(), nonce, aad, core::detail::as_bytes(plaintext));
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(to_hex(*sealed), expected_ct + expected_tag);

  // The same bytes laid out as a key envelope open through the public operation, with the
  // associated data given as the label.
  Bytes envelope = nonce;
  envelope.insert(envelope.end(), sealed->begin(), sealed->end());
  // The associated data holds bytes such as c0 that are not text. The string is built from a
  // range, so its length is kept and the bytes reach the label unchanged.
  const std::string label(aad.begin(), aad.end());
  const auto opened = core::decrypt_key(key, label, envelope);
  ASSERT_TRUE(opened.has_value());
  // decrypt_key sets no length for the content, so this long sentence opens although it is not a
  // 32-byte key.
  EXPECT_EQ(std::string(opened->data(), opened->data() + opened->size()), plaintext);
}

}  // namespace
}  // namespace quillet

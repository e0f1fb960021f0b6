/*
 * Covers recovery codes from generation to use. Scripted random bytes show how bytes become
 * symbols, and a statistical test checks that real draws are even. The remaining tests check that
 * a code typed in different ways normalises to the same text, and so gives the same ticket hash
 * and the same key for wrapping the vault key.
 */
#include <gtest/gtest.h>

#include <array>

#include "crypto_internal.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/recovery_code.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using core::Bytes;
using test::to_hex;

constexpr core::KdfParams kCheap{19456, 2, 1};  // the cheapest the console accepts

// A code is 30 symbols in six groups of five, and the five hyphens between them make 35
// characters. Each group with its hyphen spans six positions, so the hyphens sit where i % 6 is 5.
void expect_code_shape(const std::string& code) {
  ASSERT_EQ(code.size(), 35u) << code;
  for (size_t i = 0; i < code.size(); ++i) {
    if (i % 6 == 5) {
      EXPECT_EQ(code[i], '-') << code << " at " << i;  // 5, 11, 17, 23, 29
    } else {
      EXPECT_NE(core::kRecoveryAlphabet.find(code[i]), std::string_view::npos)
          << code << " at " << i;
    }
  }
}

TEST(RecoveryCode, Shape) {
  EXPECT_EQ(core::kRecoveryAlphabet.size(), 31u);
  for (int i = 0; i < 200; ++i) expect_code_shape(core::generate_recovery_code());
  EXPECT_NE(core::generate_recovery_code(), core::generate_recovery_code());
}

// Feeds chosen bytes to the random source to see the mapping itself.
class ScriptedRandom : public testing::Test {
 protected:
  // libsodium draws a few bytes of its own while starting; let it do so before scripting.
  void SetUp() override { core::detail::ensure_sodium(); }
  // Runs after a failed test as well, so a leftover script cannot feed the tests that follow.
  void TearDown() override { test::RandomSource::clear_script(); }
};

// 248 is 8 * 31, so the bytes 0..247 hold eight full cycles of the alphabet and each symbol has
// eight bytes that lead to it.
TEST_F(ScriptedRandom, BytesAboveTheLastFullCycleAreSkippedAndBatchesRefilled) {
  // First batch: 248..255 are skipped, the rest map by b mod 31; 30 bytes give 22 symbols.
  Bytes first = {0, 248, 30, 249, 31, 250, 247, 251, 62, 252, 216, 253, 1, 254, 2, 255};
  for (uint8_t b = 3; first.size() < 30; ++b) first.push_back(b);  // 3..16
  // Second batch: 8 more symbols are needed; the remaining 22 bytes are thrown away.
  Bytes second(30, 255);
  // Gaps of 255 between the useful bytes show that skipping works in the second batch too.
  second[0] = 17, second[2] = 18, second[3] = 19, second[5] = 20, second[6] = 21, second[7] = 22,
  second[9] = 23, second[10] = 24;
  Bytes script = first;
  script.insert(script.end(), second.begin(), second.end());
  script.push_back(99);  // must stay unread
  test::RandomSource::script(script);
  const std::string code = core::generate_recovery_code();
  // The script holds 61 bytes and two batches take 60. A generator that drew byte by byte, or in
  // batches of another size, would leave a different number.
  EXPECT_EQ(test::RandomSource::scripted_left(), 1u);
  // 0->A, 30->9, 31->A, 247->9, 62->A, 216->9, then 1, 2, 3..16 and 17..24.
  const std::string alphabet(core::kRecoveryAlphabet);
  std::string symbols;
  for (int b : {0, 30, 31, 247, 62, 216, 1, 2}) symbols += alphabet[b % 31];
  for (int b = 3; b <= 24; ++b) symbols += alphabet[b % 31];
  ASSERT_EQ(symbols.size(), 30u);
  std::string expected;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0 && i % 5 == 0) expected += '-';
    expected += symbols[i];
  }
  EXPECT_EQ(code, expected);
  // Worked out by hand, so it does not depend on the loops above: 216 is 6 * 31 + 30 and gives the
  // last symbol, 9.
  EXPECT_EQ(code.substr(0, 11), "A9A9A-9BCDE");
}

// Taking every byte mod 31 would let 248..255 favour the first eight symbols, with nine bytes each
// against eight for the others.
TEST(RecoveryCode, SymbolsAreUniform) {
  // Chi-square over 31 symbols (30 degrees of freedom). The limit 103 is exceeded by chance
  // with probability about 1e-9; a mapping without the rejection of bytes above 247 gives
  // about 330 with this many symbols.
  constexpr int kCodes = 4000;
  std::array<int, 31> counts{};
  for (int i = 0; i < kCodes; ++i) {
    for (const char c : core::generate_recovery_code()) {
      if (c == '-') continue;
      ++counts[core::kRecoveryAlphabet.find(c)];
    }
  }
  // Each code has 30 symbols, so 4000 codes give 120000, or about 3871 for each of the 31.
  const double expected = kCodes * 30.0 / 31.0;
  double chi_square = 0;
  for (const int n : counts) chi_square += (n - expected) * (n - expected) / expected;
  EXPECT_LT(chi_square, 103.0);
}

// Letters are raised to upper case and everything except ASCII letters and digits is dropped,
// including each byte of a UTF-8 character such as an accented letter or a dash.
TEST(RecoveryCode, Normalisation) {
  const std::string canonical = "ABCDE-FGHJK-MNPQR-STUVW-XYZ23-45678";
  const std::string normal = "ABCDEFGHJKMNPQRSTUVWXYZ2345678";
  for (const std::string& typed : {
           canonical,
           std::string("abcde-fghjk-mnpqr-stuvw-xyz23-45678"),
           std::string("ABCDE FGHJK MNPQR STUVW XYZ23 45678"),
           std::string("ABCDEFGHJKMNPQRSTUVWXYZ2345678"),
           std::string("  aBcDe\tfghjk--mnpqr\xC3\xA9stuvw\xE2\x80\x94xyz23.45678\n"),
       }) {
    EXPECT_EQ(core::normalize_recovery_code(typed), normal) << typed;
  }
  // Letters and digits outside the alphabet stay.
  EXPECT_EQ(core::normalize_recovery_code("io01-l"), "IO01L");
  EXPECT_EQ(core::normalize_recovery_code(""), "");
}

TEST(RecoveryCode, TicketHashAndWrapKeyAgreeForEveryTyping) {
  const std::string code = core::generate_recovery_code();
  std::string lower = code;
  // The cast matters because tolower is undefined for negative values other than EOF, and char may
  // be signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string spaced = code;
  for (char& c : spaced) c = c == '-' ? ' ' : c;
  const std::string bare = core::normalize_recovery_code(code);

  // One salt serves every derivation below, since the wrap key depends on it as well as on the
  // code. The ticket hash takes no salt.
  const Bytes salt = core::random_bytes(16);
  const Bytes hash = core::recovery_ticket_hash(code);
  const auto wrap = core::derive_recovery_wrap_key(code, salt, kCheap);
  ASSERT_TRUE(wrap.has_value());
  EXPECT_EQ(hash.size(), 32u);
  EXPECT_EQ(wrap->size(), 32u);
  for (const std::string& typed : {lower, spaced, bare}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(core::recovery_ticket_hash(typed), hash);
    const auto again = core::derive_recovery_wrap_key(typed, salt, kCheap);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(to_hex(again->span()), to_hex(wrap->span()));
  }

  // Built from the named steps.
  const auto ticket = core::hkdf_sha256(core::detail::as_bytes(bare), "quillet/recovery/ticket");
  EXPECT_EQ(hash, core::sha256(ticket.span()));
  // The wrap key goes through the slow derivation first and then HKDF with its own label, while
  // the ticket uses HKDF on the code directly. Changing a label or the order of steps would stop
  // existing codes from matching, and this comparison would fail.
  const auto k = core::derive_master_key(core::detail::as_bytes(bare), salt, kCheap);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(to_hex(wrap->span()),
            to_hex(core::hkdf_sha256(k->span(), "quillet/recovery/wrap").span()));
  EXPECT_NE(core::recovery_ticket_hash(core::generate_recovery_code()), hash);
}

// Wraps with a key from the code as generated and opens with one derived again from its normalised
// form, as happens when the owner types it without hyphens.
TEST(RecoveryCode, WrappedVaultKeyOpensWithTheDerivedKey) {
  const std::string code = core::generate_recovery_code();
  const Bytes salt = core::random_bytes(16);
  const core::SecretBytes vault = core::random_secret(32);
  const auto wrap = core::derive_recovery_wrap_key(code, salt, kCheap);
  ASSERT_TRUE(wrap.has_value());
  const auto envelope = core::wrap_vault_key(*wrap, vault);
  ASSERT_TRUE(envelope.has_value());
  const auto again =
      core::derive_recovery_wrap_key(core::normalize_recovery_code(code), salt, kCheap);
  ASSERT_TRUE(again.has_value());
  const auto opened = core::unwrap_vault_key(*again, *envelope);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(to_hex(opened->span()), to_hex(vault.span()));
}

TEST(RecoveryCode, WrapKeyParameterChecks) {
  // The salt is a valid 16 bytes throughout, so the refusal can only come from the parameters.
  // They have to be reported as KdfRefused and not quietly raised to accepted values.
  for (const core::KdfParams& p :
       {core::KdfParams{19456, 2, 0}, core::KdfParams{19456, 1, 4}, core::KdfParams{31, 2, 1}}) {
    const auto r = core::derive_recovery_wrap_key("ABCDE", Bytes(16, 1), p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, core::CryptoErrorKind::KdfRefused);
  }
  // The reverse case: accepted parameters with a salt of only 7 bytes.
  EXPECT_FALSE(core::derive_recovery_wrap_key("ABCDE", Bytes(7, 1), kCheap).has_value());
}

}  // namespace
}  // namespace quillet

// Our Argon2id against libargon2 and libsodium, byte for byte, on every compression
// function this CPU can run.
#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

#include "argon2/argon2id.hpp"
#include "crypto_internal.hpp"

namespace core = quillet::core;
namespace argon2 = quillet::core::argon2;

namespace {

// Computes Argon2id tags with the project's own code and compares them with libargon2, libsodium
// and a fixed vector. A Shape holds the cost and length settings; libargon2() and ours() turn the
// same Shape and byte inputs into a tag, so a test comes down to comparing two vectors. The
// comparison tests run once for each kernel that supported_kernels() reports, and the libargon2
// tags are kept between those runs. Kernel selection and refused parameters have tests of their
// own.
struct Shape {
  uint32_t memory_kib;
  uint32_t iterations;
  uint32_t lanes;
  size_t salt_length;
  size_t tag_length;
};

// Repeatable filler: byte i is seed + 31 * i modulo 256, so pattern(3, 1) gives 1, 32, 63.
// Different seeds keep password, salt, secret and data from being equal, so mixing up two inputs
// changes the tag.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + 31 * i);
  return bytes;
}

// The buffers come in by value because argon2_context wants pointers to non-const bytes.
std::vector<uint8_t> libargon2(const Shape& s, std::vector<uint8_t> password,
                               std::vector<uint8_t> salt, std::vector<uint8_t> secret,
                               std::vector<uint8_t> data) {
  std::vector<uint8_t> tag(s.tag_length);
  // Zeroed, so the fields not set below, such as the allocation callbacks and flags, keep their
  // defaults.
  argon2_context context{};
  context.out = tag.data();
  context.outlen = static_cast<uint32_t>(tag.size());
  context.pwd = password.data();
  context.pwdlen = static_cast<uint32_t>(password.size());
  context.salt = salt.data();
  context.saltlen = static_cast<uint32_t>(salt.size());
  // An empty secret goes in as null with length 0, the form libargon2 takes for an absent one; the
  // same holds for the data below.
  context.secret = secret.empty() ? nullptr : secret.data();
  context.secretlen = static_cast<uint32_t>(secret.size());
  context.ad = data.empty() ? nullptr : data.data();
  context.adlen = static_cast<uint32_t>(data.size());
  context.t_cost = s.iterations;
  context.m_cost = s.memory_kib;
  context.lanes = s.lanes;
  // The thread count changes the speed, not the tag; the lane count is part of the result.
  context.threads = s.lanes;
  context.version = ARGON2_VERSION_13;
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(argon2_ctx(&context, Argon2_id), ARGON2_OK);
  return tag;
}

std::vector<uint8_t> ours(const Shape& s, argon2::Kernel kernel, unsigned threads,
                          const std::vector<uint8_t>& password, const std::vector<uint8_t>& salt,
                          const std::vector<uint8_t>& secret, const std::vector<uint8_t>& data) {
  argon2::Inputs in;
  in.password = password;
  in.salt = salt;
  in.secret = secret;
  in.associated_data = data;
  in.memory_kib = s.memory_kib;
  in.iterations = s.iterations;
  in.lanes = s.lanes;
  in.tag_length = s.tag_length;
  auto tag = argon2::derive(in, kernel, threads);
  // A refused derivation becomes an empty vector, which differs from any expected tag, so the
  // caller reports it as an ordinary mismatch.
  if (!tag) return {};
  return {tag->data(), tag->data() + tag->size()};
}

class Argon2Kernels : public testing::TestWithParam<argon2::Kernel> {};

// Lanes 1-8, memory from the 8 KiB floor to 256 MiB, passes 1-4, odd salt and tag lengths,
// memory that is not a multiple of 4 * lanes.
constexpr Shape kShapes[] = {
    {8, 1, 1, 8, 32},      {16, 2, 2, 9, 32},      {64, 3, 4, 13, 16},    {100, 4, 3, 16, 64},
    {1031, 1, 5, 17, 32},  {4096, 2, 8, 31, 65},   {19456, 2, 1, 16, 32}, {32768, 3, 4, 16, 1024},
    {65536, 1, 7, 23, 32}, {262144, 1, 8, 16, 32},
};

// The byte inputs for the entry of kShapes at the same index, together with the tag libargon2
// gives for them.
struct Inputs {
  std::vector<uint8_t> password, salt, secret, data, expected;
};

// libargon2's answers, worked out once for all kernels.
const std::vector<Inputs>& reference_cases() {
  // Filled on the first call and shared by the later ones, so the 256 MiB shape is not computed
  // again by libargon2 for each kernel.
  static const std::vector<Inputs> cases = [] {
    std::vector<Inputs> out;
    for (const Shape& s : kShapes) {
      Inputs c;
      c.password = pattern(11, 1);
      c.salt = pattern(s.salt_length, 2);
      // Tying the secret to even lanes and the data to odd passes covers the four combinations:
      // {8, 1, 1} has data alone, {16, 2, 2} a secret alone, {64, 3, 4} both and {100, 4, 3}
      // neither.
      if (s.lanes % 2 == 0) c.secret = pattern(8, 3);
      if (s.iterations % 2 == 1) c.data = pattern(12, 4);
      c.expected = libargon2(s, c.password, c.salt, c.secret, c.data);
      out.push_back(std::move(c));
    }
    return out;
  }();
  return cases;
}

TEST_P(Argon2Kernels, MatchesLibargon2) {
  const auto& cases = reference_cases();
  // The index ties a case to its shape, so reference_cases() must keep the order of kShapes.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Shape& s = kShapes[i];
    const Inputs& c = cases[i];
    SCOPED_TRACE(testing::Message()
                 << s.memory_kib << " KiB, " << s.iterations << " passes, " << s.lanes
                 << " lanes, salt " << s.salt_length << ", tag " << s.tag_length);
    EXPECT_EQ(ours(s, GetParam(), s.lanes, c.password, c.salt, c.secret, c.data), c.expected);
    // Fewer threads than lanes share the lanes out; the result must not change.
    if (s.lanes > 2) {
      EXPECT_EQ(ours(s, GetParam(), 2, c.password, c.salt, c.secret, c.data), c.expected);
    }
  }
}

TEST_P(Argon2Kernels, MatchesLibsodiumSingleLane) {
  const auto password = pattern(20, 9);
  // libsodium fixes the salt length and offers no lanes, secret or associated data, hence one lane
  // and the two empty inputs below.
  const auto salt = pattern(crypto_pwhash_SALTBYTES, 10);
  for (const auto& [memory_kib, iterations] :
       {std::pair<uint32_t, uint32_t>{64, 1}, {4096, 3}, {65536, 2}}) {
    SCOPED_TRACE(testing::Message() << memory_kib << " KiB, " << iterations << " passes");
    std::vector<uint8_t> expected(32);
    // libsodium counts memory in bytes, so 64 KiB is passed as 65536.
    ASSERT_EQ(
        crypto_pwhash(expected.data(), expected.size(),
                      reinterpret_cast<const char*>(password.data()), password.size(), salt.data(),
                      iterations, size_t{memory_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13),
        0);
    EXPECT_EQ(
        ours({memory_kib, iterations, 1, salt.size(), 32}, GetParam(), 1, password, salt, {}, {}),
        expected);
  }
}

TEST_P(Argon2Kernels, Rfc9106Vector) {
  const std::vector<uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), data(12, 0x04);
  const std::vector<uint8_t> expected = {0x0d, 0x64, 0x0d, 0xf5, 0x8d, 0x78, 0x76, 0x6c,
                                         0x08, 0xc0, 0x37, 0xa3, 0x4a, 0x8b, 0x53, 0xc9,
                                         0xd0, 0x1e, 0xf0, 0x45, 0x2d, 0x75, 0xb6, 0x5e,
                                         0xb5, 0x25, 0x20, 0xe9, 0x6b, 0x01, 0xe6, 0x59};
  // 32 KiB over 4 lanes is exactly the floor of 8 KiB per lane.
  EXPECT_EQ(ours({32, 3, 4, 16, 32}, GetParam(), 4, password, salt, secret, data), expected);
}

// The kernel list is asked for at run time, so the set of tests depends on the CPU. GoogleTest
// needs the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Supported, Argon2Kernels, testing::ValuesIn(argon2::supported_kernels()),
                         [](const testing::TestParamInfo<argon2::Kernel>& kernel) {
                           return std::string(argon2::kernel_name(kernel.param));
                         });

TEST(Argon2Dispatch, EveryX86KernelIsOfferedWhenTheCpuHasIt) {
  const auto kernels = argon2::supported_kernels();
  ASSERT_FALSE(kernels.empty());
  // The order of the list matters: portable comes first and the kernel best_kernel() picks comes
  // last.
  EXPECT_EQ(kernels.front(), argon2::Kernel::portable);
  EXPECT_EQ(argon2::best_kernel(), kernels.back());
#if defined(__x86_64__)
  __builtin_cpu_init();
  const auto offered = [&](argon2::Kernel k) {
    return std::find(kernels.begin(), kernels.end(), k) != kernels.end();
  };
  // SSE2 belongs to every x86-64 CPU, so it is expected without a check. The two below must agree
  // in both directions: offered if the CPU has it, absent if not.
  EXPECT_TRUE(offered(argon2::Kernel::sse2));
  EXPECT_EQ(offered(argon2::Kernel::avx2), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(offered(argon2::Kernel::avx512), __builtin_cpu_supports("avx512f") != 0);
#endif
}

TEST(Argon2Limits, RefusesWhatTheAlgorithmForbids) {
  const auto password = pattern(8, 1);
  const auto salt = pattern(16, 2);
  struct Case {
    const char* what;
    uint32_t memory_kib, iterations, lanes;
    size_t salt_length, tag_length;
  };
  // Each case breaks one rule and keeps the rest valid. Some miss by one: 4 lanes need 32 KiB and
  // get 31, and a salt of 7 bytes falls short where kShapes passes with 8.
  for (const Case& c : {Case{"no lanes", 64, 1, 0, 16, 32}, Case{"no passes", 64, 0, 1, 16, 32},
                        Case{"under 8 KiB per lane", 31, 1, 4, 16, 32},
                        Case{"short salt", 64, 1, 1, 7, 32}, Case{"short tag", 64, 1, 1, 16, 15}}) {
    SCOPED_TRACE(c.what);
    argon2::Inputs in;
    in.password = password;
    // A view of the first bytes of the shared salt, so salt_length may not exceed 16.
    in.salt = std::span(salt).first(c.salt_length);
    in.memory_kib = c.memory_kib;
    in.iterations = c.iterations;
    in.lanes = c.lanes;
    in.tag_length = c.tag_length;
    EXPECT_FALSE(argon2::derive(in, argon2::Kernel::portable, 1).has_value());
  }
}

}  // namespace

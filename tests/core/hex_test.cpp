/*
 * Checks the conversion between bytes and hex text in both directions. Encoding can return a new
 * string or append to one, in either letter case. Decoding takes both cases and refuses a text as
 * a whole if any part of it is bad, whether it returns new bytes or fills a buffer of fixed size.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "quillet/core/hex.hpp"

namespace quillet {
namespace {

TEST(Hex, EncodesBothCases) {
  const core::Bytes bytes = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(core::hex_encode(bytes), "00017f80abff");
  EXPECT_EQ(core::hex_encode(bytes, core::HexCase::Upper), "00017F80ABFF");
  EXPECT_EQ(core::hex_encode({}), "");
  std::string out = "%";
  core::append_hex(out, std::span<const uint8_t>(bytes).subspan(4, 1), core::HexCase::Upper);
  EXPECT_EQ(out, "%AB");
}

TEST(Hex, DecodesOnlyEvenRunsOfDigits) {
  struct Case {
    const char* text;
    std::optional<core::Bytes> bytes;
  };
  const Case cases[] = {
      {"", core::Bytes{}},
      {"00017f80abff", core::Bytes{0x00, 0x01, 0x7f, 0x80, 0xab, 0xff}},
      {"00017F80ABFF", core::Bytes{0x00, 0x01, 0x7f, 0x80, 0xab, 0xff}},
      {"aB", core::Bytes{0xab}},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {"g0", std::nullopt},
      {" 00", std::nullopt},
      {"0x00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::hex_decode(c.text), c.bytes);
  }
  // Where char is signed, the break at 127 stops the loop before the increment leaves the range.
  // Where it is unsigned, c >= 0 always holds and the break alone ends it.
  for (char c = 0; c >= 0; ++c) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    EXPECT_EQ(core::hex_digit_value(c) >= 0, digit) << static_cast<int>(c);
    if (c == 127) break;
  }
  EXPECT_EQ(core::hex_digit_value('F'), 15);
  EXPECT_EQ(core::hex_digit_value('7'), 7);
}

TEST(Hex, DecodesIntoAFixedBufferOrLeavesItZero) {
  core::SecretBytes key(4);
  EXPECT_TRUE(core::hex_decode_into("deadBEEF", key.span()));
  EXPECT_EQ(core::hex_encode(key.span()), "deadbeef");
  EXPECT_FALSE(core::hex_decode_into("deadbeefff", key.span()));  // too long
  EXPECT_EQ(core::hex_encode(key.span()), "00000000");
  EXPECT_TRUE(core::hex_decode_into("01020304", key.span()));
  // Three good pairs come before the bad one, and 010203 must not stay behind as part of a key.
  EXPECT_FALSE(core::hex_decode_into("010203zz", key.span()));  // a bad digit late on
  EXPECT_EQ(core::hex_encode(key.span()), "00000000");
}

}  // namespace
}  // namespace quillet

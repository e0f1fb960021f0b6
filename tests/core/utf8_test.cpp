// The one UTF-8 reading: which bytes are text, what is white space, what trimming keeps.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillet/core/utf8.hpp"

namespace quillet {
namespace {

// One input with the result expected from each whole-string function. The lossy text and the
// character count are taken from the untrimmed input, so the outer spaces still count there.
struct TextCase {
  const char* label;
  std::string text;
  bool valid;
  // Trimming never repairs: malformed bytes come through unchanged, not as U+FFFD.
  std::string trimmed;
  std::string lossy;
  // Code points, not bytes, with each malformed piece counted as one. It therefore equals the
  // number of code points in the lossy text.
  size_t characters;
};

// Some literals are split because a hex escape in C++ takes every hex digit that follows: without
// the break, the b after \xA0 would become part of the escape. In the row cut off before a space,
// E3 80 lacks its third byte, so the space after it is not swallowed. The lossy text is x, U+FFFD
// and a space, which makes 3 characters, and trimming drops only that space.
const TextCase kCases[] = {
    {"empty", "", true, "", "", 0},
    {"plain", "Ops team", true, "Ops team", "Ops team", 8},
    {"ASCII spaces around", " \t\r\n Ops \x0b\x0c", true, "Ops", " \t\r\n Ops \x0b\x0c", 11},
    {"only spaces", " \xC2\xA0\xE3\x80\x80 ", true, "", " \xC2\xA0\xE3\x80\x80 ", 4},
    {"no-break and ideographic spaces", "\xC2\xA0 Acme\xE2\x80\x83\xE3\x80\x80", true, "Acme",
     "\xC2\xA0 Acme\xE2\x80\x83\xE3\x80\x80", 8},
    {"NEL, line and paragraph separators", "\xC2\x85x\xE2\x80\xA8\xE2\x80\xA9", true, "x",
     "\xC2\x85x\xE2\x80\xA8\xE2\x80\xA9", 4},
    {"inner space kept",
     " a\xC2\xA0"
     "b ",
     true,
     "a\xC2\xA0"
     "b",
     " a\xC2\xA0"
     "b ",
     5},
    // Characters that look blank but are not White_Space stay.
    {"zero width space and BOM",
     "\xE2\x80\x8B"
     "x\xEF\xBB\xBF",
     true,
     "\xE2\x80\x8B"
     "x\xEF\xBB\xBF",
     "\xE2\x80\x8B"
     "x\xEF\xBB\xBF",
     3},
    {"four-byte character", " \xF0\x9F\x94\x91 ", true, "\xF0\x9F\x94\x91", " \xF0\x9F\x94\x91 ",
     3},
    {"largest scalar value", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", 1},
    // Malformed input is never white space, wherever it stands.
    {"overlong no-break space", "\xC0\xA0x\xC0\xA0", false, "\xC0\xA0x\xC0\xA0",
     "\xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD", 5},
    {"overlong three-byte space", "\xE0\x80\xA0x", false, "\xE0\x80\xA0x",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx", 4},
    {"stray continuation bytes", "\x85x\xA0", false, "\x85x\xA0", "\xEF\xBF\xBDx\xEF\xBF\xBD", 3},
    {"surrogate", " \xED\xA0\x80 ", false, "\xED\xA0\x80", " \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ",
     5},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\xF4\x90\x80\x80",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 4},
    {"lead byte F5", "\xF5\x80", false, "\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
    // A cut-off sequence is one maximal subpart, and what follows it is read again.
    {"cut off before a space", "x\xE3\x80 ", false, "x\xE3\x80", "x\xEF\xBF\xBD ", 3},
    {"cut off at the end", "x \xF0\x9F\x94", false, "x \xF0\x9F\x94", "x \xEF\xBF\xBD", 3},
    {"bad second byte keeps the next",
     "\xC3"
     "A ",
     false,
     "\xC3"
     "A",
     "\xEF\xBF\xBD"
     "A ",
     3},
};

TEST(Utf8, Table) {
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(core::is_valid_utf8(c.text), c.valid);
    EXPECT_EQ(core::trim_unicode_whitespace(c.text), c.trimmed);
    EXPECT_EQ(core::utf8_lossy(c.text), c.lossy);
    EXPECT_EQ(core::code_point_count(c.text), c.characters);
    // The lossy reading has to be valid even when its input was not, so this holds for the
    // malformed rows too.
    EXPECT_TRUE(core::is_valid_utf8(core::utf8_lossy(c.text)));
  }
}

// The valid rows sit on the edges of each encoded length and on both sides of the surrogate gap,
// U+D7FF and U+E000. The malformed rows show how far a reader may advance before it starts again.
TEST(Utf8, DecodesEachFormAndSaysHowLong) {
  struct Decoded {
    std::string_view bytes;
    char32_t code_point;
    // Bytes consumed. For bad input this is the longest prefix that could still have begun a
    // character: E2 80 gives 2, but ED A0 80 gives 1 because A0 may not follow ED.
    size_t length;
    bool valid;
  };
  const Decoded cases[] = {
      {"A", U'A', 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xEE\x80\x80", 0xE000, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xC1\xBF", 0xFFFD, 1, false},      // overlong two-byte form
      {"\xE0\x9F\xBF", 0xFFFD, 1, false},  // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
      {"\xED\xA0\x80", 0xFFFD, 1, false},  // high surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"\xE2\x80", 0xFFFD, 2, false},  // cut off
      {"\xF0\x9F\x94"
       "A",
       0xFFFD, 3, false},
      {"\x80", 0xFFFD, 1, false},
      {"\xFF", 0xFFFD, 1, false},
  };
  for (const Decoded& c : cases) {
    // The printed form escapes unprintable bytes, so a failing row can be recognised in the
    // output.
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const core::DecodedChar got = core::decode_utf8_at(c.bytes, 0);
    EXPECT_EQ(got.code_point, c.code_point);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.valid, c.valid);
    // Only valid rows can make the round trip. A malformed one decodes to U+FFFD, which encodes as
    // EF BF BD and not as the bytes it came from.
    if (c.valid) {
      std::string encoded;
      core::append_utf8(encoded, c.code_point);
      EXPECT_EQ(encoded, c.bytes);
    }
  }
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Mostly the direct neighbours of the ranges above, such as 0x08 and 0x0E around 0x09 to 0x0D,
  // so that a range one too wide fails here.
  const char32_t others[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,  0x180E,
                             0x1FFF, 0x200B, 0x2027, 0x202A, 0x2060, 0x2FFF, 0xFEFF, 0xFFFD};
  for (const char32_t c : spaces) {
    EXPECT_TRUE(core::is_unicode_whitespace(c)) << std::hex << static_cast<uint32_t>(c);
    // The space stands between two letters, so a search that looked only at the ends of the text
    // would miss it.
    std::string text = "a";
    core::append_utf8(text, c);
    text += "b";
    EXPECT_TRUE(core::contains_unicode_whitespace(text));
  }
  for (const char32_t c : others) {
    EXPECT_FALSE(core::is_unicode_whitespace(c)) << std::hex << static_cast<uint32_t>(c);
    std::string text = "a";
    core::append_utf8(text, c);
    EXPECT_FALSE(core::contains_unicode_whitespace(text));
  }
  // C0 A0 carries the bits of U+0020 in an overlong form. A decoder that accepted it would report
  // a space here.
  EXPECT_FALSE(
      core::contains_unicode_whitespace("a\xC0\xA0"
                                        "b"));  // malformed, not a space
}

}  // namespace
}  // namespace quillet

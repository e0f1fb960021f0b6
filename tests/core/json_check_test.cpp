/*
 * Checks is_plain_json, which says whether a text is exactly one well-formed JSON value, with
 * tables of good and bad texts. One test places the same fragments in a list of records and
 * expects check_and_list_keys to reach the same verdict. The others cover where reading must end
 * and how much memory the check may keep between calls. The function gets a modifiable string, so
 * the first test also compares the text afterwards.
 */
#include "quillet/core/json_check.hpp"
#include "quillet/core/listed_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::core {
namespace {

TEST(IsPlainJson, TakesOneWellFormedValueAndNothingElse) {
  struct Case {
    std::string text;
    bool plain;
  };
  // Numbers must fit: 18446744073709551615 is the largest unsigned 64-bit value and passes, thirty
  // digits do not; 1e309 exceeds a double, while -1e-400 merely shrinks to zero. Surrogates count
  // only as a pair, whether escaped or as raw bytes. The mixed text of 128 brackets and 128 braces
  // is not too deep; it fails because an object needs a key before its value.
  const std::vector<Case> cases = {
      {R"({"a":[1,-0,2.5e-3,true,false,null],"b":"\u00e9\ud83d\ude00"})", true},
      {" \n[ 1 , 2 ]\t\r\n", true},
      {R"("\u0000")", true},
      {"\"\xc3\xa9\"", true},
      {R"({"a":1,"a":2})", true},
      {"", false},
      {"   ", false},
      {"[1,]", false},
      {"[1] [2]", false},
      {"{\"a\":1}x", false},
      {"[01]", false},
      {"NaN", false},
      {"\"a\x01\"", false},
      {"\"\xff\"", false},
      {"\"\xed\xa0\x80\"", false},
      {R"("\ud800")", false},
      {"'a'", false},
      {"\xEF\xBB\xBF[1]", false},
      {"[123456789012345678901234567890]", false},
      {std::string(2000, '[') + std::string(2000, ']'), false},
      // The edges of the nesting every reader takes.
      {std::string(256, '[') + std::string(256, ']'), true},
      {std::string(257, '[') + std::string(257, ']'), false},
      {std::string(128, '[') + std::string(128, '{') + std::string(128, '}') +
           std::string(128, ']'),
       false},
      {std::string(1'000'000, '[') + std::string(1'000'000, ']'), false},
      {R"(["\udc00"])", false},
      {R"(["\ud800\u0041"])", false},
      {R"(["\uD83D\uDE00","\u00E9"])", true},
      {R"(["\u12g4"])", false},
      {"[1e308,-1e-400,0.5E+2,18446744073709551615]", true},
      {"[1e309]", false},
      {"[-]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1x]", false},
      {"[truex]", false},
      {"[nul]", false},
      {"{\"a\" 1}", false},
      {"{\"a\":}", false},
      {"{1:2}", false},
      {"[1,,2]", false},
      {"[1}", false},
      {"\"\\q\"", false},
      {"\"abc", false},
      {"-0.0", true},
      {"\f[1]", false},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(is_plain_json(text), c.plain) << c.text.substr(0, 60);
    EXPECT_EQ(text, c.text) << "the text itself must not change";
  }
}

// Strings are read eight bytes at a time: what stops the reading counts wherever it falls.
TEST(IsPlainJson, FindsEscapesAndBadBytesAtEveryOffsetOfAString) {
  struct Case {
    std::string inner;
    bool plain;
  };
  // The lone \xc3 is bad because the "b" after it cannot continue the character. The bare quote
  // ends the string early and leaves the letters behind it as stray text.
  const std::vector<Case> cases = {{"\\\"", true},  {"\xc3\xa9", true}, {"\\u00e9", true},
                                   {"\x01", false}, {"\xff", false},    {"\xc3", false},
                                   {"\\x", false},  {"\"", false}};
  // Twenty offsets move the fragment through all eight positions of a block at least twice; the
  // nine letters after it fill more than one further block.
  for (size_t at = 0; at < 20; ++at) {
    for (const Case& c : cases) {
      std::string text = "[\"" + std::string(at, 'a') + c.inner + std::string(9, 'b') + "\"]";
      const std::string before = text;
      EXPECT_EQ(is_plain_json(text), c.plain) << "at " << at << ": " << before;
      std::string listed =
          R"([{"id":")" + std::string(at, 'a') + c.inner + R"(","publicKey":"k"}])";
      const auto keys = check_and_list_keys(listed);
      EXPECT_EQ(keys.has_value(), c.plain) << "at " << at << ": " << listed;
    }
  }
}

TEST(IsPlainJson, ChecksUpToTheEndOfTheTextOnly) {
  // What follows the end in memory (spare capacity, a reused buffer) must not count.
  std::string text = "[1,2]";
  text.reserve(4096);
  std::string longer = "[1,2]]]]garbage";
  // Shrinking leaves the old brackets and letters in the buffer behind the terminator, where a
  // reader that ran too far would meet them.
  longer.resize(5);
  EXPECT_TRUE(is_plain_json(text));
  EXPECT_TRUE(is_plain_json(longer));
  std::string cut = "[1,2";
  EXPECT_FALSE(is_plain_json(cut));
}

// The check reads the text where it lies: a list of any size leaves no buffers behind. Only a
// rare number (an exponent, a long digit run) is read by a small reader the thread keeps.
TEST(IsPlainJson, KeepsNoBuffersForAnAnswerOfAnySize) {
  struct Case {
    const char* name;
    size_t bytes;
    bool plain;
  };
  for (const Case& c : {Case{"a large list", size_t{8} << 20, true},
                        Case{"a large broken list", size_t{8} << 20, false},
                        Case{"a small list", size_t{64} << 10, true}}) {
    SCOPED_TRACE(c.name);
    std::string text = "[";
    while (text.size() < c.bytes) text += "{\"id\":\"0123456789\",\"n\":1},";
    // Every record ends with a comma, so the last byte decides: "]" completes the list, "," leaves
    // it broken. The broken one can thus be told only after reading all 8 MiB.
    text.back() = c.plain ? ']' : ',';
    EXPECT_EQ(is_plain_json(text), c.plain);
    EXPECT_LE(json_check_kept_bytes(), kJsonCheckKeptBytes);
  }
  // The run of 100000 digits goes to the small reader and is too large for a number. Even so, the
  // buffer it needed may not stay beyond the limit.
  std::string rare = "[1.5e3," + std::string(100000, '1') + "]";
  EXPECT_FALSE(is_plain_json(rare));
  EXPECT_LE(json_check_kept_bytes(), kJsonCheckKeptBytes);
  std::string exponent = "[1.5e3]";
  EXPECT_TRUE(is_plain_json(exponent));
  // Shows that the counter does see the reader that is kept; a counter stuck at zero would pass
  // the upper limits above.
  EXPECT_GT(json_check_kept_bytes(), 0u);
}

}  // namespace
}  // namespace quillet::core

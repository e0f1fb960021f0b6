/*
 * Checks a yes-or-no test of JSON text that builds no tree for the caller. It must accept exactly
 * one well-formed value, leave the text as it was and read no further than its end. A thread keeps
 * working buffers between calls, so the last test also measures how much memory stays behind.
 */
#include "quillet/core/json_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::core {
namespace {

// A repeated key passes, so detecting it is left to whoever reads the value. Valid syntax can
// still be refused, as with the 30-digit integer and the 2000 nested lists.
TEST(IsPlainJson, TakesOneWellFormedValueAndNothingElse) {
  struct Case {
    std::string text;
    bool plain;
  };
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
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(is_plain_json(text), c.plain) << c.text.substr(0, 60);
    EXPECT_EQ(text, c.text) << "the text itself must not change";
  }
}

TEST(IsPlainJson, ChecksUpToTheEndOfTheTextOnly) {
  // What follows the end in memory (spare capacity, a reused buffer) must not count.
  std::string text = "[1,2]";
  text.reserve(4096);
  std::string longer = "[1,2]]]]garbage";
  // Shortening keeps the storage, so part of the old tail still lies behind the new end.
  longer.resize(5);
  EXPECT_TRUE(is_plain_json(text));
  EXPECT_TRUE(is_plain_json(longer));
  std::string cut = "[1,2";
  EXPECT_FALSE(is_plain_json(cut));
}

// A thread's checker keeps buffers for small answers, and lets those of a large one go.
TEST(IsPlainJson, DoesNotKeepTheBuffersOfALargeAnswer) {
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
    // The last comma becomes the closing bracket, or stays and breaks the list at its very end,
    // after nearly all the text has been read.
    text.back() = c.plain ? ']' : ',';
    EXPECT_EQ(is_plain_json(text), c.plain);
    EXPECT_LE(json_check_kept_bytes(), kJsonCheckKeptBytes);
  }
  // The small one's buffers stay for the next answer.
  EXPECT_GT(json_check_kept_bytes(), 0u);
}

}  // namespace
}  // namespace quillet::core

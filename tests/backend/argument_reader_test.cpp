// The call reader: a call's JSON arguments read without leaving a copy of their secrets.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "quillet/backend/argument_reader.hpp"
#include "quillet/core/json.hpp"

namespace quillet::backend {
namespace {

// The master password is decoded once into the tree and blanked out of the text before the
// JSON reader runs, so the reader's buffers never hold it.
TEST(ArgumentReader, TakesSecretsOutOfTheTextBeforeParsing) {
  struct Case {
    std::string text;
    std::string password;  // as the arguments must hold it
  };
  const Case cases[] = {
      {R"({"email":"a@b.c","masterPassword":"pass word 1"})", "pass word 1"},
      // Escapes, a surrogate pair and raw UTF-8 decode as the JSON reader would.
      {R"({"masterPassword":"q\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u20ac€"})",
       "q\"\\/\b\f\n\r\t\u00e9\U0001F600\u20ac\u20ac"},
      // A repeated member keeps its last value, as a plain parse does.
      {R"({"masterPassword":"first","masterPassword":"second"})", "second"},
      // A member name written with an escape is the same member.
      {R"({"master\u0050assword":"long enough to leave the inline buffer"})",
       "long enough to leave the inline buffer"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    auto args = parse_arguments(std::span<char>(text.data(), text.size()));
    ASSERT_TRUE(args.has_value()) << c.text << ": " << args.error();
    EXPECT_EQ((*args)["masterPassword"], c.password) << c.text;
    EXPECT_EQ(text.size(), c.text.size());
    EXPECT_EQ(text.find(c.password), std::string::npos) << text;
    EXPECT_NE(text.find(R"(""  )"), std::string::npos) << text;
  }

  // Elsewhere the member is only blanked in the text and restored in the tree; a value that
  // is not a string is left alone.
  std::string nested = R"({"list":[{"masterPassword":"deep secret"}],"masterPassword":7})";
  auto args = parse_arguments(std::span<char>(nested.data(), nested.size()));
  ASSERT_TRUE(args.has_value()) << args.error();
  EXPECT_EQ(args->dump(), R"({"list":[{"masterPassword":"deep secret"}],"masterPassword":7})");
  EXPECT_EQ(nested.find("deep secret"), std::string::npos);
  EXPECT_TRUE(has_secret_arguments(*args));
  ArgumentTree held(std::move(*args));
  held.wipe();
  EXPECT_EQ(held.json().dump(), R"({"list":[{"masterPassword":""}],"masterPassword":7})");

  // A secret that is not a valid JSON string is refused, and still blanked.
  const char* invalid[] = {
      R"({"masterPassword":"bad \x escape"})", R"({"masterPassword":"lone \ud800 half"})",
      "{\"masterPassword\":\"bad \xc3\x28 byte\"}", "{\"masterPassword\":\"tab\there\"}"};
  for (const char* bad : invalid) {
    std::string text = bad;
    auto refused = parse_arguments(std::span<char>(text.data(), text.size()));
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error(), "a secret member is not a valid JSON string");
    EXPECT_EQ(text.find("escape"), std::string::npos) << text;
    EXPECT_EQ(text.find("half"), std::string::npos) << text;
    EXPECT_EQ(text.find("byte"), std::string::npos) << text;
    EXPECT_EQ(text.find("here"), std::string::npos) << text;
  }
}

// What the walk that finds the secrets cannot follow is refused before the JSON reader sees
// it: a prefix the reader would skip (a byte-order mark) and nesting past the limit.
TEST(ArgumentReader, RefusesWhatTheSecretWalkCannotFollow) {
  const std::string secret = R"({"masterPassword":"hidden secret"})";
  const std::string deep =
      std::string(core::kMaxJsonDepth, '[') + secret + std::string(core::kMaxJsonDepth, ']');
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"\xEF\xBB\xBF" + secret, "the call's arguments do not begin with a JSON value"},
      {"x" + secret, "the call's arguments do not begin with a JSON value"},
      {"", "the call's arguments do not begin with a JSON value"},
      {deep, "the call is nested too deeply"},
      {std::string(1'000'000, '['), "the call is nested too deeply"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    auto refused = parse_arguments(std::span<char>(text.data(), text.size()));
    ASSERT_FALSE(refused.has_value()) << c.text.substr(0, 40);
    EXPECT_EQ(refused.error(), c.error);
  }
  // As deep as the reader goes, and white space first, the secret is still found and blanked.
  std::string inside = std::string(core::kMaxJsonDepth - 1, '[') + secret +
                       std::string(core::kMaxJsonDepth - 1, ']');
  for (std::string text : {inside, " \n" + secret}) {
    auto args = parse_arguments(std::span<char>(text.data(), text.size()));
    ASSERT_TRUE(args.has_value()) << args.error();
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(args->dump().find("hidden secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillet::backend

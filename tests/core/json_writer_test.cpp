#include "quillet/core/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillet::core {
namespace {

std::string escaped(std::string_view text) {
  std::string out = "prefix:";
  append_json_string(out, text);
  return out;
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControls) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"", R"(prefix:"")"},
      {"plain text", R"(prefix:"plain text")"},
      {"\"", R"(prefix:"\"")"},
      {"\\", R"(prefix:"\\")"},
      {"\b\f\n\r\t", R"(prefix:"\b\f\n\r\t")"},
      {std::string(1, '\0'), R"(prefix:"\u0000")"},
      {"\x01\x1f", R"(prefix:"\u0001\u001f")"},
      {"a\x7f/z", "prefix:\"a\x7f/z\""},
      {"caf\xc3\xa9 \xf0\x9f\x94\x91", "prefix:\"caf\xc3\xa9 \xf0\x9f\x94\x91\""},
      // Not UTF-8: the bytes go through untouched, as they always have.
      {"\xff\xc3(\x80", "prefix:\"\xff\xc3(\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.text), c.written) << c.written;
}

// Every control character is written as the JSON library writes it, and reads back as itself.
TEST(JsonWriter, EachControlCharacterReadsBack) {
  for (int c = 0; c < 0x20; ++c) {
    const std::string text(1, static_cast<char>(c));
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, Json(text).dump()) << c;
    EXPECT_EQ(Json::parse(out).get<std::string>(), text) << c;
  }
}

}  // namespace
}  // namespace quillet::core

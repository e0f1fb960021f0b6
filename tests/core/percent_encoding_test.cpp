/*
 * Pins which bytes percent encoding leaves alone, for query values and for single path segments.
 */
#include <gtest/gtest.h>

#include "quillet/core/percent_encoding.hpp"

namespace quillet {
namespace {

// Only ASCII letters, digits and "-._~" stay as they are. A space becomes %20, not "+". The last
// case passes its length because it starts with a NUL.
TEST(PercentEncoding, QueryValues) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"admin+ops@example.com", "admin%2Bops%40example.com"},
      {"a b", "a%20b"},
      {"http://127.0.0.1:4711/cb", "http%3A%2F%2F127.0.0.1%3A4711%2Fcb"},
      {"%/?#&=", "%25%2F%3F%23%26%3D"},
      {"\xC3\xA9", "%C3%A9"},  // UTF-8 bytes, upper-case hex
      {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(core::percent_encode(text), encoded);
}

// A slash inside an id must not start a new segment. Dots are encoded only when the whole id is
// "." or "..".
TEST(PercentEncoding, PathSegments) {
  const std::pair<std::string, std::string> cases[] = {
      {"usr_01H-x.y~z", "usr_01H-x.y~z"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"100%", "100%25"},
      {"two words", "two%20words"},
      // Dot segments would move the request to another path.
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"a..b", "a..b"},
  };
  for (const auto& [id, segment] : cases) EXPECT_EQ(core::path_segment(id), segment);
}

}  // namespace
}  // namespace quillet

/*
 * Checks how a key list sent as JSON text is turned into ListedKey entries. The in-place check
 * that also lists the keys, the plain check alone, the text overload and the overload for a parsed
 * value are run over the same inputs and have to agree. Entries that cannot give a key are passed
 * over, while text the check refuses gives no list.
 */
#include "quillet/core/listed_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillet/core/json.hpp"
#include "quillet/core/json_check.hpp"

namespace quillet::core {
namespace {

// Reduces a result to its user ids in list order, so one comparison catches a wrong entry, a
// missing one and a wrong order.
std::vector<std::string> ids_of(const std::vector<ListedKey>& keys) {
  std::vector<std::string> ids;
  for (const ListedKey& key : keys) ids.push_back(key.user_id);
  return ids;
}

TEST(CheckAndListKeys, ReadsTheKeysOfAPlainListAndRefusesWhatTheCheckRefuses) {
  struct Case {
    const char* name;
    std::string text;
    bool plain;
    std::vector<std::string> ids;
  };
  // An entry counts when its own id and publicKey are both non-empty strings. The first case
  // therefore keeps u1 and u7 only, and {"id":7,"id":"u2"} is dropped because the first id is a
  // number. A value that is not a list is still plain JSON, so it gives an empty list and not a
  // refusal.
  const std::vector<Case> cases = {
      {"entries with and without keys",
       R"([{"id":"u1","email":"a@x.test","publicKey":"AAAA"},{"id":"u2"},)"
       R"({"id":"u3","publicKey":""},{"id":"","publicKey":"BBBB"},{"id":"u5","publicKey":7},)"
       R"(5,"u6",{"id":"u7","publicKey":"CCCC"}])",
       true,
       {"u1", "u7"}},
      {"not a list", R"({"id":"u1","publicKey":"AAAA"})", true, {}},
      {"an empty list", "[]", true, {}},
      {"broken at the end", R"([{"id":"u1","publicKey":"AAAA"})", false, {}},
      {"trailing text", R"([{"id":"u1","publicKey":"AAAA"}] x)", false, {}},
      {"a bad escape", R"([{"id":"u1","publicKey":"\ud800"}])", false, {}},
      {"names read with their escapes, the first of each name counting",
       R"([{"\u0069d":"u1","publicKey":"AAAA","id":"u9"},{"id":7,"id":"u2","publicKey":"BBBB"},)"
       R"({"id":{"id":"u3"},"publicKey":"CCCC"},[{"id":"u4","publicKey":"DDDD"}],)"
       R"({"nested":{"id":"u5","publicKey":"EEEE"},"id":"u6","publicKey":"FFFF"}])",
       true,
       {"u1", "u6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // A second copy, so that nothing one check does to its buffer can reach the other.
    std::string checked = c.text;
    const auto keys = check_and_list_keys(text);
    EXPECT_EQ(text, c.text) << "the text itself must not change";
    EXPECT_EQ(keys.has_value(), is_plain_json(checked));
    ASSERT_EQ(keys.has_value(), c.plain);
    if (keys) {
      EXPECT_EQ(ids_of(*keys), c.ids);
    }
    // For refused text this overload has no way to say so in the comparison: it has to give an
    // empty list.
    EXPECT_EQ(ids_of(listed_public_keys(c.text)), c.ids);
  }
}

// A list the check refuses but the full reader takes is handed on as that reader's value, and
// its keys are read from the same value.
TEST(CheckAndListKeys, ReadsTheKeysOfTheFullReadersValue) {
  const std::string entries =
      R"([{"id":"u1","email":"a@x.test","publicKey":"AAAA","n":123456789012345678901234567890},)"
      R"({"id":"u2","publicKey":"BBBB","big":18446744073709551616},{"id":"u3"},7])";
  // The second form has no byte order mark, which leaves the integers too large for 64 bits, such
  // as 18446744073709551616 (2^64), as its unusual part.
  for (const std::string& text : {"\xEF\xBB\xBF" + entries, entries}) {
    std::string checked = text;
    EXPECT_FALSE(is_plain_json(checked));
    const auto value = parse_json_plain(text);
    ASSERT_TRUE(value.has_value()) << value.error();
    const auto keys = listed_public_keys(*value);
    EXPECT_EQ(ids_of(keys), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(keys[0].email, "a@x.test");
    EXPECT_EQ(keys[1].public_key, "BBBB");
  }
  EXPECT_TRUE(listed_public_keys(Json::object()).empty());
}

TEST(CheckAndListKeys, KeepsTheEntryAsListed) {
  std::string text = R"([{"publicKey":"q\/w+e=","email":"\u00e9@x.test","id":"u\"1"}])";
  const auto keys = check_and_list_keys(text);
  ASSERT_TRUE(keys.has_value());
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ((*keys)[0].user_id, "u\"1");
  EXPECT_EQ((*keys)[0].email, "\xc3\xa9@x.test");
  EXPECT_EQ((*keys)[0].public_key, "q/w+e=");
}

// The same reader as the check: a large list's buffers are let go once read.
TEST(CheckAndListKeys, DoesNotKeepTheBuffersOfALargeList) {
  std::string text = "[";
  size_t entries = 0;
  while (text.size() < (size_t{8} << 20)) {
    text += R"({"id":"u)" + std::to_string(entries++) + R"(","publicKey":"AAAA"},)";
  }
  // Every entry was appended with a comma, so the last character is the one to turn into the
  // closing bracket.
  text.back() = ']';
  const auto keys = check_and_list_keys(text);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->size(), entries);
  EXPECT_EQ(keys->back().user_id, "u" + std::to_string(entries - 1));
  // Asked after the call has returned: reading 8 MiB may leave at most this much behind.
  EXPECT_LE(json_check_kept_bytes(), kJsonCheckKeptBytes);
}

}  // namespace
}  // namespace quillet::core

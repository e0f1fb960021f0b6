// The shared member reader: presence rules, the first problem kept, and the wording hooks.
#include <gtest/gtest.h>

#include <string>

#include "quillet/core/json.hpp"
#include "quillet/core/json_describe.hpp"
#include "quillet/core/member_reader.hpp"

namespace quillet {
namespace {

using core::Json;
using core::JsonKind;
using core::Presence;

// Wording that names every part, so the test sees what the reader handed over.
core::MemberWording tagged() {
  // Each hook returns a tag followed by its arguments, so {"k":1.5} read as a string gives
  // "type:k:1.5:a string". An exact match then shows which hook ran and with which key, value and
  // expected kind.
  return {
      .missing = [](std::string_view key) { return "missing:" + std::string(key); },
      .wrong_type =
          [](std::string_view key, const Json& found, JsonKind expected) {
            return "type:" + std::string(key) + ":" + found.dump() + ":" +
                   std::string(core::expected_text(expected));
          },
      .repeated = [](std::string_view key) { return "repeated:" + std::string(key); },
  };
}

// One read of the member k. With value and error both nullptr the member gives nothing and that is
// allowed, as for an absent Optional one.
struct PresenceCase {
  const char* object;
  Presence presence;
  const char* value;  // nullptr: none
  const char* error;  // nullptr: no problem
};

// Optional lets a member be absent but not null, and Nullable allows both. Neither excuses a wrong
// type: 1.5 is a problem even when null would pass. A value that is not an object, such as [1], is
// read as having no members, so only Required complains.
TEST(MemberReader, PresenceRules) {
  const PresenceCase cases[] = {
      {R"({"k":"v"})", Presence::Required, "v", nullptr},
      {R"({"k":"v"})", Presence::Optional, "v", nullptr},
      {R"({"k":"v"})", Presence::Nullable, "v", nullptr},
      {R"({})", Presence::Required, nullptr, "missing:k"},
      {R"({})", Presence::Optional, nullptr, nullptr},
      {R"({})", Presence::Nullable, nullptr, nullptr},
      {R"({"k":null})", Presence::Required, nullptr, "type:k:null:a string"},
      {R"({"k":null})", Presence::Optional, nullptr, "type:k:null:a string"},
      {R"({"k":null})", Presence::Nullable, nullptr, nullptr},
      {R"({"k":1.5})", Presence::Nullable, nullptr, "type:k:1.5:a string"},
      {R"({"k":"a","k":"b"})", Presence::Optional, nullptr, "repeated:k"},
      {R"([1])", Presence::Required, nullptr, "missing:k"},
      {R"([1])", Presence::Optional, nullptr, nullptr},
  };
  for (const PresenceCase& c : cases) {
    SCOPED_TRACE(std::string(c.object) + " " + std::to_string(static_cast<int>(c.presence)));
    const Json object = *core::parse_json(c.object);
    // A fresh reader for each case, because a reader holds on to its first problem and would carry
    // it into the next one.
    core::MemberReader reader(object, tagged());
    const auto value = reader.string("k", c.presence);
    EXPECT_EQ(value.has_value(), c.value != nullptr);
    if (value && c.value) {
      EXPECT_EQ(*value, c.value);
    }
    EXPECT_EQ(reader.ok(), c.error == nullptr);
    if (c.error) {
      EXPECT_EQ(reader.error(), c.error);
    }
  }
}

// All reads share one reader. The good ones come first so that ok() can be checked before "mixed"
// sets the problem that the later steps try to replace.
TEST(MemberReader, KindsAndStringArrays) {
  const Json object =
      *core::parse_json(R"({"s":"x","b":false,"a":[1],"o":{},"list":["p","q"],"mixed":["p",2]})");
  core::MemberReader reader(object, tagged());
  EXPECT_EQ(reader.boolean("b", Presence::Required), false);
  EXPECT_NE(reader.member("a", JsonKind::Array, Presence::Required), nullptr);
  EXPECT_NE(reader.member("o", JsonKind::Object, Presence::Required), nullptr);
  EXPECT_EQ(reader.strings("list", Presence::Required), (std::vector<std::string>{"p", "q"}));
  EXPECT_NE(reader.find("s", Presence::Required), nullptr);
  EXPECT_TRUE(reader.ok());
  // An element of the wrong type is a problem of the member, described by the element.
  EXPECT_EQ(reader.strings("mixed", Presence::Required), std::nullopt);
  EXPECT_EQ(reader.error(), "type:mixed:2:a string");
  // Later problems and the caller's own do not replace the first.
  EXPECT_EQ(reader.member("s", JsonKind::Object, Presence::Required), nullptr);
  reader.fail("later");
  EXPECT_EQ(reader.error(), "type:mixed:2:a string");
}

TEST(MemberReader, RepeatedKeysOnlyWhenTheWordingAsks) {
  const Json object = *core::parse_json(R"({"k":"a","k":"b"})");
  core::MemberWording wording = tagged();
  // The empty hook is what turns the check for repeated keys off. The same object gives
  // "repeated:k" under the full wording; here the first value, "a", is returned and no problem is
  // kept.
  wording.repeated = nullptr;
  core::MemberReader reader(object, wording);
  EXPECT_EQ(reader.string("k", Presence::Required), "a");
  EXPECT_TRUE(reader.ok());
}

TEST(DescribeJsonValue, SerdeWords) {
  // Floating point values keep a fraction and are written without an exponent, so 2.0 stays apart
  // from the integer 2 and 1e21 is spelled out in full. The string with a NUL inside is built with
  // its length, 6, since a plain literal would end at the NUL.
  const std::pair<Json, const char*> cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(-3), "integer `-3`"},
      {Json(18446744073709551615u), "integer `18446744073709551615`"},
      {Json(1.5), "floating point `1.5`"},
      {Json(2.0), "floating point `2.0`"},
      {Json(1e21), "floating point `1000000000000000000000.0`"},
      {Json(0.0001), "floating point `0.0001`"},
      {Json("say \"yes\"\n"), R"(string "say \"yes\"\n")"},
      {Json(std::string("a\0b\x1f\x7f\\", 6)), R"(string "a\0b\u{1f}\u{7f}\\")"},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(core::describe_json_value(value), text);
  }
  // The full message joins the description of the value found with the caller's words for what was
  // expected.
  EXPECT_EQ(core::invalid_type_text(Json(5), "a string"),
            "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace quillet

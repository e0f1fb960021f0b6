/*
 * Tests the two JSON parsers and RecordReader, which takes typed members out of a parsed object.
 * Both parsers return errors as values and share the limits on size and nesting. They differ on
 * repeated keys: parse_json_plain keeps the last value, while parse_json leaves a trace in the
 * tree by which RecordReader can report the duplicate. The reader holds on to its first error, so
 * callers ask for all members and check once at the end.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "quillet/core/json.hpp"

namespace quillet {
namespace {

using core::Json;
using core::RecordReader;

// Shorthand for texts meant to be valid. A failure is recorded and a null value returned, so the
// calling test goes on instead of dereferencing an error.
Json parsed(std::string_view text) {
  auto r = core::parse_json(text);
  EXPECT_TRUE(r.has_value()) << text;
  return r ? std::move(r).value() : Json();
}

TEST(ParseJson, ValuesAndErrorsNeverThrow) {
  EXPECT_EQ(parsed(R"({"a":[1,2,{"b":null}],"c":"d"})").dump(),
            R"({"a":[1,2,{"b":null}],"c":"d"})");
  EXPECT_EQ(parsed("  7 ").get<int>(), 7);
  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "nul", "{} x", "\"\xff\"", "{\"a\" 1}"}) {
    const auto r = core::parse_json(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_FALSE(r.error().empty());
    // The JSON library begins its exception texts with this tag; it must not reach the message the
    // caller sees.
    EXPECT_EQ(r.error().find("[json.exception"), std::string::npos);
    EXPECT_FALSE(core::parse_json_plain(bad).has_value()) << bad;
  }
  // A NUL byte ends nothing: what follows it is still read, and the NUL itself is refused.
  for (std::string_view bad : {std::string_view("2\0", 2), std::string_view("{}\0{\"a\":1}", 10),
                               std::string_view("[1,\0 2]", 7)}) {
    const auto strict = core::parse_json(bad);
    ASSERT_FALSE(strict.has_value());
    // The views above give their lengths explicitly, because a literal would otherwise end at its
    // NUL and "2" alone would parse.
    EXPECT_EQ(strict.error().rfind("syntax error at byte ", 0), 0u) << strict.error();
    EXPECT_FALSE(core::parse_json_plain(bad).has_value());
  }
}

// No tree is built deeper than the limit, so nothing that walks one later can run out of stack.
TEST(ParseJson, RefusesNestingBeyondTheLimit) {
  // Wraps a 1 in the given number of levels: a depth of 2 with brackets gives [[1]].
  const auto nested = [](size_t depth, const char* open, const char* close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_TRUE(core::parse_json(nested(core::kMaxJsonDepth, "[", "]")).has_value());
  EXPECT_TRUE(core::parse_json(nested(core::kMaxJsonDepth, "{\"a\":", "}")).has_value());
  // One level too many is refused for arrays and objects alike. The last text never closes its
  // million brackets, yet the depth is what gets reported, so reading stops at the limit rather
  // than at the end.
  for (const std::string& deep :
       {nested(core::kMaxJsonDepth + 1, "[", "]"), nested(core::kMaxJsonDepth + 1, "{\"a\":", "}"),
        nested(1'000'000, "[", "]"), std::string(1'000'000, '[')}) {
    for (const auto& parsed : {core::parse_json(deep), core::parse_json_plain(deep)}) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), "the answer is nested too deeply");
      EXPECT_TRUE(core::is_nesting_error(parsed.error()));
    }
  }
  // An ordinary syntax error must not be taken for a nesting error.
  EXPECT_FALSE(core::is_nesting_error(core::parse_json("[1,]").error()));
}

TEST(ParseJson, PlainKeepsTheLastOfARepeatedKey) {
  const auto r = core::parse_json_plain(R"({"id":"a","id":"b"})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->dump(), R"({"id":"b"})");
}

// Objects of many keys, as a server may send them: order kept, repeats resolved the same way
// as in a small object (how long they take is measured by bench_json).
TEST(ParseJson, ObjectsOfManyKeys) {
  // With repeat set, each key comes a second time directly after the first: 2 keys give
  // {"k0":0,"k0":-1,"k1":1,"k1":-1}. The closing brace overwrites the last comma, so there has to
  // be at least one key.
  const auto object_of = [](size_t keys, const std::string& prefix, bool repeat) {
    std::string text = prefix + "{";
    for (size_t i = 0; i < keys; ++i) {
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
      if (repeat) text += "\"k" + std::to_string(i) + "\":-1,";
    }
    text.back() = '}';
    return text;
  };
  struct Case {
    const char* name;
    size_t keys;
    std::string prefix;  // a byte-order mark takes a list off the fast path
    bool repeat;         // each key a second time, with -1
  };
  for (const Case& c : {Case{"20 000 keys", 20000, "", false},
                        Case{"20 000 keys after a byte-order mark", 20000, "\xEF\xBB\xBF", false},
                        Case{"20 000 keys, each repeated", 20000, "", true}}) {
    SCOPED_TRACE(c.name);
    const std::string text = object_of(c.keys, c.prefix, c.repeat);
    auto plain = core::parse_json_plain(text);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_EQ(plain->size(), c.keys);
    // Counts along with the members, so the keys are checked to come in the order they were
    // written. With repeats the value must be the later -1.
    size_t i = 0;
    for (const auto& [key, value] : plain->items()) {
      ASSERT_EQ(key, "k" + std::to_string(i));
      ASSERT_EQ(value.get<int>(), c.repeat ? -1 : static_cast<int>(i));
      ++i;
    }
    auto strict = core::parse_json(text);
    ASSERT_TRUE(strict) << strict.error();
    // Repeats add a single extra member to the strict tree, however many there are: 20000 repeated
    // keys give 20001 members, not 40000.
    ASSERT_EQ(strict->size(), c.keys + (c.repeat ? 1 : 0));
    RecordReader last(*strict, "Many");
    // The last key is the furthest from the start; its value or its duplicate must still be found.
    // After a duplicate the returned number means nothing, and only the error is looked at.
    const uint32_t value = last.u32("k" + std::to_string(c.keys - 1));
    if (c.repeat) {
      EXPECT_EQ(last.error(), "duplicate field `k" + std::to_string(c.keys - 1) + "`");
    } else {
      EXPECT_EQ(value, c.keys - 1) << last.error();
    }
  }
}

// What a server sent is quoted in an error message only in part, ending with "…".
TEST(ParseJson, ErrorsQuoteOnlyTheStartOfLongTexts) {
  // The closing quote is left off on purpose. The first case needs the string unterminated; the
  // third adds the quote itself to get a valid record.
  const std::string long_string = "\"" + std::string(1 << 20, 'a');
  // The cut falls in the middle of a three-byte character, which is dropped whole.
  const std::string wide =
      "\"" + std::string(395, 'a') + "\xE2\x82\xAC" + std::string(100, 'b') + "\"";
  struct Case {
    const char* name;
    std::string text;
    bool record;  // read as a record asking for a boolean `flag`
  };
  for (const Case& c : {
           Case{"an unterminated string of a mebibyte", long_string, false},
           Case{"a number of a mebibyte", "[" + std::string(1 << 20, '1') + "x]", false},
           Case{"a long string where a boolean belongs", "{\"flag\":" + long_string + "\"}", true},
           Case{"a cut inside a character", "{\"flag\":" + wide + "}", true},
       }) {
    SCOPED_TRACE(c.name);
    std::string error;
    // Record cases are valid JSON and fail only when a boolean is asked for; the others fail in
    // the parser. Both ways to an error message have to shorten what they quote.
    if (c.record) {
      auto value = core::parse_json(c.text);
      ASSERT_TRUE(value) << value.error();
      RecordReader r(*value, "Flags");
      (void)r.boolean("flag");
      ASSERT_FALSE(r.ok());
      error = r.error();
      EXPECT_EQ(error.rfind("invalid type: string \"aaa", 0), 0u) << error.substr(0, 80);
    } else {
      auto value = core::parse_json_plain(c.text);
      ASSERT_FALSE(value);
      error = value.error();
    }
    // The limit leaves room for the words around the quoted part, which is itself cut near 400
    // bytes.
    EXPECT_LE(error.size(), 500u);
    EXPECT_NE(error.find("\xE2\x80\xA6"), std::string::npos) << error;
    // These are the first two bytes of the euro sign, so finding them would mean a character cut
    // in half or kept past the limit. The ellipsis begins with \xE2 as well, but goes on with \x80
    // and does not match.
    EXPECT_EQ(error.find("\xE2\x82"), std::string::npos);
  }
  // A short text is quoted whole.
  auto small = core::parse_json(R"({"flag":"yes"})");
  RecordReader r(*small, "Flags");
  (void)r.boolean("flag");
  EXPECT_EQ(r.error(), R"(invalid type: string "yes", expected a boolean)");
}

struct ReaderCase {
  const char* text;
  const char* error;  // nullptr: decodes
};

// A record with one member of each kind the reader offers.
std::optional<std::string> read_sample(const Json& value) {
  // All members are read without checking in between, as the first error is kept. The first three
  // are required. An optional string may be absent but not null; a nullable string or object may
  // be either.
  RecordReader r(value, "Sample");
  (void)r.string("id");
  (void)r.u32("count");
  (void)r.boolean("enabled");
  (void)r.optional_string("provider");
  (void)r.nullable_string("note");
  (void)r.optional_boolean("flag");
  (void)r.optional_array("list");
  (void)r.nullable_object("extra");
  if (r.ok()) return std::nullopt;
  return r.error();
}

// A tree takes many times the size of its text: longer texts are refused unread. A text of
// exactly the limit reaches the reader (which stops at once at its first character).
TEST(ParseJson, RefusesTextsOverTheLimit) {
  // One stray letter followed by blanks fills the limit exactly. It fails for its syntax, which
  // proves it was read, and no large tree is built on the way.
  const std::string at_limit = "x" + std::string(core::kMaxParsedJsonBytes - 1, ' ');
  const std::string over = at_limit + " ";
  // Both parsers have the same signature, so a pointer to each runs the same checks.
  for (auto parse : {&core::parse_json, &core::parse_json_plain}) {
    auto read = parse(at_limit);
    ASSERT_FALSE(read);
    const std::string too_large = "the answer is too large to read (more than 16 MiB)";
    EXPECT_NE(read.error(), too_large);
    EXPECT_FALSE(read.error().empty());
    auto refused = parse(over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), too_large);
    // Over 1 MiB of blanks is accepted, since the size alone stays under the limit, and they leave
    // nothing in the tree.
    auto small = parse("[" + std::string(size_t{1} << 20, ' ') + "1]");
    ASSERT_TRUE(small) << small.error();
    EXPECT_EQ(small->dump(), "[1]");
  }
}

TEST(RecordReader, Table) {
  // Members the reader was not asked for are ignored, even when repeated. A number of the right
  // kind but out of range is an "invalid value" (4294967296 is one more than a u32 holds),
  // anything else an "invalid type". 1e3 is refused although it is whole, because an exponent
  // makes it floating point. The text with only "id":7 also lacks two fields, but the bad id comes
  // first.
  const ReaderCase cases[] = {
      {R"({"id":"x","count":3,"enabled":true})", nullptr},
      {R"({"id":"x","count":3,"enabled":true,"provider":"okta","note":null,"flag":false,
           "list":[],"extra":{},"unknown":1,"unknown":2})",
       nullptr},
      {R"({"id":"x","count":3,"enabled":true,"note":"n","extra":null})", nullptr},
      {R"({"count":3,"enabled":true})", "missing field `id`"},
      {R"({"id":"x","enabled":true})", "missing field `count`"},
      {R"({"id":"x","id":"y","count":3,"enabled":true})", "duplicate field `id`"},
      {R"({"id":"x","count":3,"enabled":true,"provider":"a","provider":"a"})",
       "duplicate field `provider`"},
      {R"({"id":null,"count":3,"enabled":true})", "invalid type: null, expected a string"},
      {R"({"id":"x","count":3,"enabled":"x"})", R"(invalid type: string "x", expected a boolean)"},
      {R"({"id":"x","count":3,"enabled":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"x","count":3,"enabled":true,"provider":null})",
       "invalid type: null, expected a string"},
      {R"({"id":"x","count":3,"enabled":true,"note":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"id":"x","count":3,"enabled":true,"list":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"id":"x","count":3,"enabled":true,"extra":[]})",
       "invalid type: sequence, expected a map"},
      {R"({"id":"x","count":-1,"enabled":true})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"x","count":4294967296,"enabled":true})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"x","count":1.5,"enabled":true})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":"x","count":1e3,"enabled":true})",
       "invalid type: floating point `1000.0`, expected u32"},
      {R"({"id":"x","count":"3","enabled":true})", R"(invalid type: string "3", expected u32)"},
      // The first problem is the one reported.
      {R"({"id":7})", "invalid type: integer `7`, expected a string"},
      {R"([1])", "invalid type: sequence, expected struct Sample"},
      {R"("x")", R"(invalid type: string "x", expected struct Sample)"},
      {R"(null)", "invalid type: null, expected struct Sample"},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto error = read_sample(parsed(c.text));
    if (c.error == nullptr) {
      EXPECT_FALSE(error.has_value()) << *error;
    } else {
      // Fatal, since the next line dereferences the error.
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(*error, c.error);
    }
  }
}

TEST(RecordReader, ValuesAndBounds) {
  // Takes the ends of the u32 range, 0 and 4294967295, and a minus zero, which is an integer and
  // reads as 0 where -1 is refused.
  const Json v = parsed(
      R"({"id":"x","max":4294967295,"zero":0,"minus_zero":-0,"provider":"entra","on":true})");
  RecordReader r(v, "Sample");
  EXPECT_EQ(r.string("id"), "x");
  EXPECT_EQ(r.u32("max"), 4294967295u);
  EXPECT_EQ(r.u32("zero"), 0u);
  EXPECT_EQ(r.u32("minus_zero"), 0u);
  EXPECT_EQ(r.optional_string("provider"), "entra");
  EXPECT_EQ(r.optional_string("absent"), std::nullopt);
  EXPECT_EQ(r.optional_boolean("on"), true);
  // A null pointer means that the member is absent, which is no error: the reader is still ok at
  // the end.
  EXPECT_EQ(r.optional_any("absent"), nullptr);
  ASSERT_NE(r.optional_any("on"), nullptr);
  EXPECT_TRUE(r.ok());
}

// The outer reader hands out the "kdf" object without judging its content, so the repeated salt
// leaves it ok. The duplicate comes up when a second reader, opened on the inner object, asks for
// that key.
TEST(RecordReader, NestedDuplicatesBelongToTheirOwnObject) {
  const Json v = parsed(R"({"kdf":{"salt":"a","salt":"b"},"id":"x"})");
  RecordReader outer(v, "Outer");
  const Json* kdf = outer.object("kdf");
  EXPECT_EQ(outer.string("id"), "x");
  EXPECT_TRUE(outer.ok());
  ASSERT_NE(kdf, nullptr);
  RecordReader inner(*kdf, "WireKdf");
  (void)inner.string("salt");
  ASSERT_FALSE(inner.ok());
  EXPECT_EQ(inner.error(), "duplicate field `salt`");
}

// Callers can report problems of their own through fail, under the same rule as the reader's: an
// error already there is kept, and only a reader without one takes the new text.
TEST(RecordReader, CallerFailureKeepsTheFirst) {
  const Json v = parsed(R"({})");
  RecordReader r(v, "Sample");
  (void)r.string("id");
  r.fail("later problem");
  EXPECT_EQ(r.error(), "missing field `id`");
  RecordReader fresh(v, "Sample");
  fresh.fail("bad value");
  EXPECT_EQ(fresh.error(), "bad value");
}

}  // namespace
}  // namespace quillet

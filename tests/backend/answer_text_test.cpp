// The answer envelope both front doors use.
#include <gtest/gtest.h>

#include <string>

#include "quillet/backend/answer_text.hpp"

namespace quillet::backend {
namespace {

// Checks how a command's result becomes a reply: answer_of reduces success or failure to a flag
// and a text, and answer_json places that text as it stands under "ok", or as an escaped string
// under "err".
TEST(AnswerText, AnswersAreJsonTextOrTheMessageUnchanged) {
  core::Json value = core::Json::object();
  value["b"] = 1;
  value["a"] = "x\xff";  // invalid UTF-8 from a server is replaced, not fatal
  const auto ok = answer_of(CommandResult(value));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "{\"b\":1,\"a\":\"x\xef\xbf\xbd\"}");
  const auto failed = answer_of(core::err(std::string("not signed in")));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "not signed in");
}

TEST(AnswerText, TheBrowserBridgeSendsOneObject) {
  // The text goes in as JSON, so [1,2] stays an array rather than a quoted string.
  EXPECT_EQ(answer_json(answer_of(CommandResult(CommandValue::from_checked_text("[1,2]")))),
            "{\"ok\":[1,2]}");
  EXPECT_EQ(answer_json(answer_of(CommandResult(core::Json(nullptr)))), "{\"ok\":null}");
  EXPECT_EQ(answer_json(answer_of(core::err(std::string("bad \"name\" \xff")))),
            "{\"err\":\"bad \\\"name\\\" \xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace quillet::backend

#include "json_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillet::devserver {
namespace {

// The writer must produce exactly the text the JSON library writes for the same value, so a
// list answer reads the same whichever way it was made.
TEST(JsonWriter, WritesWhatTheJsonLibraryWrites) {
  std::string every_control;
  for (int c = 1; c < 0x20; ++c) every_control += static_cast<char>(c);
  const std::string strings[] = {
      "",       "plain", "quote \" and backslash \\", every_control, "caf\xc3\xa9 \xf0\x9f\x94\x91",
      "/slash/"};
  for (const auto& text : strings) {
    JsonWriter writer;
    writer.begin_array();
    writer.begin_object();
    writer.key(text).string(text);
    writer.key("n").integer(-42);
    writer.key("yes").boolean(true);
    writer.key("none").null();
    writer.key("inner").value(core::Json{{"b", 1}, {"a", {true, nullptr}}});
    writer.key("empty");
    writer.begin_array();
    writer.end_array();
    writer.end_object();
    writer.string(text);
    writer.end_array();
    core::Json expected =
        core::Json::array({core::Json{{text, text},
                                      {"n", -42},
                                      {"yes", true},
                                      {"none", nullptr},
                                      {"inner", core::Json{{"b", 1}, {"a", {true, nullptr}}}},
                                      {"empty", core::Json::array()}},
                           text});
    EXPECT_EQ(writer.take(), expected.dump()) << text;
  }
}

}  // namespace
}  // namespace quillet::devserver

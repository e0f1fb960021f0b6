// The window's call frame: "{name length} {name} {arguments}".
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "quillet/backend/page_frame.hpp"

namespace quillet::backend {
namespace {

std::string frame(std::string_view name, std::string_view arguments) {
  return std::to_string(name.size()) + " " + std::string(name) + " " + std::string(arguments);
}

TEST(PageFrame, ReadsCalls) {
  struct Case {
    std::string frame;
    const char* name;
    const char* arguments;
  };
  const Case cases[] = {
      {frame("move_user", R"({"userId":"u1"})"), "move_user", R"({"userId":"u1"})"},
      // No arguments: the page sent a bytes payload, which the table answers.
      {frame("move_user", ""), "move_user", ""},
      // The name is read by its length: spaces and non-ASCII in it are the name's own.
      {frame("Zo\u00eb \U0001F511", "{}"), "Zo\u00eb \U0001F511", "{}"},
  };
  for (const auto& c : cases) {
    std::string text = c.frame;
    auto call = read_page_frame(std::span<char>(text.data(), text.size()));
    ASSERT_TRUE(call.has_value()) << c.frame;
    EXPECT_EQ(call->name, c.name);
    EXPECT_EQ(std::string_view(call->arguments.data(), call->arguments.size()), c.arguments);
  }
}

TEST(PageFrame, RefusesUnreadableCalls) {
  for (const char* text : {"", "{", "8 move_user {}", "x move_user {}", "4 move_user {}", "4 move",
                           "-1 a {}", "99999999999999999999999 a {}"}) {
    std::string bytes = text;
    auto call = read_page_frame(std::span<char>(bytes.data(), bytes.size()));
    ASSERT_FALSE(call.has_value()) << text;
    EXPECT_EQ(call.error(), "invalid bridge call: no command name") << text;
  }
}

}  // namespace
}  // namespace quillet::backend

// The callback query and the listener's pages.
#include <gtest/gtest.h>

#include "quillet/core/sso.hpp"

namespace quillet::core {
namespace {

// Escapes become bytes first and are read as UTF-8 only afterwards, so %C3%A9 is one character. An
// escape without two hex digits stays as written, and %2B yields a real plus, not a space. The
// cut-off x%E2%82 gives one U+FFFD, while the surrogate %ED%A0%80 gives three.
TEST(SsoCallback, FormDecoding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"access+denied%21", "access denied!"},
      {"%41%6a%4A", "AjJ"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"a%2Bb", "a+b"},
      {"%C3%A9", "\u00e9"},
      {"%FF", "\uFFFD"},
      {"x%E2%82", "x\uFFFD"},
      {"%E2%82%AC", "\u20ac"},
      {"%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},
      {"%F0%9F%98", "\uFFFD"},
      {"", ""},
  };
  for (const auto& [raw, decoded] : cases) EXPECT_EQ(form_decode(raw), decoded) << raw;
}

TEST(SsoCallback, QueryPairs) {
  // The last exchange wins. A bare name sets nothing and names are case-sensitive, so neither
  // error nor Error fills the field.
  auto q = parse_callback_query("exchange=one&x=1&exchange=two&error&Error=E");
  EXPECT_EQ(q.exchange, "two");
  EXPECT_FALSE(q.error.has_value());

  q = parse_callback_query("error=bad+thing&exchange=");
  EXPECT_EQ(q.error, "bad thing");
  // Present but empty: an absent value would not compare equal to "".
  EXPECT_EQ(q.exchange, "");

  q = parse_callback_query("");
  EXPECT_FALSE(q.exchange.has_value());
  EXPECT_FALSE(q.error.has_value());

  // Only the first equals sign splits a pair, and empty pieces between ampersands are skipped.
  q = parse_callback_query("exchange=a=b&&");
  EXPECT_EQ(q.exchange, "a=b");
}

// Content-Length counts bytes, not characters. The shared start is 211 bytes; the waiting text
// adds 22, three of them for the ellipsis, and the closing tag 4, which makes 237.
TEST(SsoCallback, PagesByteForByte) {
  const std::string page_start =
      "<!doctype html><meta charset=\"utf-8\"><title>Quillet</title><body "
      "style=\"font-family:system-ui;background:#0b1020;color:#e8edfa;display:grid;"
      "place-items:center;height:100vh;margin:0\"><p style=\"font-size:1.05rem\">";
  EXPECT_EQ(sso_listener_response(sso_page::kWaiting),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 237\r\n"
            "Connection: close\r\n\r\n" +
                page_start + "Waiting for sign-in\xE2\x80\xA6</p>");
  EXPECT_EQ(sso_listener_response(sso_page::kFailure),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 257\r\n"
            "Connection: close\r\n\r\n" +
                page_start + "Sign-in failed. You can close this window.</p>");
  EXPECT_EQ(sso_listener_response(sso_page::kSuccess),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 274\r\n"
            "Connection: close\r\n\r\n" +
                page_start + "Signed in. You can close this window and return to Quillet.</p>");
}

TEST(SsoCallback, Addresses) {
  EXPECT_EQ(sso_callback_address(51234), "http://127.0.0.1:51234/cb");
  // The plus in the email must travel as %2B, since form decoding would turn a bare one into a
  // space.
  EXPECT_EQ(sso_start_address("https://vault.corp.test", sso_callback_address(8080), "a+b@c.d"),
            "https://vault.corp.test/api/v1/auth/sso/start?redirect="
            "http%3A%2F%2F127.0.0.1%3A8080%2Fcb&email=a%2Bb%40c.d");
}

}  // namespace
}  // namespace quillet::core

// What the gate reads from the bytes a connection has sent: is the head complete, and how much
// body must follow before a worker takes it.
#include "request_head.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quillet/http_server/head_check.hpp"

namespace quillet::http_server {
namespace {

// Feeds raw request bytes to the two readers the gate relies on. scan_request_head runs over a
// table of inputs and must give the state, the length of the head and how much body to wait for.
// RequestHeadView is then checked for splitting a head into method, target and header values.
struct Case {
  const char* name;
  std::string received;
  HeadScan::State state;
  size_t head_bytes;
  size_t body_to_wait_for;
};

TEST(RequestHead, ScansWhatTheGateNeeds) {
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string post = "POST /x HTTP/1.1\r\ncontent-LENGTH:  12 \r\n\r\n";
  const Case cases[] = {
      {"nothing yet", "", HeadScan::State::Partial, 0, 0},
      {"half a head", "POST /ipc/admin_status HTTP/1.1\r\nHost: a\r\n", HeadScan::State::Partial, 0,
       0},
      {"head without body", get, HeadScan::State::Complete, get.size(), 0},
      {"next request already behind it", get + "GET /", HeadScan::State::Complete, get.size(), 0},
      {"announced body, any case", post, HeadScan::State::Complete, post.size(), 12},
      {"a large body is waited for as far as the gate holds",
       "POST / HTTP/1.1\r\nContent-Length: 70000\r\n\r\n", HeadScan::State::Complete, 42, 64},
      {"client waits for 100 Continue",
       "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n",
       HeadScan::State::Complete, 60, 0},
      {"length that is no number", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n",
       HeadScan::State::Complete, 39, 0},
      {"no end within the limit", "GET / HTTP/1.1\r\nX: " + std::string(100, 'a'),
       HeadScan::State::TooLarge, 0, 0},
  };
  for (const Case& c : cases) {
    // The limits are 100 bytes of head and 64 of body. An announced 70000 is therefore cut to 64,
    // and the last row, 119 bytes with no blank line, is TooLarge instead of Partial.
    const HeadScan scan = scan_request_head(c.received, 100, 64);
    EXPECT_EQ(scan.state, c.state) << c.name;
    EXPECT_EQ(scan.head_bytes, c.head_bytes) << c.name;
    EXPECT_EQ(scan.body_bytes_to_wait_for, c.body_to_wait_for) << c.name;
  }
}

TEST(RequestHead, ViewReadsTheRequestLineAndHeaderValues) {
  // The host value shows that a line is split at its first colon only. Spaces around a value are
  // dropped, repeated names keep their order, and the line without a colon is passed over.
  const RequestHeadView head(
      "POST /ipc/x?y HTTP/1.1\r\nhost: 127.0.0.1:9\r\nX-Token:  a \r\nx-token:b\r\nBad line\r\n");
  EXPECT_EQ(head.method(), "POST");
  EXPECT_EQ(head.target(), "/ipc/x?y");
  EXPECT_EQ(head.values("Host"), (std::vector<std::string_view>{"127.0.0.1:9"}));
  EXPECT_EQ(head.values("x-token"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_TRUE(head.values("Content-Length").empty());
  // A text without any line end has no headers, and the lookup answers with an empty list.
  EXPECT_TRUE(RequestHeadView("GET").values("Host").empty());
}

}  // namespace
}  // namespace quillet::http_server

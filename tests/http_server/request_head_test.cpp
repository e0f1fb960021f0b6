// What the gate reads from the bytes a connection has sent: is the head complete, and how much
// body must follow before a worker takes it.
#include "request_head.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillet::http_server {
namespace {

// Feeds one table of received bytes through scan_request_head and compares the three results for
// each row: the state, the length of the head and the body bytes still to be awaited. The rows
// share one pair of small limits, so a short text is enough to cross them.
struct Case {
  const char* name;
  // Owns its text, because several rows are built from temporary strings.
  std::string received;
  HeadScan::State state;
  // Counts up to and including the blank line, and stays 0 unless the state is Complete.
  size_t head_bytes;
  size_t body_to_wait_for;
};

TEST(RequestHead, ScansWhatTheGateNeeds) {
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  // The odd capitals and the spaces around 12 are deliberate: the length must still be read as 12.
  const std::string post = "POST /x HTTP/1.1\r\ncontent-LENGTH:  12 \r\n\r\n";
  const Case cases[] = {
      {"nothing yet", "", HeadScan::State::Partial, 0, 0},
      {"half a head", "POST /ipc/admin_status HTTP/1.1\r\nHost: a\r\n", HeadScan::State::Partial, 0,
       0},
      {"head without body", get, HeadScan::State::Complete, get.size(), 0},
      {"next request already behind it", get + "GET /", HeadScan::State::Complete, get.size(), 0},
      {"announced body, any case", post, HeadScan::State::Complete, post.size(), 12},
      {"body too large to wait for", "POST / HTTP/1.1\r\nContent-Length: 70000\r\n\r\n",
       HeadScan::State::Complete, 42, 0},
      {"client waits for 100 Continue",
       "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n",
       HeadScan::State::Complete, 60, 0},
      {"length that is no number", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n",
       HeadScan::State::Complete, 39, 0},
      {"no end within the limit", "GET / HTTP/1.1\r\nX: " + std::string(100, 'a'),
       HeadScan::State::TooLarge, 0, 0},
  };
  for (const Case& c : cases) {
    // With limits of 100 and 64, the filler request has 16 + 3 + 100 = 119 bytes and no blank
    // line, so it is TooLarge, and an announced 70000 is not waited for while 12 is.
    const HeadScan scan = scan_request_head(c.received, 100, 64);
    EXPECT_EQ(scan.state, c.state) << c.name;
    EXPECT_EQ(scan.head_bytes, c.head_bytes) << c.name;
    EXPECT_EQ(scan.body_bytes_to_wait_for, c.body_to_wait_for) << c.name;
  }
}

}  // namespace
}  // namespace quillet::http_server

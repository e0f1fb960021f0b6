// Which Host headers name a listener on 127.0.0.1: the rest are pages on another name that
// resolves to it.
#include "quillet/http_server/loopback_host.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace quillet::http_server {
namespace {

struct Case {
  std::string_view host;
  int port;
  bool accepted;
};

TEST(LoopbackHost, NamesThisListenerOnly) {
  for (const Case& c : {
           Case{"127.0.0.1:8123", 8123, true},
           Case{"localhost:8123", 8123, true},
           Case{"127.0.0.1:8124", 8123, false},
           Case{"127.0.0.1", 8123, false},
           Case{"localhost", 8123, false},
           Case{"127.0.0.1", 80, true},  // the scheme's default port is left out
           Case{"localhost", 80, true},
           Case{"localhost:80", 80, true},
           Case{"evil.test:8123", 8123, false},
           Case{"LOCALHOST:8123", 8123, false},
           Case{"127.0.0.1:8123.evil.test", 8123, false},
           Case{"", 8123, false},
           Case{"", 80, false},
       }) {
    SCOPED_TRACE(::testing::Message() << c.host << " on " << c.port);
    EXPECT_EQ(loopback_host_ok(c.host, c.port), c.accepted);
  }
}

}  // namespace
}  // namespace quillet::http_server

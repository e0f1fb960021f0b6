// The set-up every loopback server shares: the Host check before routing, the body limit,
// and a port that no other socket can bind beside us.
#include "quillet/http_server/loopback_server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/serving_thread.hpp"

namespace quillet::http_server {
namespace {

// Echoes bodies of up to 16 bytes to requests for the Host "ours", on a free port.
int configured(httplib::Server& server) {
  configure_loopback(server, {.max_body_bytes = 16,
                              .host_ok = [](std::string_view host) { return host == "ours"; },
                              .forbidden_type = "text/plain; charset=utf-8"});
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "text/plain");
  });
  return bind_loopback(server, 0);
}

struct Configured {
  httplib::Server server;
  int port = configured(server);
  quillet::testing::ServingThread serving{server};
};

TEST(LoopbackServer, RefusesOtherHostsAndLargeBodies) {
  Configured served;
  ASSERT_GT(served.port, 0);
  struct Case {
    const char* host;
    std::string body;
    int status;
    std::string answer;
    std::string type;
  };
  for (const Case& c : {
           Case{"ours", "hello", 200, "hello", "text/plain"},
           Case{"elsewhere", "hello", 403, "forbidden", "text/plain; charset=utf-8"},
           Case{"", "hello", 403, "forbidden", "text/plain; charset=utf-8"},
           Case{"ours", std::string(17, 'x'), 413, "", ""},
       }) {
    SCOPED_TRACE(c.host);
    httplib::Client client("127.0.0.1", served.port);
    auto answer = client.Post("/echo", {{"Host", c.host}}, c.body, "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.answer);
    if (!c.type.empty()) {
      EXPECT_EQ(answer->get_header_value("Content-Type"), c.type);
    }
  }
}

TEST(LoopbackServer, BindsAGivenPortThatNoOtherSocketShares) {
  Configured served;
  ASSERT_GT(served.port, 0);
  httplib::Server second;
  configure_loopback(second, {.host_ok = [](std::string_view) { return true; }});
  EXPECT_EQ(bind_loopback(second, served.port), -1);
}

}  // namespace
}  // namespace quillet::http_server

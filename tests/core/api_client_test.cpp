// The API client: credentials and headers, status sorting with the exact texts, time limit,
// certificate checks, header-value refusal and the token refresh.
#include "quillet/core/api_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/fake_vault_server.hpp"
#include "support/raw_http_peer.hpp"

namespace quillet::core {
namespace {

using testing::FakeVaultServer;
using testing::RawHttpPeer;

// Three calls go through the states of the client: nothing set, token and organisation set,
// organisation cleared again. An empty organisation must leave the header out altogether, not send
// it without a value.
TEST(ApiClient, SendsBearerWithoutOrganisationHeaderUntilOneIsSet) {
  FakeVaultServer server;
  server.on("GET", "/admin/users", 200, "[]");
  ApiClient api(server.address());
  ASSERT_TRUE(api.get("/admin/users"));  // empty token: still "Bearer "
  api.set_access_token("tok");
  api.set_active_tenant("t1");
  ASSERT_TRUE(api.get("/admin/users"));
  api.set_active_tenant("");
  ASSERT_TRUE(api.get("/admin/users"));

  auto requests = server.requests();
  // Fatal, because the checks below index the recorded requests in the order of the calls.
  ASSERT_EQ(requests.size(), 3u);
  // Trailing blanks are not part of a header value on the receiving side.
  EXPECT_EQ(requests[0].header("authorization"), "Bearer");
  EXPECT_FALSE(requests[0].has_header("x-quillet-tenant"));
  EXPECT_EQ(requests[1].header("authorization"), "Bearer tok");
  EXPECT_EQ(requests[1].header("x-quillet-tenant"), "t1");
  EXPECT_FALSE(requests[2].has_header("x-quillet-tenant"));
  // HTTP libraries often add these two headers by themselves; the client must send neither.
  for (const auto& request : requests) {
    EXPECT_FALSE(request.has_header("user-agent"));
    EXPECT_FALSE(request.has_header("accept"));
  }
}

// The last argument, false, keeps both headers off although a token and an organisation are set.
// The answer comes back as the body's text, so it is compared byte for byte.
TEST(ApiClient, PostWithoutCredentialsSendsNeitherHeader) {
  FakeVaultServer server;
  server.on("POST", "/auth/prelogin", 200, R"({"kdf":1})");
  ApiClient api(server.address());
  api.set_access_token("tok");
  api.set_active_tenant("t1");
  auto answer = api.post("/auth/prelogin", Json{{"email", "a@b.test"}}, false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, R"({"kdf":1})");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_FALSE(requests[0].has_header("x-quillet-tenant"));
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"email":"a@b.test"})");
}

// Connections opened early carry a request that changes nothing and no credentials; what the
// server answers to it (here nothing it knows) is of no account.
TEST(ApiClient, OpensConnectionsWithOptionsAndNoCredentials) {
  FakeVaultServer server;
  ApiClient api(server.address());
  api.set_access_token("secret-token");
  api.set_active_tenant("t1");
  // The requests are counted straight after this call, so it has to return only once all three
  // have reached the server.
  api.open_connections(3);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "OPTIONS");
    EXPECT_EQ(request.path, "/auth/prelogin");
    EXPECT_FALSE(request.has_header("authorization"));
    EXPECT_FALSE(request.has_header("x-quillet-tenant"));
    EXPECT_EQ(request.body, "");
  }
  // The handler is added only now, so the early requests found an empty server. The token held
  // back from them must still go out with an ordinary call.
  server.on("GET", "/me", 200, R"({"id":"u1"})");
  auto me = api.get("/me");  // and the client goes on as before
  ASSERT_TRUE(me) << me.error().message();
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer secret-token");
}

// Paths are given with a leading slash; a slash left at the end of the base would double it, as in
// "//admin/users".
TEST(ApiClient, BaseDropsTrailingSlashes) {
  ApiClient api("https://vault.example.com/");
  EXPECT_EQ(api.base().back(), 'm');
}

struct StatusCase {
  int status;
  std::string body;
  std::string message;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. It prints the status alone, since one case carries a body of 8 MiB.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << "HTTP " << c.status;
}

class ApiStatusTest : public ::testing::TestWithParam<StatusCase> {};

// The text depends on status and body, not on the operation: a 409 speaks of a registered email
// even when the call was a delete.
TEST_P(ApiStatusTest, EveryOperationGivesTheSameText) {
  const StatusCase& c = GetParam();
  FakeVaultServer server;
  // The fallback answers whatever method and path arrive, so one script serves all five
  // operations. The reference to the case stays good because GoogleTest keeps the parameter for
  // the whole test.
  server.fallback([&](const testing::RecordedRequest&) {
    return testing::ScriptedResponse{c.status, c.body, {}};
  });
  ApiClient api(server.address());
  auto got = api.get("/x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), c.message);
  auto posted = api.post("/x", Json::object(), true);
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().message(), c.message);
  auto put = api.put("/x", Json::object());
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().message(), c.message);
  auto patched = api.patch("/x", Json::object());
  ASSERT_FALSE(patched);
  EXPECT_EQ(patched.error().message(), c.message);
  auto deleted = api.del("/x");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), c.message);
}

// The statuses 401, 409 and 429 have fixed texts that drop the body; the others quote it. The
// redirect 302 counts as an error and is not followed. At the limit, "HTTP 500: " takes 10 bytes,
// so 390 bytes of body fit whole (10 + 390 = 400); a longer body keeps 387, as the ellipsis itself
// takes 3 (10 + 387 + 3 = 400).
INSTANTIATE_TEST_SUITE_P(
    Statuses, ApiStatusTest,
    ::testing::Values(
        StatusCase{401, R"({"error":"expired"})", "unauthorized"},
        StatusCase{409, R"({"error":"taken"})", "email already registered"},
        StatusCase{429, "slow down", "rate limited, try again shortly"},
        StatusCase{500, "boom", "server error: HTTP 500: boom"},
        StatusCase{500, "", "server error: HTTP 500: "},
        StatusCase{404, R"({"error":"no such tenant"})",
                   R"(server error: HTTP 404: {"error":"no such tenant"})"},
        StatusCase{302, "", "server error: HTTP 302: "},
        // A long body is quoted in part: "HTTP 500: " and the body in 400 bytes.
        StatusCase{500, std::string(390, 'x'), "server error: HTTP 500: " + std::string(390, 'x')},
        StatusCase{500, std::string(size_t{8} << 20, 'x'),
                   "server error: HTTP 500: " + std::string(387, 'x') + "\xE2\x80\xA6"}));

// The status is 200, so the failure comes from reading the body. It counts as the server's fault
// and not the network's, and the message must say more than the bare prefix.
TEST(ApiClient, GetWhoseAnswerIsNotJsonIsAServerError) {
  FakeVaultServer server;
  server.on("GET", "/admin/users", 200, "<html>proxy page</html>");
  ApiClient api(server.address());
  auto got = api.get("/admin/users");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ApiErrorKind::Server);
  EXPECT_EQ(got.error().message().rfind("server error: ", 0), 0u);
  EXPECT_GT(got.error().message().size(), std::string("server error: ").size());
}

// A repeated key keeps the place of its first appearance and takes the value of its last: "b"
// stays ahead of "a" but ends as 3.
TEST(ApiClient, PassThroughKeepsKeyOrderAndLastOfARepeatedKey) {
  FakeVaultServer server;
  server.on("GET", "/admin/policies", 200, R"({"b":1,"a":2,"b":3})");
  ApiClient api(server.address());
  auto got = api.get("/admin/policies");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->dump(), R"({"b":3,"a":2})");
}

// A listening socket that never accepts: the connection completes in the kernel and no answer
// ever comes.
class SilentServer {
 public:
  // The zeroed address leaves the port at 0, which lets the kernel pick a free one; getsockname
  // reads it back, and so has to come after bind. The backlog given to listen lets the kernel
  // complete connections though accept is never called.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    socklen_t length = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
  }
  // Closing ends the listening, after which a connection to the port is refused. The test with
  // nothing listening relies on this.
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The limit of 300 ms is passed to the constructor to keep the test short. Connecting succeeds, so
// what runs out is the wait for the answer, and the message has to say so.
TEST(ApiClient, AServerThatNeverAnswersIsANetworkErrorAtTheLimit) {
  SilentServer silent;
  ApiClient api("127.0.0.1:" + std::to_string(silent.port()), std::chrono::milliseconds(300));
  auto got = api.get("/admin/users");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ApiErrorKind::Network);
  EXPECT_NE(got.error().message().find("network error: "), std::string::npos);
  EXPECT_NE(got.error().message().find("timed out"), std::string::npos) << got.error().message();
}

// Answers every connection with `reply`, raw, and closes it.
RawHttpPeer::Script replies(std::string reply) {
  // The reply is moved into the lambda, which then owns the bytes after this function has
  // returned. The request text is ignored.
  return [reply = std::move(reply)](RawHttpPeer::Connection& connection, const std::string&) {
    connection.send(reply);
  };
}

// The header promises 100 bytes and 7 arrive. The status is already known and is the more useful
// fact, so it is reported and the fragment "partial" is dropped.
TEST(ApiClient, ErrorStatusWhoseBodyBreaksOffCountsAsEmpty) {
  RawHttpPeer server(replies("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 100\r\n\r\npartial"));
  ApiClient api(server.address());
  auto got = api.get("/x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "server error: HTTP 502: ");
}

// With a success status the body is the result itself; 3 bytes of 100 cannot stand for it, so the
// broken transfer becomes the error.
TEST(ApiClient, SuccessWhoseBodyBreaksOffIsANetworkError) {
  RawHttpPeer server(replies("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[1,"));
  ApiClient api(server.address());
  auto got = api.get("/x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ApiErrorKind::Network);
}

// The announced length reserves at most 32 MiB up front; a longer answer still grows as it
// comes and arrives whole, unread. A list of about 20 MB, the largest the console meets, fits.
TEST(ApiClient, AnswerLongerThanTheUpFrontReservationArrivesWhole) {
  // One length lies below the 32 MiB reservation and one above it, so both the reserved and the
  // growing path are taken.
  for (const size_t length : {size_t{20} << 20, size_t{40} << 20}) {
    SCOPED_TRACE(length);
    FakeVaultServer server;
    const std::string body = "[\"" + std::string(length, 'n') + "\"]";
    server.on("GET", "/big", 200, body);
    ApiClient api(server.address());
    auto got = api.get_text("/big");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->size(), body.size());
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would try to print both texts, tens
    // of megabytes each.
    EXPECT_TRUE(*got == body);
    // The server is new in each round, so a count of 1 shows that the long answer was not fetched
    // a second time.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/big");
  }
}

TEST(ApiClient, NothingListeningIsANetworkError) {
  int port = 0;
  {
    // The inner scope matters: its end runs the destructor, which closes the socket, and leaves a
    // port number that was free a moment ago and has no listener.
    SilentServer closed_soon;
    port = closed_soon.port();
  }
  ApiClient api("127.0.0.1:" + std::to_string(port));
  auto got = api.del("/x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message().rfind("network error: ", 0), 0u);
}

// An HTTPS server with a certificate of its own making: it must be refused.
TEST(ApiClient, RefusesASelfSignedCertificate) {
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's certificate and key.
  auto folder =
      std::filesystem::temp_directory_path() / ("quillet-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string cert = (folder / "cert.pem").string();
  std::string key = (folder / "key.pem").string();
  std::string command = std::string(QUILLET_OPENSSL) +
                        " req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                        key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  httplib::SSLServer tls(cert.c_str(), key.c_str());
  ASSERT_TRUE(tls.is_valid());
  int hits = 0;
  tls.Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("[]", "application/json");
  });
  // Binding happens before the thread starts, so the port is known here. The wait below makes sure
  // the server is running before stop is called; otherwise the stop could come too early and the
  // join could hang.
  int port = tls.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  ApiClient api("https://127.0.0.1:" + std::to_string(port));
  auto got = api.get("/admin/users");
  // Stopping, joining and removing the folder come before the assertions. A fatal assertion
  // returns from the test at once, and destroying a thread that is still joinable ends the whole
  // process.
  tls.stop();
  thread.join();
  std::filesystem::remove_all(folder);

  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ApiErrorKind::Network);
  EXPECT_NE(got.error().message().find("certificate"), std::string::npos) << got.error().message();
  // The handler ran on the server's thread, but the join above has ended it, so the plain int can
  // be read. Zero means the refusal came before a request was handled.
  EXPECT_EQ(hits, 0);
}

struct HeaderCase {
  std::string token;
  std::string tenant;
};
// PrintToString writes control characters as escapes, so a line break or NUL in a case stays
// readable in the test output.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.token) << " " << ::testing::PrintToString(c.tenant);
}

class HeaderValueTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderValueTest, IsRefusedBeforeAnythingIsSent) {
  FakeVaultServer server;
  // The server would accept anything with a 200, so an error can come only from the client's own
  // check. The count of zero below confirms that nothing was sent.
  server.fallback([](const testing::RecordedRequest&) {
    return testing::ScriptedResponse{200, "{}", {}};
  });
  ApiClient api(server.address());
  api.set_access_token(GetParam().token);
  api.set_active_tenant(GetParam().tenant);
  auto got = api.get("/admin/users");
  auto put = api.put("/admin/policies", Json::object());
  ASSERT_FALSE(got);
  ASSERT_FALSE(put);
  EXPECT_EQ(got.error().kind, ApiErrorKind::Network);
  EXPECT_EQ(got.error().message().rfind("network error: ", 0), 0u);
  EXPECT_EQ(server.request_count(), 0u);
}

// Each case has one bad value, in the token or in the organisation. A line break would end the
// header and begin another one; NUL, DEL and bytes beyond ASCII are refused as well. The strings
// with a NUL give their length, since construction from a plain literal would stop at that byte.
INSTANTIATE_TEST_SUITE_P(
    BadValues, HeaderValueTest,
    ::testing::Values(HeaderCase{"tok\r\nX-Evil: 1", ""}, HeaderCase{"tok\nX-Evil: 1", ""},
                      HeaderCase{std::string("tok\0x", 5), ""}, HeaderCase{"tok\x7f", ""},
                      HeaderCase{"tok", "t1\r\nX-Evil: 1"}, HeaderCase{"tok", "t\xc3\xa9"},
                      HeaderCase{"tok", std::string("t\0", 2)}));

// The refresh carries its own token in the body and goes out without the two headers, though both
// values are set. The new access token takes effect by itself: the next call sends "a2" with no
// set_access_token in between. The unused expiresIn does no harm.
TEST(ApiClient, RefreshInstallsTheNewAccessToken) {
  FakeVaultServer server;
  server.on("POST", "/auth/refresh", 200,
            R"({"refreshToken":"r2","accessToken":"a2","expiresIn":900})");
  server.on("GET", "/me", 200, "{}");
  ApiClient api(server.address());
  api.set_access_token("a1");
  api.set_active_tenant("t1");
  auto pair = api.refresh("r1");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->access_token, "a2");
  EXPECT_EQ(pair->refresh_token, "r2");
  ASSERT_TRUE(api.get("/me"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"refreshToken":"r1"})");
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_FALSE(requests[0].has_header("x-quillet-tenant"));
  EXPECT_EQ(requests[1].header("authorization"), "Bearer a2");
}

struct RefreshCase {
  int status;
  std::string body;
  std::string message;
};
void PrintTo(const RefreshCase& c, std::ostream* os) {
  *os << "HTTP " << c.status;
}

class RefreshFailureTest : public ::testing::TestWithParam<RefreshCase> {};

// The old token has to survive each kind of failure, including answers with status 200 that do
// contain a new accessToken. The client must therefore read the whole answer before it installs
// anything from it.
TEST_P(RefreshFailureTest, KeepsTheOldTokenAndSaysWhy) {
  FakeVaultServer server;
  server.on("POST", "/auth/refresh", GetParam().status, GetParam().body);
  server.on("GET", "/me", 200, "{}");
  ApiClient api(server.address());
  api.set_access_token("a1");
  auto pair = api.refresh("r1");
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error().message(), GetParam().message);
  ASSERT_TRUE(api.get("/me"));
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer a1");
}

// Reading the token pair is stricter than the pass-through of get: a repeated accessToken is an
// error here, where get would keep the last one.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefreshFailureTest,
    ::testing::Values(
        RefreshCase{401, "", "unauthorized"},
        RefreshCase{200, R"({"accessToken":"a2"})", "server error: missing field `refreshToken`"},
        RefreshCase{200, R"({"accessToken":"a2","refreshToken":7})",
                    "server error: invalid type: integer `7`, expected a string"},
        RefreshCase{200, R"({"accessToken":"a2","accessToken":"a3","refreshToken":"r"})",
                    "server error: duplicate field `accessToken`"}));

}  // namespace
}  // namespace quillet::core

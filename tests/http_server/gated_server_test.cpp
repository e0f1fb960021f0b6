// The gate in front of the server library: connections without a complete request hold no
// worker and are closed at their deadline, the oldest first when too many wait; requests that
// are in, kept-alive and pipelined ones included, are answered as before.
#include "quillet/http_server/gated_server.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "support/half_open_connections.hpp"

namespace quillet::http_server {
namespace {

using namespace std::chrono_literals;
using quillet::testing::connect_loopback;
using quillet::testing::HalfOpenConnections;

// Runs a GatedServer on a free loopback port in its own thread and drives it with raw sockets, so
// that tests can send partial, slow, pipelined or oversized requests. Served owns the server and
// its thread, and builds the request text that names its port. HalfOpenConnections holds the
// stalled clients while Served::get makes an ordinary call beside them. read_until_closed gathers
// the raw answers and also shows whether the server closed the connection.
class Served {
 public:
  explicit Served(ConnectionLimits limits) : server_(std::move(limits)) {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_.Get("/closing", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Connection", "close");
      res.set_content("bye", "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    // Binding comes before the thread starts, so the port is known and fixed by the time a test
    // asks for it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(5ms);
  }
  ~Served() {
    // Stopping makes listen_after_bind return. The join must follow, because destroying a thread
    // that is still joinable ends the program.
    server_.stop();
    thread_.join();
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  int port() const { return port_; }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
  // Lacks the blank line that ends a head, so the server keeps waiting for more.
  std::string half_head() const { return "GET /hello HTTP/1.1\r\n" + host(); }

  // One GET on a new connection; the body, or "" when no answer came.
  std::string get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    // Generous, so that a late answer still arrives and the tests judge lateness by whether the
    // stalled connections are still open.
    client.set_read_timeout(60, 0);
    auto answer = client.Get(path);
    return answer && answer->status == 200 ? answer->body : std::string();
  }

 private:
  GatedServer server_;
  int port_ = 0;
  std::thread thread_;
};

// Everything the server sends on `fd` until it closes the connection or `limit` passes.
std::string read_until_closed(int fd, std::chrono::milliseconds limit) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each recv gives up after 50 ms with EAGAIN, which lets the loop look at its deadline while the
  // peer is silent.
  timeval wait{0, 50'000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  while (std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return got;
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    // Other errors, such as a reset, count as closed, and what had arrived is returned.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return got;
  }
  // The marker makes comparisons with "" and checks of the ending fail if the server never closed.
  return got + "<still open>";
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character after each match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

ConnectionLimits small_limits() {
  ConnectionLimits limits;
  // Long enough for a call beside the stalled clients on a busy machine.
  limits.request_deadline = 2s;
  // Far fewer than the 40 stalled clients used below, so if those held workers the call beside
  // them could not be answered.
  limits.workers = 2;
  return limits;
}

TEST(GatedServer, StalledClientsHoldNoWorkerAndAreClosedAtTheDeadline) {
  Served served(small_limits());
  // A head that stops halfway, and one that is whole but whose small body never comes.
  HalfOpenConnections half(served.port(), 20, served.half_head());
  // Three of the ten announced body bytes are sent, so the request stays incomplete although its
  // head is whole.
  HalfOpenConnections bodiless(
      served.port(), 20,
      "POST /echo HTTP/1.1\r\n" + served.host() + "Content-Length: 10\r\n\r\nabc");
  ASSERT_EQ(half.size() + bodiless.size(), 40u);

  EXPECT_EQ(served.get("/hello"), "hello");
  // Must come before the waits below: it shows that the answer arrived while all 40 were still
  // open.
  EXPECT_EQ(half.released() + bodiless.released(), 0u);

  EXPECT_EQ(half.wait_until_released(6s), 20u);
  EXPECT_EQ(bodiless.wait_until_released(6s), 20u);
  EXPECT_EQ(half.closed_by_server() + bodiless.closed_by_server(), 40u);
}

TEST(GatedServer, ClosesAClientThatTricklesItsHead) {
  Served served(small_limits());
  int fd = connect_loopback(served.port());
  ASSERT_GE(fd, 0);
  // The 200 filler bytes alone take at least 4 s at 20 ms each, twice the 2 s deadline, and no
  // blank line ever ends the head. A deadline that restarted with each byte would let all of it
  // through.
  const std::string request = served.half_head() + std::string(200, 'x');
  size_t sent = 0;
  // MSG_NOSIGNAL turns a send on a closed connection into an error that ends the loop; otherwise
  // SIGPIPE would kill the test.
  while (sent < request.size() && ::send(fd, request.data() + sent, 1, MSG_NOSIGNAL) == 1) {
    ++sent;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(sent, request.size());
  EXPECT_EQ(read_until_closed(fd, 6s), "");
  ::close(fd);
}

TEST(GatedServer, ClosesTheLongestWaitingWhenFull) {
  ConnectionLimits limits = small_limits();
  // Much longer than the 5 s wait below, so a connection released in that time was closed for lack
  // of room, not for its age.
  limits.request_deadline = 60s;
  limits.max_waiting = 4;
  Served served(limits);
  // Opened before the other three, which makes it the one that has waited longest.
  HalfOpenConnections oldest(served.port(), 1, served.half_head());
  HalfOpenConnections younger(served.port(), 3, served.half_head());

  // The call's connection makes a fifth: the oldest waiting one goes.
  EXPECT_EQ(served.get("/hello"), "hello");
  EXPECT_EQ(oldest.wait_until_released(5s), 1u);
  EXPECT_EQ(oldest.closed_by_server(), 1u);
  EXPECT_EQ(younger.released(), 0u);
}

TEST(GatedServer, AnswersKeptAlivePipelinedAndLaterRequests) {
  Served served(small_limits());
  int fd = connect_loopback(served.port());
  ASSERT_GE(fd, 0);
  const std::string get = "GET /hello HTTP/1.1\r\n" + served.host() + "\r\n";
  const std::string echo =
      "POST /echo HTTP/1.1\r\n" + served.host() + "Content-Length: 4\r\n\r\nping";
  // One send carries both requests, so the second is already there while the first is being
  // answered.
  const std::string both = get + echo;
  ASSERT_EQ(::send(fd, both.data(), both.size(), MSG_NOSIGNAL), static_cast<ssize_t>(both.size()));
  // The pause separates the last request from the first two and stays well below the 2 s deadline.
  std::this_thread::sleep_for(100ms);
  const std::string last = "GET /closing HTTP/1.1\r\n" + served.host() + "\r\n";
  ASSERT_EQ(::send(fd, last.data(), last.size(), MSG_NOSIGNAL), static_cast<ssize_t>(last.size()));

  // An answer that says "Connection: close" ends the connection.
  const std::string answers = read_until_closed(fd, 5s);
  ::close(fd);
  EXPECT_EQ(count_of(answers, "HTTP/1.1 200 OK\r\n"), 3u) << answers;
  EXPECT_EQ(count_of(answers, "Keep-Alive: timeout=2, max=100\r\n"), 3u) << answers;
  EXPECT_EQ(count_of(answers, "Connection: close\r\n"), 1u) << answers;
  EXPECT_NE(answers.find("\r\n\r\nhello"), std::string::npos) << answers;
  EXPECT_NE(answers.find("\r\n\r\nping"), std::string::npos) << answers;
  // The last answer must end the text, which also rules out the "<still open>" marker.
  EXPECT_TRUE(answers.ends_with("\r\n\r\nbye")) << answers;
}

TEST(GatedServer, RefusesAHeadLongerThanTheLimit) {
  Served served(small_limits());
  int fd = connect_loopback(served.port());
  ASSERT_GE(fd, 0);
  // The filler value alone is as long as the default limit, which small_limits leaves unchanged,
  // so the lines before it push the head over. No blank line follows: the refusal must come from
  // the length, without waiting for the end.
  const std::string head =
      served.half_head() + "X-Filler: " + std::string(ConnectionLimits{}.max_head_bytes, 'a');
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string answer = read_until_closed(fd, 5s);
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 431 ")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nrequest head is too long")) << answer;
}

}  // namespace
}  // namespace quillet::http_server

#include "quillet/core/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "quillet/core/sso.hpp"
#include "quillet/core/utf8.hpp"

namespace quillet::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kListenerFailed = "could not start local listener: ";
constexpr std::string_view kTimedOut = "sign-in was cancelled or timed out";

std::string listener_error(std::string_view detail) {
  return std::string(kListenerFailed) + std::string(detail);
}

std::string errno_text(int code) {
  return std::strerror(code);
}

// One connection still sending its first line, closed when dropped.
class Connection {
 public:
  Connection(int fd, Clock::time_point ends) : fd_(fd), ends_(ends) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int fd() const { return fd_; }
  Clock::time_point ends() const { return ends_; }
  std::string& line() { return line_; }

 private:
  int fd_;
  Clock::time_point ends_;
  std::string line_;
};

void send_page(int fd, std::string_view message) {
  const std::string response = sso_listener_response(message);
  size_t sent = 0;
  while (sent < response.size()) {
    const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away; nothing to do about it
    sent += static_cast<size_t>(n);
  }
  // Read whatever of the request already arrived, so that closing does not reset the
  // connection before the browser has read the page.
  char scratch[4096];
  while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
  }
  ::shutdown(fd, SHUT_WR);
}

struct RequestLine {
  std::string_view method;
  std::string_view target;
};

// The first two white-space-separated pieces of a valid UTF-8 line.
std::optional<RequestLine> request_line(std::string_view line) {
  std::vector<std::string_view> pieces;
  size_t i = 0;
  size_t piece_start = std::string_view::npos;
  while (i < line.size()) {
    const size_t at = i;
    const DecodedChar c = decode_utf8_at(line, i);
    i += c.length;
    if (c.valid && is_unicode_whitespace(c.code_point)) {
      if (piece_start != std::string_view::npos) {
        pieces.push_back(line.substr(piece_start, at - piece_start));
        piece_start = std::string_view::npos;
        if (pieces.size() == 2) break;
      }
    } else if (piece_start == std::string_view::npos) {
      piece_start = at;
    }
  }
  if (pieces.size() < 2 && piece_start != std::string_view::npos) {
    pieces.push_back(line.substr(piece_start));
  }
  if (pieces.size() < 2) return std::nullopt;
  return RequestLine{pieces[0], pieces[1]};
}

enum class LineOutcome { Waiting, Line, TooLong, Dropped };

// Reads what one connection has sent so far, up to and including its first line feed.
LineOutcome read_more(Connection& conn, size_t max_line) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(conn.fd(), buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return LineOutcome::Waiting;
      return LineOutcome::Dropped;  // a reset from one peer ends nothing else
    }
    if (n == 0) return LineOutcome::Line;  // ended without a line feed
    const std::string_view chunk(buffer, static_cast<size_t>(n));
    const size_t lf = chunk.find('\n');
    std::string& line = conn.line();
    line.append(chunk.substr(0, lf == std::string_view::npos ? chunk.size() : lf + 1));
    const size_t content = line.size() - (lf == std::string_view::npos ? 0 : 1);
    if (content > max_line) return LineOutcome::TooLong;
    if (lf != std::string_view::npos) return LineOutcome::Line;
  }
}

}  // namespace

CallbackLine read_callback_line(std::string_view line) {
  using Kind = CallbackLine::Kind;
  if (!is_valid_utf8(line)) {
    return {Kind::Broken, listener_error("stream did not contain valid UTF-8")};
  }
  const auto request = request_line(line);
  // Only a browser's GET is the callback; a POST or other method from some local program
  // gets the waiting page like any other stray request.
  if (!request || request->method != "GET" || code_point_count(request->target) < 3 ||
      request->target.substr(0, 3) != "/cb") {
    return {Kind::Ignored, {}};
  }
  const std::string_view target = request->target;
  const size_t question = target.find('?');
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  CallbackQuery callback = parse_callback_query(query);
  if (callback.error) {
    return {Kind::Refused, "the identity provider reported: " + *callback.error};
  }
  if (callback.exchange && !callback.exchange->empty()) {
    return {Kind::Code, std::move(*callback.exchange)};
  }
  return {Kind::Refused, "the browser callback did not include a sign-in code"};
}

Result<LoopbackListener, std::string> LoopbackListener::open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(listener_error(errno_text(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int code = errno;
    ::close(fd);
    return err(listener_error(errno_text(code)));
  }
  return LoopbackListener(fd, ntohs(addr.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  close();
}

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::string, std::string> LoopbackListener::wait_for_code(const ListenerLimits& limits) {
  struct CloseOnExit {
    LoopbackListener& listener;
    ~CloseOnExit() { listener.close(); }
  } close_on_exit{*this};

  if (fd_ < 0) return err(listener_error("the listener is closed"));
  const Clock::time_point deadline = Clock::now() + limits.deadline;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
    return err(listener_error(errno_text(errno)));
  }

  // Every connection is served at once, so a local program that connects and stays silent
  // cannot hold the browser's callback back; past the bound the oldest gives way.
  const size_t most = std::max<size_t>(limits.max_connections, 1);
  std::deque<std::unique_ptr<Connection>> open;
  std::vector<pollfd> polled;
  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return err(std::string(kTimedOut));
    // Connections that took too long get the waiting page.
    std::erase_if(open, [&](const std::unique_ptr<Connection>& conn) {
      if (conn->ends() > now) return false;
      send_page(conn->fd(), sso_page::kWaiting);
      return true;
    });
    Clock::time_point wake = deadline;
    polled.assign(1, pollfd{fd_, POLLIN, 0});
    for (const auto& conn : open) {
      wake = std::min(wake, conn->ends());
      polled.push_back(pollfd{conn->fd(), POLLIN, 0});
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    const int ready =
        ::poll(polled.data(), polled.size(), static_cast<int>(std::min<long long>(wait, 1000000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return err(listener_error(errno_text(errno)));
    }
    if (ready == 0) continue;  // the limits are looked at again above

    // Connections first, in the order they came; those accepted below wait for the next round.
    std::vector<Connection*> done;
    for (size_t i = 1; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      Connection& conn = *open[i - 1];
      const LineOutcome outcome = read_more(conn, limits.max_line);
      if (outcome == LineOutcome::Waiting) continue;
      done.push_back(&conn);
      if (outcome == LineOutcome::TooLong) send_page(conn.fd(), sso_page::kWaiting);
      if (outcome != LineOutcome::Line) continue;
      CallbackLine verdict = read_callback_line(conn.line());
      switch (verdict.kind) {
        case CallbackLine::Kind::Ignored:
          send_page(conn.fd(), sso_page::kWaiting);
          break;
        case CallbackLine::Kind::Code:
          send_page(conn.fd(), sso_page::kSuccess);
          return std::move(verdict.text);
        case CallbackLine::Kind::Refused:
          send_page(conn.fd(), sso_page::kFailure);
          return err(std::move(verdict.text));
        case CallbackLine::Kind::Broken:
          return err(std::move(verdict.text));
      }
    }
    std::erase_if(open, [&](const std::unique_ptr<Connection>& conn) {
      return std::find(done.begin(), done.end(), conn.get()) != done.end();
    });

    if ((polled[0].revents & POLLIN) == 0) continue;
    for (;;) {
      const int conn_fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn_fd < 0) {
        const int code = errno;
        if (code == EINTR) continue;
        if (code == EAGAIN || code == EWOULDBLOCK) break;
        // A peer that went away before it was accepted, or no descriptor to spare right now.
        if (code == ECONNABORTED || code == EMFILE || code == ENFILE) break;
        return err(listener_error(errno_text(code)));
      }
      if (open.size() >= most) {
        send_page(open.front()->fd(), sso_page::kWaiting);
        open.pop_front();
      }
      now = Clock::now();
      open.push_back(std::make_unique<Connection>(conn_fd, now + limits.per_connection));
    }
  }
}

}  // namespace quillet::core

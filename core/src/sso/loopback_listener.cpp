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
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "quillet/core/sso.hpp"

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

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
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

// Decodes one code point of valid UTF-8 at `i`, advancing it.
uint32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = 1;
  uint32_t cp = b;
  if (b >= 0xF0) {
    len = 4;
    cp = b & 0x07;
  } else if (b >= 0xE0) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xC0) {
    len = 2;
    cp = b & 0x1F;
  }
  for (size_t k = 1; k < len && i + k < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  i += len;
  return cp;
}

bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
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
    const uint32_t cp = next_code_point(line, i);
    if (is_unicode_space(cp)) {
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

size_t code_point_count(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

enum class LineOutcome { Line, TooLong, Silent, DeadlinePassed, Failed };

struct LineRead {
  LineOutcome outcome;
  std::string line;
  int error = 0;
};

// Reads up to and including the first line feed, within the connection's own limit and the
// overall deadline.
LineRead read_first_line(int fd, const ListenerLimits& limits, Clock::time_point deadline) {
  const Clock::time_point connection_end = Clock::now() + limits.per_connection;
  std::string line;
  char buffer[8192];
  for (;;) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = std::min(connection_end, deadline);
    if (now >= until) {
      return {now >= deadline ? LineOutcome::DeadlinePassed : LineOutcome::Silent, {}, 0};
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(wait, 1000000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {LineOutcome::Failed, {}, errno};
    }
    if (ready == 0) continue;  // the limits are looked at again above
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return {LineOutcome::Failed, {}, errno};
    }
    if (n == 0) return {LineOutcome::Line, std::move(line), 0};  // ended without a line feed
    const std::string_view chunk(buffer, static_cast<size_t>(n));
    const size_t lf = chunk.find('\n');
    line.append(chunk.substr(0, lf == std::string_view::npos ? chunk.size() : lf + 1));
    const size_t content = line.size() - (lf == std::string_view::npos ? 0 : 1);
    if (content > limits.max_line) return {LineOutcome::TooLong, {}, 0};
    if (lf != std::string_view::npos) return {LineOutcome::Line, std::move(line), 0};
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

  for (;;) {
    const int conn_fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_fd < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      if (code == EAGAIN || code == EWOULDBLOCK) {
        if (Clock::now() >= deadline) return err(std::string(kTimedOut));
        std::this_thread::sleep_for(limits.accept_pause);
        continue;
      }
      return err(listener_error(errno_text(code)));
    }
    Fd conn(conn_fd);

    LineRead read = read_first_line(conn.get(), limits, deadline);
    switch (read.outcome) {
      case LineOutcome::DeadlinePassed:
        return err(std::string(kTimedOut));
      case LineOutcome::Failed:
        return err(listener_error(errno_text(read.error)));
      case LineOutcome::Silent:
      case LineOutcome::TooLong:
        send_page(conn.get(), sso_page::kWaiting);
        continue;
      case LineOutcome::Line:
        break;
    }
    CallbackLine verdict = read_callback_line(read.line);
    switch (verdict.kind) {
      case CallbackLine::Kind::Ignored:
        send_page(conn.get(), sso_page::kWaiting);
        continue;
      case CallbackLine::Kind::Code:
        send_page(conn.get(), sso_page::kSuccess);
        return std::move(verdict.text);
      case CallbackLine::Kind::Refused:
        send_page(conn.get(), sso_page::kFailure);
        return err(std::move(verdict.text));
      case CallbackLine::Kind::Broken:
        return err(std::move(verdict.text));
    }
  }
}

}  // namespace quillet::core

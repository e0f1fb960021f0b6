#include "quillet/web/web_bridge.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <future>
#include <memory>
#include <span>
#include <utility>

#include "quillet/assets/asset_table.hpp"
#include "quillet/backend/front_door.hpp"
#include "quillet/backend/page_contract.hpp"
#include "quillet/core/allocator_limits.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/secret.hpp"
#include "quillet/http_server/loopback_host.hpp"
#include "quillet/http_server/loopback_server.hpp"

namespace quillet::web {

namespace {

// Argument objects are small; anything far larger is refused before it is read.
constexpr size_t kMaxBody = backend::kMaxCallBytes;

// Idle and half-open connections wait in the server's gate without a thread; the workers
// only answer requests that are in, so a browser's calls never queue behind them. A request
// without the token or with another Host is refused from its head, before any body.
http_server::ConnectionLimits connection_limits(http_server::HeadCheck check) {
  http_server::ConnectionLimits limits;
  // Enough to answer every connection a browser opens to one host at once.
  limits.workers = 32;
  limits.head_check = std::move(check);
  return limits;
}

// "br" among the codings the browser accepts, with no weight of zero.
bool accepts_brotli(const httplib::Request& req) {
  const std::string offered = req.get_header_value("Accept-Encoding");
  auto trim = [](std::string text) {
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
  };
  size_t start = 0;
  while (start < offered.size()) {
    size_t end = std::min(offered.find(',', start), offered.size());
    std::string item = offered.substr(start, end - start);
    start = end + 1;
    size_t semicolon = item.find(';');
    if (trim(item.substr(0, semicolon)) != "br") continue;
    if (semicolon == std::string::npos) return true;
    std::string weight = trim(item.substr(semicolon + 1));
    if (weight.rfind("q=", 0) != 0) return true;
    return std::strtod(weight.c_str() + 2, nullptr) > 0.0;
  }
  return false;
}

// A fixed-length answer from a provider goes out as it is: a body set directly would be
// copied, and compressed again by the library whenever the browser offers Brotli, so an
// answer would cost a compression per request (bench_list_users times list_users through
// here against a plain client). `owner`, if any, keeps the bytes alive until they are sent.
void send_as_is(httplib::Response& res, const std::string& type, std::string_view bytes,
                std::shared_ptr<const void> owner = nullptr) {
  res.set_content_provider(
      bytes.size(), type,
      [bytes, owner = std::move(owner)](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(bytes.data() + offset, length);
      });
}

// Once sent, a huge answer's pages go back to the system (core::give_back_freed_memory).
void send_as_is(httplib::Response& res, const std::string& type, std::string text) {
  std::shared_ptr<const std::string> owned(new std::string(std::move(text)),
                                           [](const std::string* sent) {
                                             const size_t bytes = sent->size();
                                             delete sent;
                                             core::give_back_freed_memory(bytes);
                                           });
  send_as_is(res, type, std::string_view(*owned), owned);
}

// Owns a request body and wipes it, whichever way the handler ends.
struct WipedText {
  std::string text;
  WipedText() = default;
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  ~WipedText() { core::wipe_string(text); }
};

size_t announced_length(const httplib::Request& req) {
  const std::string value = req.get_header_value("Content-Length");
  size_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  return error == std::errc() && end == value.data() + value.size() ? length : 0;
}

// Appends to a body that may have to grow (no length announced, or a wrong one): the old
// buffer is wiped before it is given back rather than left behind by a reallocation.
bool append_wiping(std::string& body, const char* data, size_t length) {
  if (length > kMaxBody - body.size()) return false;
  if (body.size() + length > body.capacity()) {
    std::string larger;
    larger.reserve(std::min(std::max(body.capacity() * 2, body.size() + length), kMaxBody));
    larger.append(body);
    core::wipe_string(body);
    body.swap(larger);
  }
  body.append(data, length);
  return true;
}

// The HTTP library reads a body through a buffer on the stack below the handler's frame;
// overwriting that stretch of the stack leaves nothing of it there.
[[gnu::noinline, gnu::no_sanitize_address]] void scrub_stack() {
  char area[64 * 1024];
  sodium_memzero(area, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
}

}  // namespace

WebBridge::WebBridge(backend::Executor& executor, std::string token)
    : executor_(executor),
      token_(std::move(token)),
      server_(connection_limits(
          [this](const http_server::RequestHeadView& head) { return head_ok(head); })) {
  // A page on another name must never reach us, whatever it asks for.
  http_server::configure_loopback(
      server_, {.max_body_bytes = kMaxBody, .host_ok = [this](std::string_view host) {
                  return http_server::loopback_host_ok(host, port_);
                }});
  const char* ipc = R"(/ipc/(.*))";
  // A content reader lets a POST without any body (curl -X POST) through as an empty one.
  server_.Post(ipc, [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& content_reader) {
    // The body may carry the master password: one buffer of the announced size, wiped on
    // every way out.
    WipedText body;
    body.text.reserve(std::min(announced_length(req), kMaxBody));
    bool complete = true;
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      complete = content_reader([&body](const char* data, size_t length) {
        return append_wiping(body.text, data, length);
      });
      scrub_stack();
    }
    if (!complete) {
      res.status = 413;
      res.set_content("request too large", "text/plain");
      return;
    }
    handle_ipc(req, std::span<char>(body.text.data(), body.text.size()), res);
  });
  auto not_allowed = [](const httplib::Request&, httplib::Response& res) {
    res.status = 405;
    res.set_header("Allow", "POST");
    res.set_content("method not allowed", "text/plain");
  };
  server_.Get(ipc, not_allowed);
  server_.Put(ipc, not_allowed);
  server_.Patch(ipc, not_allowed);
  server_.Delete(ipc, not_allowed);
  server_.Options(ipc, not_allowed);
  server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    handle_asset(req, res);
  });
}

WebBridge::~WebBridge() {
  core::wipe_string(token_);
}

int WebBridge::bind(int port) {
  port_ = http_server::bind_loopback(server_, port);
  return port_;
}

bool WebBridge::run() {
  return server_.listen_after_bind();
}

void WebBridge::stop() {
  server_.stop();
}

std::string WebBridge::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

bool WebBridge::token_ok(const httplib::Request& req) const {
  if (req.get_header_value_count("X-Quillet-Token") != 1) return false;
  std::string given = req.get_header_value("X-Quillet-Token");
  const bool same = same_token(given);
  core::wipe_string(given);
  return same;
}

bool WebBridge::same_token(std::string_view given) const {
  return given.size() == token_.size() &&
         sodium_memcmp(given.data(), token_.data(), token_.size()) == 0;
}

bool WebBridge::head_ok(const http_server::RequestHeadView& head) const {
  const auto hosts = head.values("Host");
  if (hosts.size() != 1 || !http_server::loopback_host_ok(hosts.front(), port_)) return false;
  if (!head.target().starts_with("/ipc/")) return true;
  const auto tokens = head.values("X-Quillet-Token");
  return tokens.size() == 1 && same_token(tokens.front());
}

void WebBridge::handle_ipc(const httplib::Request& req, std::span<char> body,
                           httplib::Response& res) {
  if (!token_ok(req)) {
    res.status = 403;
    res.set_content("forbidden", "text/plain");
    return;
  }
  if (first_call_) std::call_once(first_call_once_, first_call_);
  std::string name = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
  // The body may carry the master password: the caller wipes the text, the front door
  // leaves no copy of its own.
  std::promise<std::string> promise;
  auto answer = promise.get_future();
  const bool secret = backend::answer_call(
      executor_, std::move(name), body,
      [&promise](std::string framed) { promise.set_value(std::move(framed)); });
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  // The connection's read buffer still holds the request; closing the connection releases
  // it (and freed memory is zeroed in this program) rather than keeping it for the next one.
  if (secret) res.set_header("Connection", "close");
  send_as_is(res, "application/json; charset=utf-8", answer.get());
}

void WebBridge::handle_asset(const httplib::Request& req, httplib::Response& res) {
  std::string path = req.path == "/" ? std::string("/index.html") : req.path;
  const assets::Asset* asset = assets::find_asset(path);
  // Not decoded at all when the stored Brotli goes out as it is.
  const bool stored = asset && path != "/index.html" && accepts_brotli(req);
  std::optional<std::string> body;
  if (asset && !stored) body = assets::load_asset(*asset);
  if (!stored && !body) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  std::string nonce = assets::make_nonce();
  res.set_header("Content-Security-Policy", assets::content_security_policy(nonce));
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Vary", "Accept-Encoding");
  res.status = 200;
  const std::string type(assets::content_type_for(path));
  if (stored) {
    res.set_header("Content-Encoding", "br");
    send_as_is(res, type,
               std::string_view(reinterpret_cast<const char*>(asset->compressed.data()),
                                asset->compressed.size()));
    return;
  }
  if (path == "/index.html") {
    res.set_header("Cache-Control", "no-store");
    *body = assets::fill_nonce(std::move(*body), nonce);
  }
  send_as_is(res, type, std::move(*body));
}

}  // namespace quillet::web

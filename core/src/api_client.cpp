#include "quillet/core/api_client.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "quillet/core/json_check.hpp"
#include "quillet/core/secret.hpp"
#include "quillet/core/server_address.hpp"
#include "quillet/core/short_text.hpp"
#include "trusted_roots.hpp"

namespace quillet::core {

namespace {

// A hostile server must not be able to fill memory within the time limit.
constexpr size_t kMaxAnswerBytes = size_t{256} << 20;
// What an announced length may reserve before any of the body has come: enough for the
// largest lists to arrive in one piece, never copied by growing, while a head that promises
// far more than it sends costs at most this much. bench/scale_bench.py reads the huge seed's
// lists and compares the memory growth with the data's.
constexpr size_t kMaxReservedBytes = size_t{32} << 20;
constexpr long kMaxIdleConnections = 16;

// Global set-up must run once, before other curl calls; call_once also makes clients constructed
// at the same time on other threads wait for it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Visible ASCII, space and tab: what a header value may carry. Anything else (CR, LF, NUL,
// other controls, non-ASCII) could split or corrupt the request.
bool header_value_ok(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c > 0x7e) return false;
  }
  // An empty value gets here at once, so a client with no token or no tenant set passes the check.
  return true;
}

struct CurlEasy {
  CURL* handle = curl_easy_init();
  ~CurlEasy() {
    if (handle) curl_easy_cleanup(handle);
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  bool add(const std::string& line) {
    // The append copies the line and returns null on failure, leaving the old list intact.
    // Assigning straight to `list` would then lose the lines already added, and with them the
    // chance to wipe and free them.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
  ~HeaderList() {
    // Header lines may hold the bearer token.
    for (curl_slist* item = list; item; item = item->next) {
      wipe_c_string(item->data);
    }
    curl_slist_free_all(list);
  }
};

// Filled by read_header and collect during one transfer, then read by perform() once curl returns.
struct Answer {
  std::string body;
  bool too_large = false;
  long status = 0;  // from the last status line seen, kept even if the transfer then fails
};

size_t read_header(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  // For "HTTP/1.1 401 Unauthorized" the first space is at index 8, so the digits at 9 to 11 give
  // 401. With an interim answer such as 100, the later status line overwrites the earlier code.
  if (line.rfind("HTTP/", 0) == 0) {
    size_t space = line.find(' ');
    if (space != std::string_view::npos && space + 4 <= line.size()) {
      long code = 0;
      for (size_t i = space + 1; i < space + 4; ++i) {
        char c = line[i];
        if (c < '0' || c > '9') return n;
        code = code * 10 + (c - '0');
      }
      answer->status = code;
    }
  }
  // Room for the announced body (and the JSON checker's read-ahead) up front: growing a large
  // answer piece by piece copied it several times over. Beyond kMaxReservedBytes it grows as
  // it comes.
  constexpr std::string_view kLength = "content-length:";
  // Header names are compared without regard to case. An announced 50 MiB reserves 16 MiB plus the
  // padding, 2 MiB reserves 2 MiB plus the padding, and a length above 256 MiB or one that is not
  // a number reserves nothing.
  if (line.size() > kLength.size() &&
      strncasecmp(line.data(), kLength.data(), kLength.size()) == 0) {
    std::string_view value = line.substr(kLength.size());
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    size_t length = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end != value.data() && length <= kMaxAnswerBytes) {
      answer->body.reserve(std::min(length, kMaxReservedBytes) + kJsonCheckPadding);
    }
  }
  // Any count other than the one received would make curl abort the transfer, so even a line that
  // is not understood is reported as consumed.
  return n;
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  size_t n = size * count;
  // Tested before appending, so the body never passes the limit: exactly 256 MiB is accepted, one
  // byte more is not. This counts the bytes that really came, whatever length the head announced.
  if (answer->body.size() + n > kMaxAnswerBytes) {
    answer->too_large = true;
    return 0;  // aborts the transfer
  }
  answer->body.append(data, n);
  return n;
}

struct HttpResponse {
  long status = 0;
  std::string body;
};

}  // namespace

ApiError ApiError::server(std::string_view d) {
  // Every server detail built here is cut to kMaxQuotedBytes, so callers may pass text taken from
  // an answer.
  return {ApiErrorKind::Server, shortened(d)};
}

std::string ApiError::message() const {
  switch (kind) {
    case ApiErrorKind::Network:
      return "network error: " + detail;
    case ApiErrorKind::Unauthorized:
      return "unauthorized";
    case ApiErrorKind::Conflict:
      return "email already registered";
    case ApiErrorKind::RateLimited:
      return "rate limited, try again shortly";
    case ApiErrorKind::Server:
      return "server error: " + detail;
  }
  // Reached only when `kind` holds none of the listed values.
  return "server error: " + detail;
}

struct ApiClient::Impl {
  // One easy handle per request keeps the client safe to share between threads; the share
  // handle lets those requests reuse connections and DNS answers.
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, so a request using the DNS cache does not block one
  // using the connection pool.
  std::mutex share_locks[CURL_LOCK_DATA_LAST];

  Impl() {
    share = curl_share_init();
    if (share) {
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
      curl_share_setopt(share, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      // A new connection resumes the TLS session of an earlier one: less work for both ends.
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }
  ~Impl() {
    if (share) curl_share_cleanup(share);
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[data].unlock();
  }
};

ApiClient::ApiClient(std::string_view canonical_address, std::chrono::milliseconds timeout)
    : base_(base_url(canonical_address)), timeout_(timeout) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  // Must come before Impl, whose constructor already calls curl.
  init_curl_once();
  impl_ = std::make_unique<Impl>();
}

ApiClient::~ApiClient() {
  // Takes no lock: no other thread may still be using the client when it is destroyed.
  wipe_string(access_token_);
}

void ApiClient::set_access_token(std::string token) {
  std::lock_guard lock(token_mutex_);
  // The old token is overwritten first, because the move assignment could release its buffer with
  // the characters still in it.
  wipe_string(access_token_);
  access_token_ = std::move(token);
}

// An empty id means that no tenant header is sent. Requests already under way keep the id they
// copied.
void ApiClient::set_active_tenant(std::string tenant_id) {
  std::lock_guard lock(tenant_mutex_);
  active_tenant_ = std::move(tenant_id);
}

std::string ApiClient::active_tenant() const {
  std::lock_guard lock(tenant_mutex_);
  return active_tenant_;
}

namespace {

struct Request {
  const char* method;
  // Appended to the base address as it stands, so it begins with "/" and any identifier in it must
  // already be percent-encoded.
  std::string_view path;
  std::string* body = nullptr;  // serialised JSON, wiped by the caller after sending
  bool credentials = true;
};

}  // namespace

// Sends one request and sorts out transport failures; status handling is the caller's.
static Result<HttpResponse, ApiError> perform(const std::string& base,
                                              std::chrono::milliseconds timeout, CURLSH* share,
                                              const Request& request, const std::string* token,
                                              const std::string* tenant) {
  HeaderList headers;
  if (request.credentials) {
    if (!header_value_ok(*token)) {
      return err(ApiError::network("the access token cannot be sent in a header"));
    }
    if (!header_value_ok(*tenant)) {
      return err(ApiError::network("the organisation id cannot be sent in a header"));
    }
    std::string line = "Authorization: Bearer " + *token;
    bool added = headers.add(line);
    wipe_string(line);
    if (!added) return err(ApiError::network("out of memory"));
    if (!tenant->empty() && !headers.add("X-Quillet-Tenant: " + *tenant)) {
      return err(ApiError::network("out of memory"));
    }
  }
  // curl's own defaults: no "Accept: */*", no "Expect: 100-continue".
  if (!headers.add("Accept:") || !headers.add("Expect:")) {
    return err(ApiError::network("out of memory"));
  }
  if (request.body && !headers.add("Content-Type: application/json")) {
    return err(ApiError::network("out of memory"));
  }

  CurlEasy easy;
  if (!easy.handle) return err(ApiError::network("could not create a request"));
  CURL* h = easy.handle;
  std::string url = base + "/api/v1" + std::string(request.path);
  char error_text[CURL_ERROR_SIZE] = {0};
  Answer answer;

  curl_blob ca = trusted_roots();
  bool setup_ok =
      curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &read_header) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer) == CURLE_OK &&
      // Idle connections kept for reuse, in the shared cache: curl's default of five would
      // close some of those the page's reads opened together.
      curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxIdleConnections) == CURLE_OK;
  // Our own roots, for TLS only: curl copies the bundle (over 200 KB) into every new
  // connection's settings, for plain HTTP (the loopback dev server) too. Redirects are not
  // followed, so a plain request never turns into a TLS one.
  if (base.rfind("https://", 0) == 0) {
    setup_ok = setup_ok && curl_easy_setopt(h, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    if (curl_ssl_ctx_callback installer = shared_roots_installer()) {
      setup_ok = setup_ok && curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, installer) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, shared_roots()) == CURLE_OK;
    } else {
      setup_ok = setup_ok && curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca) == CURLE_OK;
    }
  }
  if (share) setup_ok = setup_ok && curl_easy_setopt(h, CURLOPT_SHARE, share) == CURLE_OK;
  std::string_view method = request.method;
  if (method == "GET") {
    setup_ok = setup_ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else {
    if (method != "POST") {
      setup_ok = setup_ok && curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method) == CURLE_OK;
    }
    if (request.body) {
      setup_ok = setup_ok &&
                 curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(request.body->size())) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data()) == CURLE_OK;
    }
  }
  if (!setup_ok) return err(ApiError::network("could not set up the request"));

  CURLcode code = curl_easy_perform(h);
  HttpResponse reply;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  if (reply.status == 0) reply.status = answer.status;
  if (code != CURLE_OK) {
    // An error status whose body then fails to arrive still counts, with an empty body.
    bool error_status = reply.status != 0 && (reply.status < 200 || reply.status > 299);
    if (!error_status) {
      if (answer.too_large) return err(ApiError::network("the answer is too large"));
      std::string detail = error_text[0] ? std::string(error_text) : curl_easy_strerror(code);
      return err(ApiError::network(std::move(detail)));
    }
    answer.body.clear();
  }
  reply.body = std::move(answer.body);
  return reply;
}

namespace {

// 2xx passes; 401, 409, 429 and everything else become their API errors.
Result<std::string, ApiError> sort_status(HttpResponse reply) {
  if (reply.status >= 200 && reply.status <= 299) return std::move(reply.body);
  switch (reply.status) {
    case 401:
      return err(ApiError::unauthorized());
    case 409:
      return err(ApiError{ApiErrorKind::Conflict, {}});
    case 429:
      return err(ApiError{ApiErrorKind::RateLimited, {}});
    default:
      // Only the start of the body: it may be hundreds of mebibytes.
      return err(
          ApiError::server("HTTP " + std::to_string(reply.status) + ": " +
                           std::string(std::string_view(reply.body).substr(0, kMaxQuotedBytes))));
  }
}

}  // namespace

Result<std::string, ApiError> ApiClient::send(const char* method, std::string_view path,
                                              const Json* body, bool credentials) {
  std::string token;
  std::string tenant;
  if (credentials) {
    {
      // The lock is held only for the copy, so a slow transfer does not block set_access_token; a
      // token set meanwhile serves the next request.
      std::lock_guard lock(token_mutex_);
      token = access_token_;
    }
    std::lock_guard lock(tenant_mutex_);
    tenant = active_tenant_;
  }
  std::string text;
  if (body) {
    // dump() can throw, so the exception is turned into an ApiError here, and the token copy is
    // wiped on this path too.
    try {
      text = body->dump();
    } catch (const std::exception& e) {
      wipe_string(text);
      wipe_string(token);
      return err(ApiError::network(std::string("the request body cannot be written: ") + e.what()));
    }
  }
  Request request{method, path, body ? &text : nullptr, credentials};
  auto reply = perform(base_, timeout_, impl_->share, request, &token, &tenant);
  // Both are wiped before the reply is looked at, so success and failure are covered alike.
  wipe_string(text);
  wipe_string(token);
  if (!reply) return err(std::move(reply).error());
  return sort_status(std::move(reply).value());
}

namespace {

// A failure from send() passes through unchanged. Text that does not parse becomes a server error
// even though its status was 2xx. `strict` chooses the parser: get() takes the plain one,
// get_record() and get_public() the other.
Result<Json, ApiError> parse_answer(Result<std::string, ApiError> text, bool strict) {
  if (!text) return err(std::move(text).error());
  auto parsed = strict ? parse_json(*text) : parse_json_plain(*text);
  if (!parsed) return err(ApiError::server(std::move(parsed).error()));
  return std::move(parsed).value();
}

}  // namespace

Result<Json, ApiError> ApiClient::get(std::string_view path) {
  return parse_answer(send("GET", path, nullptr, true), false);
}

Result<Json, ApiError> ApiClient::get_record(std::string_view path) {
  return parse_answer(send("GET", path, nullptr, true), true);
}

Result<std::string, ApiError> ApiClient::get_text(std::string_view path) {
  return send("GET", path, nullptr, true);
}

Result<Json, ApiError> ApiClient::get_public(std::string_view path) {
  return parse_answer(send("GET", path, nullptr, false), true);
}

Result<std::string, ApiError> ApiClient::post(std::string_view path, const Json& body,
                                              bool credentials) {
  return send("POST", path, &body, credentials);
}

Result<void, ApiError> ApiClient::put(std::string_view path, const Json& body) {
  // The answer's body is dropped; only the status decides. patch() and del() do the same.
  auto answer = send("PUT", path, &body, true);
  if (!answer) return err(std::move(answer).error());
  return {};
}

Result<void, ApiError> ApiClient::patch(std::string_view path, const Json& body) {
  auto answer = send("PATCH", path, &body, true);
  if (!answer) return err(std::move(answer).error());
  return {};
}

Result<void, ApiError> ApiClient::del(std::string_view path) {
  auto answer = send("DELETE", path, nullptr, true);
  if (!answer) return err(std::move(answer).error());
  return {};
}

void ApiClient::open_connections(size_t count) {
  std::vector<std::thread> openers;
  openers.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    try {
      openers.emplace_back([this] { (void)send("OPTIONS", "/auth/prelogin", nullptr, false); });
    } catch (const std::system_error&) {
      break;  // no thread to spare: fewer connections open early, nothing else lost
    }
  }
  for (auto& opener : openers) opener.join();
}

Result<TokenPair, ApiError> ApiClient::refresh(std::string_view refresh_token) {
  Json body = Json::object();
  body["refreshToken"] = std::string(refresh_token);
  // Sent without credentials: the refresh token in the body stands in for the access token, which
  // may have expired.
  auto answer = post("/auth/refresh", body, false);
  if (body["refreshToken"].is_string()) wipe_string(body["refreshToken"].get_ref<std::string&>());
  if (!answer) return err(std::move(answer).error());
  auto parsed = parse_json(*answer);
  // Wiped before the parse result is checked, so the raw tokens do not stay in this buffer when
  // parsing fails.
  wipe_string(*answer);
  if (!parsed) return err(ApiError::server(std::move(parsed).error()));
  RecordReader reader(*parsed, "TokenPair");
  TokenPair pair;
  pair.access_token = reader.string("accessToken");
  pair.refresh_token = reader.string("refreshToken");
  // The pair now has its own strings, so those left in the parsed object are overwritten. Only
  // top-level strings are reached.
  if (parsed->is_object()) {
    for (auto& value : *parsed) {
      if (value.is_string()) wipe_string(value.get_ref<std::string&>());
    }
  }
  // One field may have been read before the other failed, so both are wiped. The client's current
  // access token stays in place.
  if (!reader.ok()) {
    wipe_string(pair.access_token);
    wipe_string(pair.refresh_token);
    return err(ApiError::server(reader.error()));
  }
  // Only the access token is kept by the client; the caller must store the new refresh token from
  // the returned pair.
  set_access_token(pair.access_token);
  return pair;
}

}  // namespace quillet::core

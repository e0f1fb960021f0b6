#pragma once
// Blocking JSON client for the vault server under base + "/api/v1".
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::core {

enum class ApiErrorKind { Network, Unauthorized, Conflict, RateLimited, Server };

struct ApiError {
  ApiErrorKind kind;
  std::string detail;  // for Network and Server
  // "network error: {detail}", "unauthorized", "email already registered",
  // "rate limited, try again shortly", "server error: {detail}"
  std::string message() const;
  static ApiError network(std::string d) { return {ApiErrorKind::Network, std::move(d)}; }
  // The detail may quote what the server sent: it is cut to a message's length.
  static ApiError server(std::string_view d);
  static ApiError unauthorized() { return {ApiErrorKind::Unauthorized, {}}; }
};

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
};

class ApiClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

  // `canonical_address` as made by canonical_server_address().
  explicit ApiClient(std::string_view canonical_address,
                     std::chrono::milliseconds timeout = kDefaultTimeout);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  const std::string& base() const { return base_; }

  void set_access_token(std::string token);
  void set_active_tenant(std::string tenant_id);  // empty: no organisation header
  std::string active_tenant() const;

  // Paths begin with "/" and may carry a query. Bodies are compact JSON and the
  // serialised body is wiped after sending.
  Result<Json, ApiError> get(std::string_view path);  // credentials, answer parsed
  // As get, but a key repeated in one object is kept marked for RecordReader to refuse.
  Result<Json, ApiError> get_record(std::string_view path);
  Result<Json, ApiError> get_public(std::string_view path);  // no credentials, answer parsed
  // Credentials; the answer's text unread, for the caller to check and hand on.
  Result<std::string, ApiError> get_text(std::string_view path);
  // Answer body returned unread as text for the caller to parse.
  Result<std::string, ApiError> post(std::string_view path, const Json& body, bool credentials);
  Result<void, ApiError> put(std::string_view path, const Json& body);
  Result<void, ApiError> patch(std::string_view path, const Json& body);
  Result<void, ApiError> del(std::string_view path);

  // Opens `count` connections to the server at once (for TLS, each with its handshake) and
  // leaves them to be reused, so that a burst of requests later (the reads of the page after
  // sign-in) finds them open rather than waiting for handshakes. Each carries an OPTIONS
  // request, which changes nothing and whose answer is not read; failures are ignored.
  // Blocks until they are done.
  void open_connections(size_t count);

  // POST /auth/refresh; on success installs the new access token.
  Result<TokenPair, ApiError> refresh(std::string_view refresh_token);

 private:
  struct Impl;
  Result<std::string, ApiError> send(const char* method, std::string_view path, const Json* body,
                                     bool credentials);
  std::string base_;
  std::chrono::milliseconds timeout_;
  mutable std::mutex token_mutex_;
  std::string access_token_;
  mutable std::mutex tenant_mutex_;
  std::string active_tenant_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::core

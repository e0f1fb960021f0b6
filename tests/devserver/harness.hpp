/*
 * Tests build a RunningServer, which opens a DevServer, binds it and runs it on a second thread,
 * then call the API through send or its get, post and put wrappers and get an Answer back. A
 * session comes from sign_in, which goes through HTTP and checks that the password opens the vault
 * key, or from session_of, which issues tokens straight from the App. The test thread and the
 * server thread share that App, so the store lookups made here hold its mutex.
 */
#pragma once
// Runs the dev server in-process on a free loopback port and speaks to it over HTTP, signing
// in the way the console does (prelogin, Argon2id, authentication key).
#include <httplib.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "options.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/json.hpp"
#include "server.hpp"
#include "tokens.hpp"

namespace quillet::devserver::testing {

using Json = core::Json;

// The default of sign_in and so what token_of uses; an account with another password needs sign_in
// with that password given.
inline const std::string kPassword = "correct horse battery staple";

// Status is the HTTP status, or -1 with the body "transport failure" when no response arrived.
struct Answer {
  int status = 0;
  std::string body;
  // Parsing does not throw: a body that is not JSON gives a discarded value, so check the status
  // before reading fields.
  Json json() const { return Json::parse(body, nullptr, false); }
};

struct Tokens {
  std::string access;
  std::string refresh;
  Json login;  // the whole LoginData
};

class RunningServer {
 public:
  explicit RunningServer(Options options = {}) {
    // Overrides the caller's port: 0 lets the system pick a free one, which bind() then reports.
    options.port = 0;
    auto opened = DevServer::open(std::move(options));
    if (!opened) throw std::runtime_error(opened.error());
    server_ = std::move(*opened);
    port_ = server_->bind();
    if (port_ <= 0) throw std::runtime_error("bind failed");
    // The lambda uses this object, so the thread starts only once server_ and port_ are set. The
    // loop below then polls every 5 ms, so that a test's first request does not race the start of
    // the server.
    thread_ = std::thread([this] { server_->run(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~RunningServer() {
    // Stop comes before join, since join waits for run() to return.
    server_->stop();
    thread_.join();
  }
  // The thread holds this, so the object must stay at one address.
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  DevServer& server() { return *server_; }
  App& app() { return server_->app(); }
  int port() const { return port_; }

  Answer send(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& token = "", const std::string& tenant = "") const {
    // A new client for each call, so no connection state passes from one request to the next.
    httplib::Client client("127.0.0.1", port_);
    httplib::Headers headers;
    // An empty token or tenant leaves its header out altogether, which is how a test makes an
    // anonymous call.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    if (!tenant.empty()) headers.emplace("X-Quillet-Tenant", tenant);
    std::string url = "/api/v1" + path;
    auto r = [&] {
      if (method == "GET") return client.Get(url, headers);
      if (method == "POST") return client.Post(url, headers, body, "application/json");
      if (method == "PUT") return client.Put(url, headers, body, "application/json");
      if (method == "PATCH") return client.Patch(url, headers, body, "application/json");
      // Every method name not matched above ends up here as DELETE, and the body is dropped.
      return client.Delete(url, headers);
    }();
    if (!r) return Answer{-1, "transport failure"};
    return Answer{r->status, r->body};
  }
  Answer get(const std::string& path, const std::string& token = "",
             const std::string& tenant = "") {
    return send("GET", path, "", token, tenant);
  }
  Answer post(const std::string& path, const Json& body, const std::string& token = "",
              const std::string& tenant = "") {
    return send("POST", path, body.dump(), token, tenant);
  }
  Answer put(const std::string& path, const Json& body, const std::string& token = "",
             const std::string& tenant = "") {
    return send("PUT", path, body.dump(), token, tenant);
  }

  // The console's sign-in: prelogin, Argon2id with the answered costs, login.
  core::Result<Tokens, std::string> sign_in(const std::string& email,
                                            const std::string& password = kPassword) {
    Answer pre = post("/auth/prelogin", Json{{"email", email}});
    if (pre.status != 200) return core::err("prelogin " + std::to_string(pre.status));
    Json kdf = pre.json()["kdf"];
    core::WireKdf wire;
    wire.memory_kib = kdf["memoryKiB"].get<uint32_t>();
    wire.iterations = kdf["iterations"].get<uint32_t>();
    wire.parallelism = kdf["parallelism"].get<uint32_t>();
    wire.salt = kdf["salt"].get<std::string>();
    auto keys = core::derive_account_keys(password, wire);
    if (!keys) return core::err(keys.error());
    // Only the authentication key is sent; the encryption key stays on this side.
    Answer login = post(
        "/auth/login",
        Json{{"email", email}, {"authKey", core::base64_encode(keys->authentication_key.span())}});
    if (login.status != 200) return core::err("login " + std::to_string(login.status));
    Json data = login.json();
    auto wrapped = core::base64_decode(data["wrappedVaultKey"].get<std::string>());
    // A 200 is not enough: the returned vault key must also open with the key derived from the
    // password.
    if (!wrapped || !core::unwrap_vault_key(keys->encryption_key, *wrapped)) {
      return core::err(std::string("vault key does not open"));
    }
    return Tokens{data["accessToken"], data["refreshToken"], data};
  }

  // Signs in or fails the test.
  std::string token_of(const std::string& email) {
    // After a failure the test goes on with an empty token, which send treats as no token.
    auto tokens = sign_in(email);
    EXPECT_TRUE(tokens) << (tokens ? "" : tokens.error());
    return tokens ? tokens->access : std::string();
  }

  // A session for the account without the Argon2id round trip (the sign-in itself is
  // covered by the auth tests).
  std::string session_of(const std::string& email) {
    // One lock covers both the lookup and the issuing, hence the unlocked variant of the lookup.
    std::lock_guard lock(app().mutex);
    return issue_tokens(app(), user_id_unlocked(email)).access_token;
  }

  // Id of an account or organisation by its e-mail / name, read from the store.
  std::string user_id(const std::string& email) {
    std::lock_guard lock(app().mutex);
    return user_id_unlocked(email);
  }
  std::string tenant_id(const std::string& name) {
    std::lock_guard lock(app().mutex);
    // An unknown name gives an empty string, not an error.
    return app().db.text("SELECT id FROM tenants WHERE name = ?1", name).value_or("");
  }

 private:
  // The caller must hold app().mutex.
  std::string user_id_unlocked(const std::string& email) {
    return app().db.text("SELECT id FROM users WHERE email = ?1", email).value_or("");
  }
  std::unique_ptr<DevServer> server_;
  std::thread thread_;
  int port_ = 0;
};

inline Options options_with(const std::string& seed) {
  Options o;
  o.seed = seed;
  return o;
}

}  // namespace quillet::devserver::testing

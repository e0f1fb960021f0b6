#pragma once
// The server's shared state and the route table. Every request runs under one lock: the
// store is a single SQLite connection and a development server needs no more.
#include <httplib.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "http.hpp"
#include "options.hpp"
#include "quillet/core/secret.hpp"
#include "store.hpp"

namespace quillet::devserver {

// The signed-in account behind a bearer token, and the organisation it acts on.
struct Caller {
  std::string user_id;
  std::string email;
  std::string role;
  std::string tenant_id;      // own organisation
  std::string active_tenant;  // from "X-Quillet-Tenant", else own
  Json permissions;           // delegated permissions, an object (maybe empty)
};

struct Call {
  const httplib::Request& req;
  std::optional<Caller> caller;
  std::string param(size_t index) const { return req.matches[index].str(); }
  const Caller& who() const { return *caller; }
  std::string ip() const { return req.remote_addr; }
};

class App {
 public:
  explicit App(Options options);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Options options;
  Db db;
  std::mutex mutex;
  // Keys made from the server's own secret (kept in the store's meta table).
  core::SecretBytes prelogin_key;
  core::SecretBytes settings_key;
  bool seeded_now = false;

  // Milliseconds for a new audit entry: never equal to or before the previous one, so that
  // paging by time is exact.
  int64_t next_audit_ms();

 private:
  int64_t last_audit_ms_ = 0;
};

using Handler = std::function<Reply(App&, const Call&)>;

enum class Access { Public, SignedIn };

class Router {
 public:
  Router(App& app, httplib::Server& server) : app_(app), server_(server) {}
  void get(const char* pattern, Access access, Handler handler);
  void post(const char* pattern, Access access, Handler handler);
  void put(const char* pattern, Access access, Handler handler);
  void patch(const char* pattern, Access access, Handler handler);
  void del(const char* pattern, Access access, Handler handler);

 private:
  httplib::Server::Handler wrap(Access access, Handler handler);
  App& app_;
  httplib::Server& server_;
};

}  // namespace quillet::devserver

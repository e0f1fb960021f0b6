#pragma once
// The server's shared state and the signed-in account a request acts for.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "options.hpp"
#include "quillet/core/secret.hpp"
#include "route_answer.hpp"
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

}  // namespace quillet::devserver

#pragma once
// Puts a signed-in session straight into an AdminState, for tests of the signed-in commands
// that do not go through sign-in.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "quillet/backend/admin_state.hpp"

namespace quillet::testing {

struct SessionSpec {
  std::string user_id = "admin-1";
  std::string email = "admin@acme.test";
  std::string tenant_id = "tenant-root";
  std::string role = "root_admin";
  std::string access_token = "access-1";
  std::string refresh_token = "refresh-1";
  std::chrono::milliseconds timeout = core::ApiClient::kDefaultTimeout;
};

// `address` is the canonical server address, e.g. FakeVaultServer::address().
inline void sign_in_directly(backend::AdminState& state, const std::string& address,
                             const SessionSpec& spec = {}) {
  backend::Session session;
  session.api = std::make_shared<core::ApiClient>(address, spec.timeout);
  session.api->set_access_token(spec.access_token);
  session.user_id = spec.user_id;
  session.email = spec.email;
  session.server_address = address;
  session.tenant_id = spec.tenant_id;
  session.role = spec.role;
  session.refresh_token = spec.refresh_token;
  session.sharing_private_key = core::SecretBytes(32);
  std::lock_guard lock(state.session_mutex);
  state.session = std::move(session);
}

inline std::string stored_refresh_token(backend::AdminState& state) {
  std::lock_guard lock(state.session_mutex);
  return state.session ? state.session->refresh_token : std::string();
}

}  // namespace quillet::testing

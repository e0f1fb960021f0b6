#include <mutex>

#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/session_call.hpp"

namespace quillet::backend {

CommandResult admin_status(AdminState& state) {
  std::lock_guard lock(state.session_mutex);
  return status_record(state.session ? &*state.session : nullptr);
}

CommandResult admin_logout(AdminState& state) {
  {
    // Destroying the session wipes its sharing private key.
    std::lock_guard lock(state.session_mutex);
    state.session.reset();
  }
  {
    std::lock_guard lock(state.pending_mutex);
    state.pending.reset();
  }
  std::lock_guard lock(state.session_mutex);
  return status_record(nullptr);
}

CommandResult set_active_tenant(AdminState& state, const std::optional<std::string>& tenant_id) {
  return with_session(state, [&](Session& session) -> CommandResult {
    session.api->set_active_tenant(tenant_id.value_or(std::string()));
    return core::Json(nullptr);
  });
}

}  // namespace quillet::backend

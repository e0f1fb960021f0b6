#pragma once
// Installs a finished sign-in as the signed-in session.
#include "quillet/backend/admin_state.hpp"

namespace quillet::backend::keys {

// Takes the session lock only for the swap; a previous session is discarded (its sharing
// private key is wiped). Answers the status record of the new session.
inline core::Json store_session(AdminState& state, Session session) {
  SessionSlot previous;
  core::Json status;
  {
    std::lock_guard lock(state.session_mutex);
    previous = std::move(state.session);
    state.session = std::move(session);
    state.session->last_activity = state.clock();  // the idle timer starts at sign-in
    status = status_record(&*state.session);
  }
  return status;  // `previous` is released outside the lock
}

}  // namespace quillet::backend::keys

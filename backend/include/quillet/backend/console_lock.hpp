#pragma once
// Locking the signed-in console: by request, after idle time, and unlocking it again with the
// master password. A locked session keeps its server session and tokens but no key.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "quillet/backend/admin_state.hpp"
#include "quillet/backend/session_request.hpp"

namespace quillet::backend {

inline constexpr const char* kLocked = kSessionLocked;
inline constexpr uint32_t kDefaultAutoLockMinutes = 15;
inline constexpr uint32_t kMaxAutoLockMinutes = 1440;

// The minutes the idle timer runs for: the console's setting, capped by the organisation's
// policy when it has one. Needs session_mutex held.
uint32_t auto_lock_minutes(AdminState& state, const Session& session);
// Locks the session when it has been idle past its minutes; true when it is locked now. Takes
// session_mutex.
bool lock_if_idle(AdminState& state);
// Wipes every key of the session and marks it locked. Needs session_mutex held.
void lock_session(Session& session);
// Policies read or saved after sign-in: when they are the signed-in organisation's, the idle
// timer follows their maxAutoLockMinutes from now on. A read only ever shortens it: it may have
// been answered before a save of this console's that it overtook. Needs session_mutex held.
enum class PolicySeen { read, saved };
void follow_lock_policy(Session& session, const core::Json& policies, PolicySeen seen);
// {"locked", "minutes", "setting", "policy", "lockInSeconds"}. Needs session_mutex held.
core::Json auto_lock_record(AdminState& state, Session& session);

// The commands of the table's "Session" section that lock, unlock and time the console.
CommandResult lock_console(AdminState& state);
CommandResult unlock_console(AdminState& state, std::string& master_password);
// The page saw keyboard or pointer input; answers auto_lock_record.
CommandResult console_activity(AdminState& state);
// The console's own minutes (1 to the policy's, or to kMaxAutoLockMinutes without one),
// kept in the data folder.
CommandResult set_auto_lock(AdminState& state, const core::Json& minutes);

// Runs lock_if_idle on its own thread, so that a page that stops calling still locks.
class AutoLockWatch {
 public:
  explicit AutoLockWatch(AdminState& state);
  ~AutoLockWatch();
  AutoLockWatch(const AutoLockWatch&) = delete;
  AutoLockWatch& operator=(const AutoLockWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::backend

/*
 * Supplies a clock reading for measuring elapsed time, and the sign-in status as JSON with the
 * same keys whether or not there is a session.
 */
#include "quillet/backend/admin_state.hpp"

#include <time.h>

#include "quillet/core/server_address.hpp"

namespace quillet::backend {

// The zero point is arbitrary, so subtract two readings; wall-clock changes do not disturb the
// difference.
std::chrono::nanoseconds boot_time() {
  timespec now{};
#ifdef CLOCK_BOOTTIME
  ::clock_gettime(CLOCK_BOOTTIME, &now);
#else
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // macOS: counts sleep already
#endif
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Tests just the pointer: a locked session still reports signedIn true. Takes no lock itself.
core::Json status_record(const Session* session) {
  core::Json record = core::Json::object();
  if (session) {
    record["signedIn"] = true;
    record["userId"] = session->user_id;
    record["email"] = session->email;
    record["serverUrl"] = session->server_address;
    record["tenantId"] = session->tenant_id;
    record["role"] = session->role;
    return record;
  }
  record["signedIn"] = false;
  record["userId"] = nullptr;
  record["email"] = nullptr;
  if (auto remembered = core::read_remembered_server()) {
    record["serverUrl"] = *remembered;
  } else {
    record["serverUrl"] = nullptr;
  }
  record["tenantId"] = nullptr;
  record["role"] = nullptr;
  return record;
}

}  // namespace quillet::backend

#pragma once
// The administration command pattern: session check, one request, and on "unauthorized"
// one token refresh and one repeat of the same request.
#include <string>
#include <type_traits>
#include <utility>

#include "quillet/backend/admin_state.hpp"

namespace quillet::backend {

inline constexpr const char* kNotSignedIn = "not signed in";
inline constexpr const char* kSessionExpired = "session expired; sign in again";

// The command table's answer to a command that needs a key while the console is locked.
inline constexpr const char* kSessionLocked = "locked; enter your master password to unlock";

// Takes the session lock for the whole of `body(Session&)`; "not signed in" without a session.
// A session locked after the table's check (by a command on another thread) is refused too.
template <class F>
CommandResult with_session(AdminState& state, F&& body) {
  std::lock_guard lock(state.session_mutex);
  if (!state.session) return core::err(std::string(kNotSignedIn));
  if (state.session->locked) return core::err(std::string(kSessionLocked));
  return std::forward<F>(body)(*state.session);
}

namespace detail {
template <class R>
struct ResultValue;
template <class T, class E>
struct ResultValue<core::Result<T, E>> {
  using type = T;
};
}  // namespace detail

// `request()` returns core::Result<T, core::ApiError>; the answer is its value or the final
// error's message text.
template <class F, class T = typename detail::ResultValue<std::invoke_result_t<F&>>::type>
core::Result<T, std::string> authed(Session& session, F&& request) {
  auto first = request();
  if (first) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(first).value();
    }
  }
  if (first.error().kind != core::ApiErrorKind::Unauthorized) {
    return core::err(first.error().message());
  }
  auto pair = session.api->refresh(session.refresh_token);
  if (!pair) return core::err(std::string(kSessionExpired));
  session.refresh_token = std::move(pair->refresh_token);
  auto second = request();
  if (second) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(second).value();
    }
  }
  return core::err(second.error().message());
}

}  // namespace quillet::backend

#pragma once
// The administration command pattern: session check, one request, and on "unauthorized"
// one token refresh and one repeat of the same request.
//
// The session lock guards the session's state and its tokens, not the wait for the network:
// a command holds it while it works on the session, and authed lets go of it while the
// request is out, so reads running on other threads go out at the same time. The command
// keeps its own reference to the session meanwhile, and once the session has been signed
// out or replaced its next request is not sent.
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "quillet/backend/admin_state.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::backend {

inline constexpr const char* kNotSignedIn = "not signed in";
inline constexpr const char* kSessionExpired = "session expired; sign in again";

// The command table's answer to a command that needs a key while the console is locked.
inline constexpr const char* kSessionLocked = "locked; enter your master password to unlock";

// The session lock held by a with_session body on this thread, and the session it holds.
class SessionHold {
 public:
  explicit SessionHold(AdminState& state)
      : state_(state),
        lock_(state.session_mutex),
        session_(state.session.shared()),
        outer_(current_) {
    current_ = this;
  }
  ~SessionHold() { current_ = outer_; }
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;

  Session* session() const { return session_.get(); }
  // The hold of this thread over `session`, or null (a handler called without with_session).
  static SessionHold* of(const Session& session) {
    for (SessionHold* hold = current_; hold; hold = hold->outer_) {
      if (hold->session_.get() == &session) return hold;
    }
    return nullptr;
  }
  // Whether the session held is still the signed-in one; call with the lock held.
  bool current() const { return state_.session.shared() == session_; }
  std::unique_lock<std::mutex>& lock() { return lock_; }

 private:
  AdminState& state_;
  std::unique_lock<std::mutex> lock_;
  std::shared_ptr<Session> session_;
  SessionHold* outer_;
  static inline thread_local SessionHold* current_ = nullptr;
};

// Takes the session lock for `body(Session&)` (authed lets go of it while a request is out);
// "not signed in" without a session. A session locked after the table's check (by a command on
// another thread) is refused too.
template <class F>
CommandResult with_session(AdminState& state, F&& body) {
  SessionHold hold(state);
  if (!hold.session()) return core::err(std::string(kNotSignedIn));
  if (hold.session()->locked) return core::err(std::string(kSessionLocked));
  return std::forward<F>(body)(*hold.session());
}

namespace detail {
template <class R>
struct ResultValue;
template <class T, class E>
struct ResultValue<core::Result<T, E>> {
  using type = T;
};

// Lets go of the session lock (when this thread holds one) until it goes out of scope.
class SessionUnlocked {
 public:
  explicit SessionUnlocked(SessionHold* hold) : hold_(hold) {
    if (hold_) hold_->lock().unlock();
  }
  ~SessionUnlocked() { relock(); }
  SessionUnlocked(const SessionUnlocked&) = delete;
  SessionUnlocked& operator=(const SessionUnlocked&) = delete;
  void relock() {
    if (hold_ && !hold_->lock().owns_lock()) hold_->lock().lock();
  }

 private:
  SessionHold* hold_;
};

// After an "unauthorized" to a request sent at token generation `seen`: whether a fresh token
// is there to repeat it with. Refreshes only when no one else has since `seen`, so a burst of
// "unauthorized" answers costs one refresh; called with the session lock let go of.
inline bool refreshed_since(Session& session, SessionHold* hold, uint64_t seen) {
  std::lock_guard refreshing(*session.refresh_mutex);
  std::string refresh_token;
  {
    std::unique_lock<std::mutex> lock;
    if (hold) lock = std::unique_lock(*hold->lock().mutex());
    if (session.token_generation != seen) return !session.last_refresh_failed;
    refresh_token = session.refresh_token;
  }
  auto pair = session.api->refresh(refresh_token);
  core::wipe_string(refresh_token);
  std::unique_lock<std::mutex> lock;
  if (hold) lock = std::unique_lock(*hold->lock().mutex());
  ++session.token_generation;
  session.last_refresh_failed = !pair;
  if (!pair) return false;
  core::wipe_string(session.refresh_token);
  session.refresh_token = std::move(pair->refresh_token);
  core::wipe_string(pair->access_token);
  return true;
}
}  // namespace detail

// `request()` returns core::Result<T, core::ApiError>; the answer is its value or the final
// error's message text. The session lock is let go of while the request is out; a session
// signed out meanwhile answers "not signed in", whatever the server said, and one locked
// meanwhile keeps the answer but sends no further request.
template <class F, class T = typename detail::ResultValue<std::invoke_result_t<F&>>::type>
core::Result<T, std::string> authed(Session& session, F&& request) {
  SessionHold* hold = SessionHold::of(session);
  if (hold && !hold->current()) return core::err(std::string(kNotSignedIn));
  // Locked while an earlier request of this command was out: nothing more goes to the server.
  if (hold && session.locked) return core::err(std::string(kSessionLocked));
  const uint64_t seen = session.token_generation;
  core::Result<T, std::string> answer = [&]() -> core::Result<T, std::string> {
    detail::SessionUnlocked unlocked(hold);
    auto first = request();
    if (!first && first.error().kind == core::ApiErrorKind::Unauthorized) {
      if (!detail::refreshed_since(session, hold, seen)) {
        return core::err(std::string(kSessionExpired));
      }
      first = request();
    }
    if (!first) return core::err(first.error().message());
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(first).value();
    }
  }();
  if (hold && !hold->current()) return core::err(std::string(kNotSignedIn));
  return answer;
}

}  // namespace quillet::backend

#pragma once
// The four shapes of an administration command: read and pass through, post and pass
// through, post and decode, act. Each is the administration command pattern around one request.
#include <string>
#include <utility>

#include "quillet/backend/session_request.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/json_check.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::backend::detail {

// A server's answer handed on as it came when it is plainly one JSON value; otherwise read
// in full, so that anything the reader accepts still arrives (rewritten) and anything else
// is the reader's error.
inline core::Result<CommandValue, core::ApiError> hand_on(std::string text) {
  if (core::is_plain_json(text)) return CommandValue::from_checked_text(std::move(text));
  auto parsed = core::parse_json_plain(text);
  if (!parsed) return core::err(core::ApiError::server(std::move(parsed).error()));
  return CommandValue(std::move(parsed).value());
}

// GET with the session's credentials (one refresh and repeat on "unauthorized"), answer
// handed on.
inline core::Result<CommandValue, std::string> authed_get(Session& session,
                                                          const std::string& path) {
  return authed(session, [&]() -> core::Result<CommandValue, core::ApiError> {
    auto answer = session.api->get_text(path);
    if (!answer) return core::err(std::move(answer).error());
    return hand_on(std::move(answer).value());
  });
}

inline CommandResult get_pass_through(AdminState& state, const std::string& path) {
  return with_session(state, [&](Session& session) { return authed_get(session, path); });
}

// POST whose answer is handed on as the server's JSON, key order kept.
inline CommandResult post_pass_through(AdminState& state, const std::string& path,
                                       const core::Json& body) {
  return with_session(state, [&](Session& session) -> CommandResult {
    return authed(session, [&]() -> core::Result<core::Json, core::ApiError> {
      auto answer = session.api->post(path, body, true);
      if (!answer) return core::err(std::move(answer).error());
      auto parsed = core::parse_json_plain(*answer);
      core::wipe_string(*answer);  // may hold a secret shown once (a new provisioning token)
      if (!parsed) return core::err(core::ApiError::server(std::move(parsed).error()));
      return std::move(parsed).value();
    });
  });
}

template <class Request>
CommandResult act(AdminState& state, Request request) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto done = authed(session, [&] { return request(*session.api); });
    if (!done) return core::err(std::move(done).error());
    return core::Json(nullptr);
  });
}

}  // namespace quillet::backend::detail

#pragma once
// The four shapes of an administration command: read and pass through, post and pass
// through, post and decode, act. Each is the administration command pattern around one request.
#include <string>
#include <utility>

#include "quillet/backend/session_call.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::backend::detail {

inline CommandResult get_pass_through(AdminState& state, const std::string& path) {
  return with_session(state, [&](Session& session) -> CommandResult {
    return authed(session, [&] { return session.api->get(path); });
  });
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

#include "../keys/pinned_keys.hpp"
#include "admin_request.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/core/listed_keys.hpp"
#include "quillet/core/percent_encoding.hpp"

namespace quillet::backend {

using core::Json;

namespace {

std::string user_path(const std::string& user_id) {
  return "/admin/users/" + core::path_segment(user_id);
}

}  // namespace

// The list goes on as the server's text; the sharing keys in it are pinned on the way (read
// in the same pass that checks the text), and a store that cannot be read or written stops
// the list with its reason.
CommandResult list_users(AdminState& state) {
  return with_session(state, [&](Session& session) -> CommandResult {
    std::optional<std::vector<core::ListedKey>> listed;
    auto answer = authed(session, [&]() -> core::Result<CommandValue, core::ApiError> {
      auto text = session.api->get_text("/admin/users");
      if (!text) return core::err(std::move(text).error());
      listed = core::check_and_list_keys(*text);
      if (listed) return CommandValue::from_checked_text(std::move(text).value());
      return detail::hand_on(std::move(text).value());
    });
    if (!answer) return answer;
    auto noted = listed ? keys::note_listed_keys(session, *listed)
                        : keys::note_listed_keys(session, answer->dump());
    if (!noted) return core::err(std::move(noted).error());
    return answer;
  });
}

CommandResult set_user_role(AdminState& state, const std::string& user_id,
                            const std::string& role) {
  Json body = Json::object();
  body["role"] = role;
  return detail::act(
      state, [&](core::ApiClient& api) { return api.put(user_path(user_id) + "/role", body); });
}

CommandResult set_user_permissions(AdminState& state, const std::string& user_id,
                                   const Json& permissions) {
  return detail::act(state, [&](core::ApiClient& api) {
    return api.put(user_path(user_id) + "/permissions", permissions);
  });
}

CommandResult set_user_active(AdminState& state, const std::string& user_id, bool active) {
  Json body = Json::object();
  body["active"] = active;
  return detail::act(
      state, [&](core::ApiClient& api) { return api.put(user_path(user_id) + "/active", body); });
}

CommandResult list_user_devices(AdminState& state, const std::string& user_id) {
  return detail::get_pass_through(state, user_path(user_id) + "/devices");
}

}  // namespace quillet::backend

#include "admin_request.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/core/percent_encoding.hpp"

namespace quillet::backend {

using core::Json;

namespace {

std::string user_path(const std::string& user_id) {
  return "/admin/users/" + core::path_segment(user_id);
}

}  // namespace

CommandResult list_users(AdminState& state) {
  return detail::get_pass_through(state, "/admin/users");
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

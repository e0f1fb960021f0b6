/*
 * Turns group actions into requests under /admin/groups. Listing hands the server's JSON on, while
 * creating, deleting and changing membership go through detail::act, which answers null on
 * success. The request lambdas may run again after a credential refresh, so they only read what
 * they capture.
 */
#include "admin_request.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "quillet/core/utf8.hpp"

namespace quillet::backend {

using core::Json;

namespace {

std::string group_path(const std::string& group_id) {
  return "/admin/groups/" + core::path_segment(group_id);
}

}  // namespace

CommandResult list_groups(AdminState& state) {
  return detail::get_pass_through(state, "/admin/groups");
}

CommandResult create_group(AdminState& state, const std::string& name) {
  Json body = Json::object();
  body["name"] = std::string(core::trim_unicode_whitespace(name));
  // The return type is spelled out because the server's answer is dropped: act needs to know just
  // whether the request succeeded.
  return detail::act(state, [&](core::ApiClient& api) -> core::Result<void, core::ApiError> {
    auto answer = api.post("/admin/groups", body, true);
    if (!answer) return core::err(std::move(answer).error());
    return {};
  });
}

CommandResult delete_group(AdminState& state, const std::string& group_id) {
  return detail::act(state, [&](core::ApiClient& api) { return api.del(group_path(group_id)); });
}

// Adding and removing use the same path and differ in the method: for g1 and u2, PUT or DELETE on
// /admin/groups/g1/members/u2.
CommandResult set_group_member(AdminState& state, const std::string& group_id,
                               const std::string& user_id, bool member) {
  std::string path = group_path(group_id) + "/members/" + core::path_segment(user_id);
  return detail::act(state, [&](core::ApiClient& api) {
    return member ? api.put(path, Json::object()) : api.del(path);
  });
}

}  // namespace quillet::backend

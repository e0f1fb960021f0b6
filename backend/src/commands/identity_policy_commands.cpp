// The table's "Identity and policies" section: the single sign-on settings, the provisioning
// tokens and the organisation's policies.
#include "admin_request.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/console_lock.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "quillet/core/utf8.hpp"

namespace quillet::backend {

using core::Json;

// The SSO settings go to the caller through get_pass_through, so no field of them is read here.
CommandResult get_sso_config(AdminState& state) {
  return detail::get_pass_through(state, "/admin/sso-config");
}

CommandResult set_sso_config(AdminState& state, const Json& config) {
  // The configuration is sent as given, and this function checks none of its fields.
  return detail::act(state,
                     [&](core::ApiClient& api) { return api.put("/admin/sso-config", config); });
}

CommandResult test_sso_config(AdminState& state) {
  // The body is an empty object, so the test request carries no settings from the caller.
  return detail::post_pass_through(state, "/admin/sso-config/test", Json::object());
}

CommandResult list_scim_tokens(AdminState& state) {
  return detail::get_pass_through(state, "/admin/scim-tokens");
}

CommandResult create_scim_token(AdminState& state, const std::string& name) {
  Json body = Json::object();
  // Whitespace at either end is dropped before sending, so "  HR sync " goes out as "HR sync".
  body["name"] = std::string(core::trim_unicode_whitespace(name));
  return detail::post_pass_through(state, "/admin/scim-tokens", body);
}

CommandResult delete_scim_token(AdminState& state, const std::string& token_id) {
  return detail::act(state, [&](core::ApiClient& api) {
    return api.del("/admin/scim-tokens/" + core::path_segment(token_id));
  });
}

// The organisation's policy as read or saved also caps this console's own idle time.
CommandResult get_policies(AdminState& state) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto answer = detail::authed_get(session, "/admin/policies");
    // Only a successful answer reaches the lock policy; a failed read is returned unchanged and
    // leaves the idle limit alone. The pass-through helper is not used because the answer's JSON
    // is needed here as well as by the caller.
    if (answer) follow_lock_policy(session, answer->json(), PolicySeen::read);
    return answer;
  });
}

CommandResult set_policies(AdminState& state, const Json& policies) {
  return with_session(state, [&](Session& session) -> CommandResult {
    auto done = authed(session, [&] { return session.api->put("/admin/policies", policies); });
    if (!done) return core::err(std::move(done).error());
    // Must stay after the error check, so that a policy the server refused does not change this
    // console's idle time. The values just sent are used, without reading them back.
    follow_lock_policy(session, policies, PolicySeen::saved);
    return Json(nullptr);
  });
}

}  // namespace quillet::backend

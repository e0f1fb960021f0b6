/*
 * Turns administrator requests about single sign-on, SCIM tokens, policies and the audit log into
 * HTTP calls under "/admin". Each command builds its path and body, then hands them with the
 * AdminState to a shared detail helper or to with_session. Values that would become part of a path
 * or query are encoded or checked first.
 */
#include "admin_request.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/core/percent_encoding.hpp"

#include "quillet/core/utf8.hpp"

namespace quillet::backend {

using core::Json;

namespace {

// Characters a URL query may carry (RFC 3986), so the argument can only ever add a query
// to the audit path, never change the path itself.
bool is_query_text(const std::string& query) {
  // An empty query is valid and leaves the audit path bare.
  if (query.empty()) return true;
  if (query.front() != '?') return false;
  for (unsigned char c : query) {
    // "?limit=5" passes, while "?a b" stops at the space. "#" and bytes above 127 are refused too,
    // so they must arrive percent-encoded.
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   std::string_view("-._~!$&'()*+,;=:@/?%").find(static_cast<char>(c)) !=
                       std::string_view::npos;
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

CommandResult get_sso_config(AdminState& state) {
  return detail::get_pass_through(state, "/admin/sso-config");
}

CommandResult set_sso_config(AdminState& state, const Json& config) {
  return detail::act(state,
                     [&](core::ApiClient& api) { return api.put("/admin/sso-config", config); });
}

CommandResult test_sso_config(AdminState& state) {
  // The empty object means no settings travel with the test request.
  return detail::post_pass_through(state, "/admin/sso-config/test", Json::object());
}

CommandResult list_scim_tokens(AdminState& state) {
  return detail::get_pass_through(state, "/admin/scim-tokens");
}

CommandResult create_scim_token(AdminState& state, const std::string& name) {
  Json body = Json::object();
  // "  ci  " is sent as "ci".
  body["name"] = std::string(core::trim_unicode_whitespace(name));
  return detail::post_pass_through(state, "/admin/scim-tokens", body);
}

CommandResult delete_scim_token(AdminState& state, const std::string& token_id) {
  return detail::act(state, [&](core::ApiClient& api) {
    // Encoding keeps an id such as "a/b" within one path segment.
    return api.del("/admin/scim-tokens/" + core::path_segment(token_id));
  });
}

CommandResult get_policies(AdminState& state) {
  return detail::get_pass_through(state, "/admin/policies");
}

CommandResult set_policies(AdminState& state, const Json& policies) {
  return detail::act(state,
                     [&](core::ApiClient& api) { return api.put("/admin/policies", policies); });
}

CommandResult list_audit(AdminState& state, const std::string& query) {
  return with_session(state, [&](Session& session) -> CommandResult {
    // This check comes before the path is joined, so a refused query is never requested.
    if (!is_query_text(query)) {
      return core::err(
          std::string("invalid input: the audit query must be a URL query beginning with \"?\""));
    }
    std::string path = "/admin/audit" + query;
    return detail::authed_get(session, path);
  });
}

}  // namespace quillet::backend

/*
 * Works out who a request comes from and what it may touch. authenticate turns a bearer token into
 * a Caller whose own organisation is active; select_tenant may then switch the active one, if
 * in_scope agrees. Role and scope are separate questions: can looks at the role and the delegated
 * permissions but not at the organisation, so passing it says nothing about scope.
 */
#include "access.hpp"

#include <map>

#include "tree.hpp"
#include "util.hpp"

namespace quillet::devserver {

bool is_admin_role(std::string_view role) {
  return role == "root_admin" || role == "tenant_admin" || role == "admin";
}

bool is_known_role(std::string_view role) {
  return is_admin_role(role) || role == "user";
}

// A role not listed here ranks 0, the same as "user".
int role_rank(std::string_view role) {
  if (role == "root_admin") return 3;
  if (role == "tenant_admin") return 2;
  if (role == "admin") return 1;
  return 0;
}

// A plain "admin" stops at the second test: its reach does not extend to organisations below its
// own.
bool in_scope(App& app, const Caller& caller, const std::string& tenant_id) {
  if (tenant_id == caller.tenant_id) return true;
  if (caller.role != "root_admin" && caller.role != "tenant_admin") return false;
  return is_within(app, tenant_id, caller.tenant_id);
}

bool can(const Caller& caller, std::string_view resource, std::string_view operation) {
  if (is_admin_role(caller.role)) return true;
  auto r = caller.permissions.find(resource);
  // Delegation is denied by default: a missing resource, a missing operation or a value that is
  // not a boolean all give false.
  if (r == caller.permissions.end() || !r->is_object()) return false;
  auto op = r->find(operation);
  return op != r->end() && op->is_boolean() && op->get<bool>();
}

// Stops at the first problem found, so {"users": {"read": 1}} gives "`users.read` must be a
// boolean". Absent resources and operations are accepted, and can treats them as refused.
std::string permissions_problem(const Json& value) {
  if (!value.is_object()) return "permissions must be an object";
  for (const auto& [resource, ops] : value.items()) {
    if (resource != "folders" && resource != "users" && resource != "groups") {
      return "unknown resource `" + resource + "`";
    }
    if (!ops.is_object()) return "`" + resource + "` must be an object";
    for (const auto& [operation, flag] : ops.items()) {
      if (operation != "create" && operation != "read" && operation != "update" &&
          operation != "delete") {
        return "unknown operation `" + operation + "`";
      }
      // Built once, on the way out of the loop.
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
      if (!flag.is_boolean()) return "`" + resource + "." + operation + "` must be a boolean";
    }
  }
  return {};
}

std::optional<Caller> authenticate(App& app, const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  // The <= also turns away a header with nothing after the prefix. The comparison is
  // case-sensitive, so "bearer " is refused.
  if (header.size() <= kPrefix.size() || header.compare(0, kPrefix.size(), kPrefix) != 0) {
    return std::nullopt;
  }
  std::string token = header.substr(kPrefix.size());
  // The table is searched by the token's hash, not the token itself. Expiry and both active flags
  // are part of the query, so suspending an account or its organisation takes effect on the next
  // request.
  Stmt s = app.db.prepare(
      "SELECT u.id, u.email, u.role, u.tenant_id, u.permissions FROM access_tokens a "
      "JOIN users u ON u.id = a.user_id JOIN tenants t ON t.id = u.tenant_id "
      "WHERE a.token_hash = ?1 AND a.expires_ms > ?2 AND u.active = 1 AND t.active = 1");
  s.with(hash_hex(token), now_ms());
  if (!s.step()) return std::nullopt;
  Caller caller;
  caller.user_id = s.text(0);
  caller.email = s.text(1);
  caller.role = s.text(2);
  caller.tenant_id = s.text(3);
  caller.active_tenant = caller.tenant_id;
  caller.permissions = Json::object();
  if (auto text = s.optional_text(4)) {
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // caller keeps the empty permissions set above.
    Json parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_object()) caller.permissions = std::move(parsed);
  }
  return caller;
}

// An empty result means carry on; a RouteAnswer is the refusal to send. A missing or empty header
// leaves the caller's own organisation active.
std::optional<RouteAnswer> select_tenant(App& app, const httplib::Request& req, Caller& caller) {
  if (!req.has_header("X-Quillet-Tenant")) return std::nullopt;
  std::string wanted = req.get_header_value("X-Quillet-Tenant");
  if (wanted.empty()) return std::nullopt;
  if (!app.db.count("SELECT 1 FROM tenants WHERE id = ?1", wanted)) {
    return not_found("unknown organisation");
  }
  if (!in_scope(app, caller, wanted)) return forbidden("you cannot manage that organisation");
  caller.active_tenant = wanted;
  return std::nullopt;
}

}  // namespace quillet::devserver

/*
 * Serves the administration of accounts: listing, role, permissions, suspension, moves, devices,
 * escrow and recovery. Handlers that act on one account load it as a Target and check it against
 * the caller's scope, either directly or through admin_change, which also checks the role and
 * reads the body. Each then applies its own rules, writes to the database and records an audit
 * entry for the change. Escrow recovery is narrower: may_recover decides who may approve a device
 * or issue a recovery code.
 */
#include "users.hpp"

#include <map>

#include "access.hpp"
#include "accounts.hpp"
#include "audit.hpp"
#include "json_writer.hpp"
#include "kdf_check.hpp"
#include "path_resource.hpp"
#include "tokens.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

// 48 * 3600 * 1000 = 172,800,000 ms, added to now_ms() to give a recovery ticket's expiry.
constexpr int64_t kRecoveryLifetimeMs = 48LL * 3600 * 1000;

// A snapshot of the account's row, taken before any change. Handlers rely on that: after an update
// it still holds the old role and organisation for the audit entry.
struct Target {
  std::string id;
  std::string email;
  std::string role;
  std::string tenant_id;
  bool active = true;
  std::optional<std::string> escrow_to;
};

// The SELECT's column order must match the order of Target's fields, since the result is built by
// position.
std::optional<Target> load_target(App& app, const std::string& id) {
  Stmt s = app.db.prepare(
      "SELECT id, email, role, tenant_id, active, escrow_to FROM users WHERE id = ?1");
  s.with(id);
  if (!s.step()) return std::nullopt;
  return Target{s.text(0), s.text(1), s.text(2), s.text(3), s.flag(4), s.optional_text(5)};
}

// The account, when the caller's scope covers it; `unknown` when there is none.
OrRefusal<Target> in_caller_scope(App& app, const Call& call, std::optional<Target> target,
                                  const char* unknown) {
  // A missing account is reported before scope is tested, because scope is judged by the account's
  // own organisation.
  if (!target) return core::err(not_found(unknown));
  if (!in_scope(app, call.who(), target->tenant_id)) {
    return core::err(forbidden("that account is outside your organisations"));
  }
  return std::move(*target);
}

// The account named in the path, inside the caller's scope.
OrRefusal<Target> target_user(App& app, const Call& call) {
  return in_caller_scope(app, call, load_target(app, call.param(1)), "unknown user");
}

// A handler of an administrator's change to the account the path names.
using AccountChange = RouteAnswer (*)(App&, const Call&, const Target&, const Json& body);

// The route handler around such a change: other roles are refused with `refusal` before the
// account is looked up, then the account in scope and the JSON object body.
Handler admin_change(AccountChange change, const char* refusal) {
  // The lambda keeps the `refusal` pointer, not a copy of the text, so callers must pass a string
  // that outlives the router, such as a literal.
  return [change, refusal](App& app, const Call& call) -> RouteAnswer {
    if (!is_admin_role(call.who().role)) return forbidden(refusal);
    auto in = with_body(target_user(app, call), call);
    if (!in) return in.error();
    return change(app, call, in->resource, in->body);
  };
}

// Lists the caller's active organisation only, not those below it. Unapproved devices are counted
// first in one grouped query, which saves a query per user.
RouteAnswer list_users(App& app, const Call& call) {
  const Caller& caller = call.who();
  if (!can(caller, "users", "read")) return forbidden("you may not list users");
  std::map<std::string, int64_t> pending;
  {
    Stmt s = app.db.prepare(
        "SELECT d.user_id, COUNT(*) FROM devices d JOIN users u ON u.id = d.user_id "
        "WHERE u.tenant_id = ?1 AND d.approved = 0 GROUP BY d.user_id");
    s.with(caller.active_tenant);
    while (s.step()) pending[s.text(0)] = s.integer(1);
  }
  // The CASE reports an escrow holder only when a sealed key is stored, so an escrow_to left
  // without a key appears as null.
  Stmt s = app.db.prepare(
      "SELECT id, email, role, active, public_key, permissions, tenant_id, "
      "CASE WHEN escrow_sealed_key IS NULL THEN NULL ELSE escrow_to END FROM users "
      "WHERE tenant_id = ?1 ORDER BY seq");
  s.with(caller.active_tenant);
  JsonWriter out;
  out.begin_array();
  while (s.step()) {
    std::string id = s.text(0);
    std::string role = s.text(2);
    out.begin_object();
    out.key("id").string(id);
    out.key("email").string(s.text(1));
    out.key("role").string(role);
    out.key("active").boolean(s.flag(3));
    out.key("hasKeys").boolean(!s.is_null(4));
    out.key("isAdmin").boolean(is_admin_role(role));
    // Accounts without unapproved devices have no row in the grouped result, hence the fallback to
    // 0.
    auto count = pending.find(id);
    out.key("pendingDevices").integer(count == pending.end() ? 0 : count->second);
    out.key("permissions");
    // Starts as an empty object and stays so when the column is NULL, is not valid JSON or holds
    // something other than an object. Parsing with exceptions off yields a discarded value instead
    // of throwing.
    Json permissions = Json::object();
    if (auto text = s.optional_text(5)) {
      Json parsed = Json::parse(*text, nullptr, false);
      if (parsed.is_object()) permissions = std::move(parsed);
    }
    out.value(permissions);
    out.key("publicKey");
    if (s.is_null(4)) {
      out.null();
    } else {
      out.string(s.text(4));
    }
    out.key("tenantId").string(s.text(6));
    // Whose key the vault key is escrowed to: what a recovery administrator can reach.
    out.key("escrowedTo");
    if (s.is_null(7)) {
      out.null();
    } else {
      out.string(s.text(7));
    }
    out.end_object();
  }
  out.end_array();
  return RouteAnswer{200, out.take(), "application/json"};
}

// A root_admin may assign any known role. A tenant_admin may only move accounts between "admin"
// and "user", and both the old and the new role are tested: user to admin passes, while admin to
// tenant_admin and tenant_admin to user are refused. Other callers are refused even if
// admin_change let them in.
RouteAnswer set_user_role(App& app, const Call& call, const Target& target, const Json& body) {
  const Caller& caller = call.who();
  Fields f(body);
  std::string role = f.string("role");
  if (!f.ok()) return f.error();
  if (!is_known_role(role)) return bad_request("unknown role: " + role);
  if (target.id == caller.user_id) return forbidden("you cannot change your own role");
  bool allowed = false;
  if (caller.role == "root_admin") {
    allowed = true;
  } else if (caller.role == "tenant_admin") {
    allowed =
        (role == "admin" || role == "user") && (target.role == "admin" || target.role == "user");
  }
  if (!allowed) return forbidden("your role cannot appoint " + role);
  app.db.run("UPDATE users SET role = ?1 WHERE id = ?2", role, target.id);
  // An account that stops being an administrator is removed as recovery administrator wherever it
  // is named, not only in its own organisation.
  if (!is_admin_role(role)) {
    app.db.run("UPDATE tenants SET recovery_admin_id = NULL WHERE recovery_admin_id = ?1",
               target.id);
  }
  audit_change(app, call, target.tenant_id, "user.role", target.email, target.role + " → " + role);
  return no_content();
}

RouteAnswer set_user_permissions(App& app, const Call& call, const Target& target,
                                 const Json& body) {
  // permissions_problem returns an empty string for an acceptable body. The whole body then
  // replaces the stored permissions; nothing is merged with the earlier ones.
  if (auto problem = permissions_problem(body); !problem.empty()) return bad_request(problem);
  if (is_admin_role(target.role)) {
    return bad_request("administrators already hold every permission");
  }
  app.db.run("UPDATE users SET permissions = ?1 WHERE id = ?2", body.dump(), target.id);
  audit_change(app, call, target.tenant_id, "user.permissions", target.email, body.dump());
  return no_content();
}

// Not wrapped in admin_change, because a caller without an administrator role may hold the
// users/update permission. The role checks are therefore made here.
RouteAnswer set_user_active(App& app, const Call& call) {
  const Caller& caller = call.who();
  auto target = target_user(app, call);
  if (!target) return target.error();
  if (!can(caller, "users", "update")) return forbidden("you may not suspend accounts");
  // A delegated permission does not reach administrators, whatever their rank.
  if (!is_admin_role(caller.role) && is_admin_role(target->role)) {
    return forbidden("you may not suspend an administrator");
  }
  // Only a higher rank is protected; an account of the caller's own rank passes this test.
  if (role_rank(target->role) > role_rank(caller.role)) {
    return forbidden("your role cannot suspend a " + target->role);
  }
  auto body = read_object(call.req);
  if (!body) return body.error();
  Fields f(*body);
  bool active = f.boolean("active");
  if (!f.ok()) return f.error();
  if (target->id == caller.user_id) return forbidden("you cannot suspend yourself");
  // Repeating the current state succeeds without a write, a revocation or an audit entry.
  if (active == target->active) return no_content();
  app.db.run("UPDATE users SET active = ?1 WHERE id = ?2", active, target->id);
  // Suspension ends existing sessions at once.
  if (!active) revoke_tokens(app, target->id);
  audit_change(app, call, target->tenant_id, active ? "user.activate" : "user.suspend",
               target->email);
  return no_content();
}

// admin_change has only checked the organisation the account is in now, so the destination needs
// its own scope check here. The caller must cover both ends of the move.
RouteAnswer move_user(App& app, const Call& call, const Target& target, const Json& body) {
  const Caller& caller = call.who();
  Fields f(body);
  std::string destination = f.string("targetTenantId");
  if (!f.ok()) return f.error();
  // One lookup both proves that the destination exists and supplies its name for the audit entry.
  auto name = app.db.text("SELECT name FROM tenants WHERE id = ?1", destination);
  if (!name) return not_found("unknown organisation");
  if (!in_scope(app, caller, destination)) return forbidden("you cannot manage that organisation");
  if (target.id == caller.user_id) return forbidden("you cannot move your own account");
  if (role_rank(target.role) > role_rank(caller.role)) {
    return forbidden("your role cannot move a " + target.role);
  }
  if (destination == target.tenant_id) return bad_request("the account is already there");
  move_account(app, target.id, destination);
  // The move is recorded twice, once under the organisation left and once under the one joined;
  // target.tenant_id still holds the former.
  audit_change(app, call, target.tenant_id, "user.move", target.email, "to " + *name);
  audit_change(app, call, destination, "user.move", target.email, "joined");
  return no_content();
}

// Returns approved and unapproved devices alike, oldest first, with the id settling equal creation
// times so the order is stable.
RouteAnswer list_user_devices(App& app, const Call& call) {
  auto target = target_user(app, call);
  if (!target) return target.error();
  if (!can(call.who(), "users", "read")) return forbidden("you may not read devices");
  Stmt s = app.db.prepare(
      "SELECT id, name, approved, public_key, created_at FROM devices WHERE user_id = ?1 "
      "ORDER BY created_at, id");
  s.with(target->id);
  Json out = Json::array();
  while (s.step()) {
    out.push_back(Json{{"id", s.text(0)},
                       {"name", s.text(1)},
                       {"approved", s.flag(2)},
                       {"publicKey", s.text(3)},
                       {"createdAt", s.text(4)}});
  }
  return json_answer(out);
}

RouteAnswer get_escrow(App& app, const Call& call) {
  if (!is_admin_role(call.who().role)) return forbidden("only administrators may read escrows");
  auto target = target_user(app, call);
  if (!target) return target.error();
  Stmt s = app.db.prepare("SELECT escrow_sealed_key, escrow_to FROM users WHERE id = ?1");
  s.with(target->id);
  s.step();
  // Without a sealed key the answer is an empty object rather than an error, even if escrow_to is
  // set.
  if (s.is_null(0)) return json_answer(Json::object());
  return json_answer(Json{{"sealedVaultKey", s.text(0)}, {"escrowedTo", s.text(1)}});
}

// Only the administrator holding the escrow (or the organisation's recovery administrator)
// may hand the vault key on.
bool may_recover(App& app, const Caller& caller, const Target& target) {
  // The role is tested first, so an account that holds an escrow but is no longer an administrator
  // cannot use it.
  if (!is_admin_role(caller.role)) return false;
  if (target.escrow_to && *target.escrow_to == caller.user_id) return true;
  // Only the account's own organisation is consulted; being recovery administrator of one above it
  // does not count. With none set, the answer is false.
  auto admin = app.db.text("SELECT recovery_admin_id FROM tenants WHERE id = ?1", target.tenant_id);
  return admin && *admin == caller.user_id;
}

// The JSON body of a request only the recovery administrator may make, of `what` in refusals.
OrRefusal<Json> recovery_request(App& app, const Call& call, const Target& target,
                                 std::string_view what) {
  // The right to recover is settled before the body is read, so other callers get the refusal
  // whatever they sent.
  if (!may_recover(app, call.who(), target)) {
    return core::err(forbidden("only the recovery administrator may " + std::string(what)));
  }
  return read_object(call.req);
}

// The path names a device, not an account, so the owner is looked up through it and then put
// through the same scope check as elsewhere.
RouteAnswer approve_user_device(App& app, const Call& call) {
  Stmt s = app.db.prepare("SELECT user_id, name FROM devices WHERE id = ?1");
  s.with(call.param(1));
  if (!s.step()) return not_found("unknown device");
  std::string user_id = s.text(0);
  std::string device_name = s.text(1);
  // Deleting an account deletes its devices, so a device's account is always found.
  auto target = in_caller_scope(app, call, load_target(app, user_id), "unknown device");
  if (!target) return target.error();
  auto body = recovery_request(app, call, *target, "approve devices");
  if (!body) return body.error();
  Fields f(*body);
  std::string sealed = f.base64("sealedVaultKey", 80);
  if (!f.ok()) return f.error();
  // The flag and the sealed key are set in one statement, so a device approved here has its key at
  // the same moment. Approving it again overwrites that key.
  app.db.run("UPDATE devices SET approved = 1, sealed_vault_key = ?1 WHERE id = ?2", sealed,
             call.param(1));
  audit_change(app, call, target->tenant_id, "device.approve", target->email, device_name);
  return no_content();
}

// Stores a hash of the ticket beside the wrapped vault key and its kdf parameters, all supplied by
// the caller. The table holds one ticket per account, so reissuing also restarts the 48 hours.
RouteAnswer issue_recovery_code(App& app, const Call& call) {
  auto target = target_user(app, call);
  if (!target) return target.error();
  auto body = recovery_request(app, call, *target, "issue recovery codes");
  if (!body) return body.error();
  Fields f(*body);
  std::string ticket_hash = f.base64("ticketHash", 32);
  auto vault_key = read_wrapped_vault_key(f);
  if (!vault_key) return vault_key.error();
  // A new code replaces any earlier one.
  app.db.run(
      "INSERT INTO recovery_tickets (user_id, ticket_hash, kdf, wrapped_vault_key, issued_by, "
      "expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (user_id) DO UPDATE SET "
      "ticket_hash = excluded.ticket_hash, kdf = excluded.kdf, wrapped_vault_key = "
      "excluded.wrapped_vault_key, issued_by = excluded.issued_by, expires_at = "
      "excluded.expires_at",
      target->id, ticket_hash, vault_key->kdf.dump(), vault_key->wrapped, call.who().user_id,
      now_ms() + kRecoveryLifetimeMs);
  // The audit entry says only that a code was issued; neither the hash nor the wrapped key goes
  // into it.
  audit_change(app, call, target->tenant_id, "user.recovery", target->email,
               "recovery code issued");
  return no_content();
}

}  // namespace

// Access::SignedIn admits any signed-in account, so a handler added here must check roles or
// permissions itself or be wrapped in admin_change. Each ([^/]+) captures one path segment, which
// handlers read as call.param(1): a user id, except in the last route, where it is a device id.
void register_user_routes(Router& router) {
  router.get("/api/v1/admin/users", Access::SignedIn, list_users);
  router.put("/api/v1/admin/users/([^/]+)/role", Access::SignedIn,
             admin_change(set_user_role, "only administrators may change roles"));
  router.put("/api/v1/admin/users/([^/]+)/permissions", Access::SignedIn,
             admin_change(set_user_permissions, "only administrators may delegate permissions"));
  router.put("/api/v1/admin/users/([^/]+)/active", Access::SignedIn, set_user_active);
  router.post("/api/v1/admin/users/([^/]+)/move", Access::SignedIn,
              admin_change(move_user, "only administrators may move accounts"));
  router.get("/api/v1/admin/users/([^/]+)/devices", Access::SignedIn, list_user_devices);
  router.get("/api/v1/admin/users/([^/]+)/escrow", Access::SignedIn, get_escrow);
  router.post("/api/v1/admin/users/([^/]+)/recovery", Access::SignedIn, issue_recovery_code);
  router.post("/api/v1/admin/devices/([^/]+)/approve", Access::SignedIn, approve_user_device);
}

}  // namespace quillet::devserver

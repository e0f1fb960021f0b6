/*
 * Writes the audit log and serves it to administrators. Handlers report a change through
 * audit_change, which takes the actor and address from the call and passes the entry to
 * write_audit. list_audit reads entries back for the caller's active organisation, newest first,
 * with optional filters by action and time.
 */
#include "audit.hpp"

#include <charconv>

#include "access.hpp"
#include "request_reading.hpp"
#include "util.hpp"

namespace quillet::devserver {

// next_audit_ms goes at least one past the previous entry: two written in millisecond 1000, with
// nothing later before them, get 1000 and 1001.
void write_audit(App& app, const AuditEntry& entry) {
  app.db.run(
      "INSERT INTO audit (id, tenant_id, created_ms, actor_email, action, target_name, detail, "
      "ip) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      new_id("e"), entry.tenant_id, app.next_audit_ms(), entry.actor_email, entry.action,
      entry.target_name, entry.detail, entry.ip);
}

void audit_change(App& app, const Call& call, const std::string& tenant_id, std::string action,
                  std::string target, std::string detail) {
  write_audit(app, AuditEntry{tenant_id, call.who().email, std::move(action), std::move(target),
                              std::move(detail), call.ip()});
}

namespace {
RouteAnswer list_audit(App& app, const Call& call) {
  const Caller& caller = call.who();
  if (!is_admin_role(caller.role)) return forbidden("only administrators may read the audit log");
  std::string action = query(call.req, "action");
  std::string before_text = query(call.req, "before");
  std::string limit_text = query(call.req, "limit");
  // Without `before`, the largest value lets every entry pass the created_ms test.
  int64_t before = INT64_MAX;
  if (!before_text.empty()) {
    before = parse_iso_time(before_text);
    if (before < 0) return bad_request("`before` must be an ISO 8601 UTC time");
  }
  int64_t limit = 100;
  if (!limit_text.empty()) {
    auto [end, ec] =
        std::from_chars(limit_text.data(), limit_text.data() + limit_text.size(), limit);
    // from_chars stops at the first character that is not a digit, so "50x" parses as 50;
    // comparing end with the end of the text rejects it.
    if (ec != std::errc() || end != limit_text.data() + limit_text.size() || limit < 1 ||
        limit > 1000) {
      return bad_request("`limit` must be a number from 1 to 1000");
    }
  }
  // An empty action switches that filter off. The time test is strict, so an entry made exactly at
  // `before` is left out.
  Stmt s = app.db.prepare(
      "SELECT id, created_ms, actor_email, action, target_name, detail, ip FROM audit "
      "WHERE tenant_id = ?1 AND created_ms < ?2 AND (?3 = '' OR action = ?3) "
      "ORDER BY created_ms DESC, seq DESC LIMIT ?4");
  // Bound to the active organisation rather than the caller's own, so the one chosen by
  // select_tenant decides whose log is read.
  s.with(caller.active_tenant, before, action, limit);
  Json out = Json::array();
  while (s.step()) {
    out.push_back(Json{{"id", s.text(0)},
                       {"createdAt", iso_time(s.integer(1))},
                       {"actorEmail", s.text(2)},
                       {"action", s.text(3)},
                       {"targetName", s.text(4)},
                       {"detail", s.text(5)},
                       {"ip", s.text(6)}});
  }
  return json_answer(out);
}
}  // namespace

void register_audit_routes(Router& router) {
  router.get("/api/v1/admin/audit", Access::SignedIn, list_audit);
}

}  // namespace quillet::devserver

/*
 * Serves the administration of the organisation tree. A request that names an organisation in its
 * path first has it loaded and checked against the caller's scope; for changes with a body,
 * changing_tenant does this and passes on the loaded row and the body's members. The handlers make
 * their refusals before their first write, then write and add an audit entry. The loaded row is a
 * snapshot from before the change, which is how a rename can still log the old name.
 */
#include "tenants.hpp"

#include <map>
#include <set>

#include "access.hpp"
#include "accounts.hpp"
#include "audit.hpp"
#include "path_resource.hpp"
#include "tree.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

// A missing parent_id marks the root organisation. The code here tells two values of kind apart:
// "standard", which can have children and claim accounts, and "public", which can't own domains.
struct TenantRow {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  std::string kind;
  bool active = true;
};

std::optional<TenantRow> load_tenant(App& app, const std::string& id) {
  Stmt s = app.db.prepare("SELECT id, name, parent_id, kind, active FROM tenants WHERE id = ?1");
  s.with(id);
  if (!s.step()) return std::nullopt;
  return TenantRow{s.text(0), s.text(1), s.optional_text(2), s.text(3), s.flag(4)};
}

// Needed for creating, deleting, suspending and reactivating organisations, and for listing more
// than one's own. Other changes ask only for is_admin_role and scope.
bool tree_admin(const Caller& caller) {
  return caller.role == "root_admin" || caller.role == "tenant_admin";
}

// The tenant named in the path, checked against the caller's scope.
OrRefusal<TenantRow> tenant_in_scope(App& app, const Call& call) {
  // Parameter 1 is the path segment captured by the route's pattern. An unknown id gives 404
  // before role or scope is looked at; a known one outside the scope gives 403.
  auto tenant = load_tenant(app, call.param(1));
  if (!tenant) return core::err(not_found("unknown organisation"));
  if (!is_admin_role(call.who().role) || !in_scope(app, call.who(), tenant->id)) {
    return core::err(forbidden("you cannot manage that organisation"));
  }
  return std::move(*tenant);
}

// A handler of a change to the tenant the path names, given the tenant and the body's members.
using TenantChange = RouteAnswer (*)(App&, const Call&, const TenantRow&, Fields&);

// The route handler around a change: the tenant, checked against the caller's scope, then
// the JSON object body.
Handler changing_tenant(TenantChange change) {
  // The lambda keeps only the function pointer, so one handler can serve many requests. The row
  // and body live in `in` until the change returns, which lets the change take them by reference.
  return [change](App& app, const Call& call) -> RouteAnswer {
    auto in = with_body(tenant_in_scope(app, call), call);
    if (!in) return in.error();
    Fields f(in->body);
    return change(app, call, in->resource, f);
  };
}

// The query must select the tenant id first and the count second. Tenants without rows are absent
// from the map; list_tenants reads it with operator[], which gives 0 for them.
std::map<std::string, int64_t> counts_by_tenant(App& app, const char* sql) {
  std::map<std::string, int64_t> out;
  Stmt s = app.db.prepare(sql);
  while (s.step()) out[s.text(0)] = s.integer(1);
  return out;
}

std::vector<std::string> domains_of(App& app, const std::string& tenant_id) {
  std::vector<std::string> out;
  Stmt s = app.db.prepare("SELECT domain FROM domains WHERE tenant_id = ?1 ORDER BY domain");
  s.with(tenant_id);
  while (s.step()) out.push_back(s.text(0));
  return out;
}

RouteAnswer list_tenants(App& app, const Call& call) {
  const Caller& caller = call.who();
  // Users, folders and domains are each read once for all tenants, so a long list doesn't need
  // three more queries per organisation.
  auto users = counts_by_tenant(app, "SELECT tenant_id, COUNT(*) FROM users GROUP BY tenant_id");
  auto folders =
      counts_by_tenant(app, "SELECT tenant_id, COUNT(*) FROM folders GROUP BY tenant_id");
  std::map<std::string, std::vector<std::string>> domains;
  {
    Stmt s = app.db.prepare("SELECT tenant_id, domain FROM domains ORDER BY domain");
    while (s.step()) domains[s.text(0)].push_back(s.text(1));
  }
  std::vector<TreeNode> nodes;
  if (tree_admin(caller)) {
    nodes = subtree(app, caller.tenant_id);
  } else {
    // Any other role sees just its own organisation, at depth 0.
    nodes.push_back({caller.tenant_id, 0});
  }
  Stmt s = app.db.prepare(
      "SELECT name, parent_id, kind, active, recovery_admin_id, sso_only FROM tenants "
      "WHERE id = ?1");
  Json out = Json::array();
  for (const auto& node : nodes) {
    // One prepared statement serves the whole loop, and SQLite refuses new bindings on a statement
    // that has been stepped until it is reset.
    s.reset();
    s.with(node.id);
    if (!s.step()) continue;
    Json domain_list = Json::array();
    for (const auto& d : domains[node.id]) domain_list.push_back(d);
    // isRoot follows from the missing parent, not from depth: a caller listing just a
    // sub-organisation gets depth 0 with isRoot false.
    out.push_back(Json{{"id", node.id},
                       {"name", s.text(0)},
                       {"parentId", s.is_null(1) ? Json() : Json(s.text(1))},
                       {"depth", node.depth},
                       {"isRoot", s.is_null(1)},
                       {"kind", s.text(2)},
                       {"domains", std::move(domain_list)},
                       {"users", users[node.id]},
                       {"folders", folders[node.id]},
                       {"active", s.flag(3)},
                       {"recoveryAdminId", s.is_null(4) ? Json() : Json(s.text(4))},
                       {"ssoOnlyLogin", s.flag(5)}});
  }
  return json_answer(out);
}

// An empty answer means the name is accepted. The limit counts bytes, not letters: 61 letters of
// two bytes each make 122 and are refused. Callers trim first, so a name of blanks counts as
// empty.
std::string check_name(const std::string& name) {
  if (name.empty()) return "name must not be empty";
  if (name.size() > 120) return "name is too long";
  return {};
}

RouteAnswer create_tenant(App& app, const Call& call) {
  const Caller& caller = call.who();
  if (!tree_admin(caller)) return forbidden("your role cannot create organisations");
  auto body = read_object(call.req);
  if (!body) return body.error();
  Fields f(*body);
  std::string name = trim(f.string("name"));
  // Without a parentId the new organisation goes under the caller's own.
  std::string parent_id = f.optional_string("parentId").value_or(caller.tenant_id);
  if (!f.ok()) return f.error();
  if (auto problem = check_name(name); !problem.empty()) return bad_request(problem);
  auto parent = load_tenant(app, parent_id);
  if (!parent) return not_found("unknown parent organisation");
  // The parent can be any id from the body, so it needs the same scope check that path ids get in
  // tenant_in_scope.
  if (!in_scope(app, caller, parent->id)) return forbidden("you cannot manage that organisation");
  if (parent->kind != "standard") {
    return bad_request("organisations can only be created under a standard organisation");
  }
  std::string id = new_id("t");
  // The aggregate gives a row even for an empty table, where the result is 1; with a highest seq
  // of 7 it is 8. Deleting the newest organisation frees its number for the next one.
  int64_t seq = app.db.count("SELECT COALESCE(MAX(seq), 0) + 1 FROM tenants").value_or(1);
  app.db.run(
      "INSERT INTO tenants (id, name, parent_id, kind, active, seq) VALUES (?1, ?2, ?3, "
      "'standard', 1, ?4)",
      id, name, parent->id, seq);
  // Logged under the parent, where the change was made, not under the new organisation.
  audit_change(app, call, parent->id, "tenant.create", name, "under " + parent->name);
  return json_answer(Json{{"id", id}}, 201);
}

// Both members are optional and are checked before either is written, so a refused suspension
// doesn't leave a rename behind.
RouteAnswer update_tenant(App& app, const Call& call, const TenantRow& tenant, Fields& f) {
  auto name = f.optional_string("name");
  auto active = f.optional_boolean("active");
  if (!f.ok()) return f.error();
  std::string trimmed = name ? trim(*name) : tenant.name;
  if (name) {
    if (auto problem = check_name(trimmed); !problem.empty()) return bad_request(problem);
  }
  // Sending the status the organisation already has is no change: it needs no tree_admin role,
  // writes nothing and logs nothing.
  bool status_change = active && *active != tenant.active;
  if (status_change) {
    if (!tree_admin(call.who())) return forbidden("your role cannot suspend organisations");
    // These two refusals apply to either direction of the change, not only to suspending.
    if (!tenant.parent_id) return bad_request("the root organisation cannot be suspended");
    if (tenant.id == call.who().tenant_id) {
      return bad_request("you cannot suspend your own organisation");
    }
  }
  if (name && trimmed != tenant.name) {
    app.db.run("UPDATE tenants SET name = ?1 WHERE id = ?2", trimmed, tenant.id);
    audit_change(app, call, tenant.id, "tenant.rename", trimmed, "was " + tenant.name);
  }
  if (status_change) {
    app.db.run("UPDATE tenants SET active = ?1 WHERE id = ?2", *active, tenant.id);
    // Uses the new name if the same request renamed the organisation.
    audit_change(app, call, tenant.id, *active ? "tenant.activate" : "tenant.suspend", trimmed);
  }
  return no_content();
}

// Deletes only an empty organisation. The checks look at direct contents, which is enough because
// an organisation with children is refused first.
RouteAnswer delete_tenant(App& app, const Call& call) {
  auto tenant = tenant_in_scope(app, call);
  if (!tenant) return tenant.error();
  if (!tree_admin(call.who())) return forbidden("your role cannot delete organisations");
  if (!tenant->parent_id) return bad_request("the root organisation cannot be deleted");
  if (tenant->id == call.who().tenant_id) {
    return bad_request("you cannot delete your own organisation");
  }
  // The queries select a constant, so what counts is whether a row came back, not its value.
  auto has = [&](const char* sql) { return app.db.count(sql, tenant->id).has_value(); };
  if (has("SELECT 1 FROM tenants WHERE parent_id = ?1 LIMIT 1")) {
    return bad_request("organisation is not empty: it has sub-organisations");
  }
  if (has("SELECT 1 FROM users WHERE tenant_id = ?1 LIMIT 1")) {
    return bad_request("organisation is not empty: it has users");
  }
  if (has("SELECT 1 FROM folders WHERE tenant_id = ?1 LIMIT 1")) {
    return bad_request("organisation is not empty: it has shared folders");
  }
  if (has("SELECT 1 FROM groups WHERE tenant_id = ?1 LIMIT 1")) {
    return bad_request("organisation is not empty: it has groups");
  }
  app.db.run("DELETE FROM tenants WHERE id = ?1", tenant->id);
  // The organisation is gone, so the entry goes to its parent. The root was refused above, so
  // parent_id has a value here.
  audit_change(app, call, *tenant->parent_id, "tenant.delete", tenant->name);
  return no_content();
}

RouteAnswer tenant_domains(App& app, const Call& call) {
  auto tenant = tenant_in_scope(app, call);
  if (!tenant) return tenant.error();
  Json list = Json::array();
  for (const auto& d : domains_of(app, tenant->id)) list.push_back(d);
  return json_answer(Json{{"domains", list}});
}

// Replaces the whole list: domains left out of the body are dropped, and an empty array removes
// them all.
RouteAnswer set_tenant_domains(App& app, const Call& call, const TenantRow& tenant, Fields& f) {
  const Json* list = f.array("domains");
  if (!f.ok()) return f.error();
  // The set merges duplicates after trimming and lower-casing, so " A.test" and "a.test" become
  // one entry, and it keeps the audit text in sorted order.
  std::set<std::string> wanted;
  for (const auto& item : *list) {
    if (!item.is_string()) return bad_request("every domain must be a string");
    std::string domain = lower(trim(item.get<std::string>()));
    if (!plausible_domain(domain)) return bad_request("not a domain: " + domain);
    wanted.insert(domain);
  }
  // An empty list is still accepted for the Public organisation.
  if (tenant.kind == "public" && !wanted.empty()) {
    return bad_request("the Public organisation cannot own domains");
  }
  for (const auto& domain : wanted) {
    // Every domain is checked before the delete below, so one that is taken leaves the current
    // list as it was. Domains this organisation already owns pass.
    auto owner = app.db.text("SELECT tenant_id FROM domains WHERE domain = ?1", domain);
    if (owner && *owner != tenant.id) {
      return bad_request(domain + " belongs to another organisation");
    }
  }
  app.db.run("DELETE FROM domains WHERE tenant_id = ?1", tenant.id);
  std::string joined;
  for (const auto& domain : wanted) {
    app.db.run("INSERT INTO domains (domain, tenant_id) VALUES (?1, ?2)", domain, tenant.id);
    joined += (joined.empty() ? "" : ", ") + domain;
  }
  audit_change(app, call, tenant.id, "tenant.domains", tenant.name,
               joined.empty() ? "no domains" : joined);
  return no_content();
}

// Moves existing Public accounts with an address in the domain into this organisation. The domain
// must already be saved here, which ties the claim to the ownership check in set_tenant_domains.
RouteAnswer claim_domain(App& app, const Call& call, const TenantRow& tenant, Fields& f) {
  std::string domain = lower(trim(f.string("domain")));
  if (!f.ok()) return f.error();
  if (tenant.kind != "standard") {
    return bad_request("only a standard organisation can claim accounts");
  }
  if (!app.db.count("SELECT 1 FROM domains WHERE tenant_id = ?1 AND domain = ?2", tenant.id,
                    domain)) {
    return bad_request("save " + domain + " as one of this organisation's domains first");
  }
  // The ids are collected and the statement closed before any account moves, because moving
  // changes the tenant the query filters on while it would still be reading.
  std::vector<std::pair<std::string, std::string>> swept;
  {
    // Compares the end of the address including the "@". For "a.test", length 6, substr takes the
    // last 7 characters: "@a.test" matches, while an address at "b.a.test" ends in ".a.test" and
    // doesn't.
    Stmt s = app.db.prepare(
        "SELECT u.id, u.tenant_id FROM users u JOIN tenants t ON t.id = u.tenant_id "
        "WHERE t.kind = 'public' AND substr(u.email, -length(?1) - 1) = '@' || ?1");
    s.with(domain);
    while (s.step()) swept.emplace_back(s.text(0), s.text(1));
  }
  for (const auto& [user_id, from] : swept) {
    move_account(app, user_id, tenant.id);
    // Logged in the organisation the account left; the summary below goes to the one that claimed
    // it, and is written even when nobody moved.
    audit_change(app, call, from, "user.move",
                 *app.db.text("SELECT email FROM users WHERE id = ?1", user_id),
                 "claimed by " + tenant.name);
  }
  audit_change(app, call, tenant.id, "tenant.claim_domain", domain,
               std::to_string(swept.size()) + " accounts moved from Public");
  return json_answer(Json{{"domain", domain}, {"moved", swept.size()}});
}

RouteAnswer set_recovery_admin(App& app, const Call& call, const TenantRow& tenant, Fields& f) {
  // A missing userId and an empty one mean the same: turn recovery off.
  std::string user_id = f.optional_string("userId").value_or("");
  if (!f.ok()) return f.error();
  if (user_id.empty()) {
    app.db.run("UPDATE tenants SET recovery_admin_id = NULL WHERE id = ?1", tenant.id);
    audit_change(app, call, tenant.id, "tenant.recovery_admin", tenant.name, "turned off");
    return no_content();
  }
  Stmt s = app.db.prepare("SELECT tenant_id, role, public_key, email FROM users WHERE id = ?1");
  s.with(user_id);
  if (!s.step()) return not_found("unknown user");
  // The user must belong to this very organisation; an administrator of a parent organisation is
  // refused.
  if (s.text(0) != tenant.id || !is_admin_role(s.text(1))) {
    return bad_request("the recovery administrator must be an administrator of this organisation");
  }
  // Without a public key nothing could be encrypted to this administrator.
  if (s.is_null(2)) return bad_request("that administrator has no sharing key yet");
  std::string email = s.text(3);
  app.db.run("UPDATE tenants SET recovery_admin_id = ?1 WHERE id = ?2", user_id, tenant.id);
  audit_change(app, call, tenant.id, "tenant.recovery_admin", tenant.name, email);
  return no_content();
}

RouteAnswer set_sso_only_login(App& app, const Call& call, const TenantRow& tenant, Fields& f) {
  bool enabled = f.boolean("enabled");
  if (!f.ok()) return f.error();
  // Written and logged even when the flag already has this value, unlike the status in
  // update_tenant.
  app.db.run("UPDATE tenants SET sso_only = ?1 WHERE id = ?2", enabled, tenant.id);
  audit_change(app, call, tenant.id, "tenant.sso_only", tenant.name,
               enabled ? "allowed" : "withdrawn");
  return no_content();
}

}  // namespace

// Access::SignedIn asks only for a signed-in caller; role and scope are checked in the handlers. A
// new route with an id in its path should go through changing_tenant or call tenant_in_scope
// itself, with the id as its first capture group.
void register_tenant_routes(Router& router) {
  router.get("/api/v1/admin/tenants", Access::SignedIn, list_tenants);
  router.post("/api/v1/admin/tenants", Access::SignedIn, create_tenant);
  router.patch("/api/v1/admin/tenants/([^/]+)", Access::SignedIn, changing_tenant(update_tenant));
  router.del("/api/v1/admin/tenants/([^/]+)", Access::SignedIn, delete_tenant);
  router.get("/api/v1/admin/tenants/([^/]+)/domains", Access::SignedIn, tenant_domains);
  router.put("/api/v1/admin/tenants/([^/]+)/domains", Access::SignedIn,
             changing_tenant(set_tenant_domains));
  router.post("/api/v1/admin/tenants/([^/]+)/claim-domain", Access::SignedIn,
              changing_tenant(claim_domain));
  router.put("/api/v1/admin/tenants/([^/]+)/recovery-admin", Access::SignedIn,
             changing_tenant(set_recovery_admin));
  router.put("/api/v1/admin/tenants/([^/]+)/sso-only", Access::SignedIn,
             changing_tenant(set_sso_only_login));
}

}  // namespace quillet::devserver

/*
 * Lists, creates and deletes an organisation's groups and adds or removes their members. Listing
 * and creating check the caller's permission directly; changes to an existing group go through the
 * owned-row helpers with kGroups. Membership changes can be repeated: asking for a state that
 * already holds succeeds without a write or an audit entry.
 */
#include "groups.hpp"

#include "access.hpp"
#include "audit.hpp"
#include "owned_row.hpp"
#include "request_reading.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

// Groups belong to the organisation the caller acts on.
constexpr OwnedKind kGroups{"groups", "groups", "group", "group"};

RouteAnswer list_groups(App& app, const Call& call) {
  if (!can(call.who(), "groups", "read")) return forbidden("you may not list groups");
  Json out = Json::array();
  Stmt s = app.db.prepare("SELECT id, name FROM groups WHERE tenant_id = ?1 ORDER BY seq");
  s.with(call.who().active_tenant);
  // One member query serves all groups; it is reset and bound to the next group id on each pass.
  Stmt m = app.db.prepare("SELECT user_id FROM group_members WHERE group_id = ?1 ORDER BY seq");
  while (s.step()) {
    std::string id = s.text(0);
    Json members = Json::array();
    m.reset();
    m.with(id);
    while (m.step()) members.push_back(m.text(0));
    out.push_back(Json{{"id", id}, {"name", s.text(1)}, {"memberIds", std::move(members)}});
  }
  return json_answer(out);
}

RouteAnswer create_group(App& app, const Call& call) {
  if (!can(call.who(), "groups", "create")) return forbidden("you may not create groups");
  auto read = read_name(call.req);
  if (!read) return read.error();
  const std::string& name = *read;
  std::string id = new_id("g");
  // Sets the list order, one above the highest number in use across all tenants, so a single
  // tenant's groups may show gaps.
  int64_t seq = app.db.count("SELECT COALESCE(MAX(seq), 0) + 1 FROM groups").value_or(1);
  app.db.run("INSERT INTO groups (id, tenant_id, name, seq) VALUES (?1, ?2, ?3, ?4)", id,
             call.who().active_tenant, name, seq);
  audit_change(app, call, call.who().active_tenant, "group.create", name);
  return json_answer(Json{{"id", id}}, 201);
}

RouteAnswer delete_group(App& app, const Call& call) {
  return delete_owned(app, call, kGroups);
}

// One handler for the command's two routes: PUT adds the member, DELETE removes it.
RouteAnswer set_group_member(App& app, const Call& call) {
  // Runs before the methods part ways, so adding and removing need the same "update" right on the
  // group.
  auto group = owned_here(app, call, kGroups, "update");
  if (!group) return group.error();
  if (call.req.method == "DELETE") {
    auto email = app.db.text("SELECT email FROM users WHERE id = ?1", call.param(2));
    app.db.run("DELETE FROM group_members WHERE group_id = ?1 AND user_id = ?2", group->id,
               call.param(2));
    // Removing someone who is not a member still answers with success, but is not audited because
    // nothing changed.
    if (app.db.changes() > 0) {
      audit_change(app, call, group->tenant_id, "group.member.remove", group->name,
                   email.value_or(call.param(2)));
    }
    return no_content();
  }
  // A body is optional. One that is sent must be a JSON object, but its members are not read.
  if (!call.req.body.empty()) {
    auto body = read_object(call.req);
    if (!body) return body.error();
  }
  // The tenant condition keeps users of other organisations out of the group; they get the same
  // answer as an unknown id.
  auto email = app.db.text("SELECT email FROM users WHERE id = ?1 AND tenant_id = ?2",
                           call.param(2), group->tenant_id);
  if (!email) return not_found("unknown user in this organisation");
  // A repeated PUT stops here, so there is no second row and the member keeps their place in the
  // order.
  if (app.db.count("SELECT 1 FROM group_members WHERE group_id = ?1 AND user_id = ?2", group->id,
                   call.param(2))) {
    return no_content();
  }
  // Counted over all groups, so one group may hold 1, 4 and 9. Only the order within the group is
  // used.
  int64_t seq = app.db.count("SELECT COALESCE(MAX(seq), 0) + 1 FROM group_members").value_or(1);
  app.db.run("INSERT INTO group_members (group_id, user_id, seq) VALUES (?1, ?2, ?3)", group->id,
             call.param(2), seq);
  audit_change(app, call, group->tenant_id, "group.member.add", group->name, *email);
  return no_content();
}

}  // namespace

// Both member routes lead to one handler, which tells them apart by the request method. Capture 1
// is the group id, capture 2 the user id.
void register_group_routes(Router& router) {
  router.get("/api/v1/admin/groups", Access::SignedIn, list_groups);
  router.post("/api/v1/admin/groups", Access::SignedIn, create_group);
  router.del("/api/v1/admin/groups/([^/]+)", Access::SignedIn, delete_group);
  router.put("/api/v1/admin/groups/([^/]+)/members/([^/]+)", Access::SignedIn, set_group_member);
  router.del("/api/v1/admin/groups/([^/]+)/members/([^/]+)", Access::SignedIn, set_group_member);
}

}  // namespace quillet::devserver

/*
 * Lists, creates and deletes an organisation's shared folders and manages who belongs to them,
 * with a role and a sealed folder key for each member. Listing and creating check the caller's
 * permission directly, while the handlers for an existing folder go through the owned-row helpers
 * with kFolders. The server stores the sealed keys and checks only their encoding and length.
 * Membership changes also renew the folder's updated_at and write an audit entry.
 */
#include "folders.hpp"

#include "access.hpp"
#include "audit.hpp"
#include "json_writer.hpp"
#include "owned_row.hpp"
#include "path_resource.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

// Shared by delete, set_member and remove_member, so all three look a folder up in the same way.
constexpr OwnedKind kFolders{"folders", "shared folders", "shared folder", "folder"};

bool known_folder_role(const std::string& role) {
  return role == "read" || role == "write" || role == "manager";
}

// Called after a membership change, because writing to folder_members alone would leave the date
// in the folder list unchanged.
void touch(App& app, const std::string& folder_id) {
  app.db.run("UPDATE folders SET updated_at = ?1 WHERE id = ?2", iso_time(now_ms()), folder_id);
}

RouteAnswer list_shared_folders(App& app, const Call& call) {
  if (!can(call.who(), "folders", "read")) return forbidden("you may not list shared folders");
  Stmt s = app.db.prepare(
      "SELECT id, name, item_count, updated_at FROM folders WHERE tenant_id = ?1 ORDER BY seq");
  s.with(call.who().active_tenant);
  // Prepared once, outside the loop, and run again for each folder.
  Stmt m = app.db.prepare(
      "SELECT m.user_id, u.email, m.role FROM folder_members m JOIN users u ON u.id = m.user_id "
      "WHERE m.folder_id = ?1 ORDER BY m.seq");
  // The writer emits text in call order and does not check nesting, so each begin needs its end on
  // every path through the loops.
  JsonWriter out;
  out.begin_array();
  while (s.step()) {
    std::string id = s.text(0);
    out.begin_object();
    out.key("id").string(id);
    out.key("name").string(s.text(1));
    out.key("itemCount").integer(s.integer(2));
    out.key("updatedAt").string(s.text(3));
    out.key("members").begin_array();
    // Rewinds the query from the previous folder before the new id is bound; otherwise it would
    // still stand at the end of the old rows.
    m.reset();
    m.with(id);
    while (m.step()) {
      out.begin_object();
      out.key("userId").string(m.text(0));
      out.key("email").string(m.text(1));
      out.key("role").string(m.text(2));
      out.end_object();
    }
    out.end_array();
    out.end_object();
  }
  out.end_array();
  return RouteAnswer{200, out.take(), "application/json"};
}

RouteAnswer create_shared_folder(App& app, const Call& call) {
  const Caller& caller = call.who();
  if (!can(caller, "folders", "create")) return forbidden("you may not create shared folders");
  auto body = read_object(call.req);
  if (!body) return body.error();
  Fields f(*body);
  std::string name = trim(f.string("name"));
  // The text must decode to exactly 80 bytes; any other length is refused by f.ok() below.
  std::string wrapped = f.base64("wrappedFolderKey", 80);
  if (!f.ok()) return f.error();
  if (name.empty()) return bad_request("name must not be empty");
  // The limit counts bytes after trimming, not letters: 60 two-byte UTF-8 letters make 120 and
  // pass, 61 make 122 and fail.
  if (name.size() > 120) return bad_request("name is too long");
  // Without a public key there is nothing the creator's folder key could have been sealed to.
  if (!app.db.text("SELECT public_key FROM users WHERE id = ?1 AND public_key IS NOT NULL",
                   caller.user_id)) {
    return bad_request("your account has no sharing key yet");
  }
  std::string id = new_id("f");
  // Gives the list its creation order. With 1, 2 and 5 in the table the next is 6; an empty table
  // gives 1.
  int64_t seq = app.db.count("SELECT COALESCE(MAX(seq), 0) + 1 FROM folders").value_or(1);
  app.db.run(
      "INSERT INTO folders (id, tenant_id, name, item_count, updated_at, seq) VALUES (?1, ?2, "
      "?3, 0, ?4, ?5)",
      id, caller.active_tenant, name, iso_time(now_ms()), seq);
  // The creator is the folder's first manager, holding the key they sealed to themselves.
  app.db.run(
      "INSERT INTO folder_members (folder_id, user_id, role, wrapped_folder_key, seq) VALUES "
      "(?1, ?2, 'manager', ?3, 1)",
      id, caller.user_id, wrapped);
  audit_change(app, call, caller.active_tenant, "folder.create", name);
  return json_answer(Json{{"id", id}}, 201);
}

RouteAnswer delete_shared_folder(App& app, const Call& call) {
  return delete_owned(app, call, kFolders);
}

// Adds a member or changes an existing one, depending on whether the row is already there. The
// checks for a new member come only after the branch for an existing one has returned.
RouteAnswer set_member(App& app, const Call& call) {
  auto in = with_body(owned_here(app, call, kFolders, "update"), call);
  if (!in) return in.error();
  const OwnedRow& folder = in->resource;
  Fields f(in->body);
  std::string role = f.string("role");
  // Kept optional here because only the membership lookup below shows whether a key is required: a
  // role change can do without one, a new member cannot.
  std::optional<std::string> wrapped;
  if (in->body.contains("wrappedFolderKey")) wrapped = f.base64("wrappedFolderKey", 80);
  if (!f.ok()) return f.error();
  if (!known_folder_role(role)) return bad_request("role must be read, write or manager");
  std::string user_id = call.param(2);
  Stmt u = app.db.prepare("SELECT email, tenant_id, public_key FROM users WHERE id = ?1");
  u.with(user_id);
  if (!u.step()) return not_found("unknown user");
  std::string email = u.text(0);
  auto current = app.db.text(
      "SELECT role FROM folder_members WHERE folder_id = ?1 AND user_id = ?2", folder.id, user_id);
  if (current) {
    // A supplied key replaces the stored one together with the role. Without one, the stored key
    // must stay untouched, or the member would lose their sealed copy.
    if (wrapped) {
      app.db.run(
          "UPDATE folder_members SET role = ?1, wrapped_folder_key = ?2 WHERE folder_id = ?3 "
          "AND user_id = ?4",
          role, *wrapped, folder.id, user_id);
    } else {
      app.db.run("UPDATE folder_members SET role = ?1 WHERE folder_id = ?2 AND user_id = ?3", role,
                 folder.id, user_id);
    }
    touch(app, folder.id);
    audit_change(app, call, folder.tenant_id, "folder.member.role", folder.name,
                 email + ": " + *current + " → " + role);
    return no_content();
  }
  if (u.text(1) != folder.tenant_id) {
    return bad_request("that account belongs to another organisation");
  }
  if (u.is_null(2)) return bad_request("that user has no sharing key yet");
  if (!wrapped) return bad_request("a new member needs `wrappedFolderKey`");
  // Numbered within this folder, unlike the folders themselves. The creator has 1, so the first
  // member added gets 2.
  int64_t seq =
      app.db
          .count("SELECT COALESCE(MAX(seq), 0) + 1 FROM folder_members WHERE folder_id = ?1",
                 folder.id)
          .value_or(1);
  app.db.run(
      "INSERT INTO folder_members (folder_id, user_id, role, wrapped_folder_key, seq) VALUES "
      "(?1, ?2, ?3, ?4, ?5)",
      folder.id, user_id, role, *wrapped, seq);
  touch(app, folder.id);
  audit_change(app, call, folder.tenant_id, "folder.member.add", folder.name,
               email + " as " + role);
  return no_content();
}

RouteAnswer remove_member(App& app, const Call& call) {
  auto folder = owned_here(app, call, kFolders, "update");
  if (!folder) return folder.error();
  // Needed only for the audit entry, which falls back to the id when no such user exists.
  auto email = app.db.text("SELECT email FROM users WHERE id = ?1", call.param(2));
  app.db.run("DELETE FROM folder_members WHERE folder_id = ?1 AND user_id = ?2", folder->id,
             call.param(2));
  // Must directly follow the DELETE: the count belongs to the latest change, and the UPDATE in
  // touch would replace it.
  if (app.db.changes() == 0) return not_found("not a member of this folder");
  touch(app, folder->id);
  audit_change(app, call, folder->tenant_id, "folder.member.remove", folder->name,
               email.value_or(call.param(2)));
  return no_content();
}

}  // namespace

// The patterns' captures become call.param: 1 is the folder id, 2 the user id. Neither can contain
// a slash.
void register_folder_routes(Router& router) {
  router.get("/api/v1/admin/shared-folders", Access::SignedIn, list_shared_folders);
  router.post("/api/v1/admin/shared-folders", Access::SignedIn, create_shared_folder);
  router.del("/api/v1/admin/shared-folders/([^/]+)", Access::SignedIn, delete_shared_folder);
  router.put("/api/v1/admin/shared-folders/([^/]+)/members/([^/]+)", Access::SignedIn, set_member);
  router.del("/api/v1/admin/shared-folders/([^/]+)/members/([^/]+)", Access::SignedIn,
             remove_member);
}

}  // namespace quillet::devserver

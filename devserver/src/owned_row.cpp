/*
 * Finds and deletes the named rows of one organisation, with `OwnedKind` supplying the table and
 * the wording; deletion goes through the same lookup, so it inherits the permission and tenant
 * checks.
 */
#include "owned_row.hpp"

#include "access.hpp"
#include "audit.hpp"

namespace quillet::devserver {

OrRefusal<OwnedRow> owned_here(App& app, const Call& call, const OwnedKind& kind,
                               std::string_view operation) {
  // Permission comes before the lookup, so a caller without it gets the same 403 whether or not
  // the row exists.
  if (!can(call.who(), kind.table, operation)) {
    // The refusals word the update permission as changing.
    std::string verb = operation == "update" ? "change" : std::string(operation);
    return core::err(forbidden("you may not " + verb + " " + kind.plural));
  }
  // SQL cannot bind a table name, so it is joined into the text; the id from the path is bound.
  Stmt s = app.db.prepare(std::string("SELECT id, name, tenant_id FROM ") + kind.table +
                          " WHERE id = ?1");
  s.with(call.param(1));
  if (!s.step() || s.text(2) != call.who().active_tenant) {
    return core::err(not_found(std::string("unknown ") + kind.singular));
  }
  return OwnedRow{s.text(0), s.text(1), s.text(2)};
}

RouteAnswer delete_owned(App& app, const Call& call, const OwnedKind& kind) {
  auto row = owned_here(app, call, kind, "delete");
  if (!row) return row.error();
  app.db.run(std::string("DELETE FROM ") + kind.table + " WHERE id = ?1", row->id);
  // The name was copied into `row` before the delete, so the audit entry can still give it.
  audit_change(app, call, row->tenant_id, std::string(kind.audited) + ".delete", row->name);
  return no_content();
}

}  // namespace quillet::devserver

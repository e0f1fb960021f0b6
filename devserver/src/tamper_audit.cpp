/*
 * Opens a store file and deletes one audit row or overwrites one of its columns, then reports the
 * outcome as text and an exit status. The arguments are parsed into a Request before the store is
 * touched, and an empty field in it selects the delete path. StoreError is caught here and becomes
 * status 1.
 */
#include "tamper_audit.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "store.hpp"

namespace quillet::devserver {

namespace {

// The event fields that may be rewritten, and their columns.
const std::map<std::string_view, const char*>& editable_columns() {
  // The column names are spliced into the UPDATE text, since SQL cannot bind an identifier; this
  // fixed list keeps command-line text out of the statement.
  static const std::map<std::string_view, const char*> columns = {
      {"actorEmail", "actor_email"}, {"action", "action"}, {"targetName", "target_name"},
      {"detail", "detail"},          {"ip", "ip"},
  };
  return columns;
}

struct Request {
  std::string db;
  std::string event_id;
  std::string field;  // empty: delete
  std::string value;
};

bool read_request(int argc, const char* const* argv, Request& request) {
  bool chosen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--db" && i + 1 < argc) {
      request.db = argv[++i];
    } else if (name == "--delete" && i + 1 < argc && !chosen) {
      request.event_id = argv[++i];
      chosen = true;
    } else if (name == "--edit" && i + 3 < argc && !chosen) {
      // Three arguments must follow the option: in "tamper-audit --db s.db --edit e1 ip x" argc is
      // 7 and --edit is at 3, so 3 + 3 < 7 holds. A second --edit or --delete fails the chosen
      // test and ends as a usage error.
      request.event_id = argv[++i];
      request.field = argv[++i];
      request.value = argv[++i];
      chosen = true;
      if (!editable_columns().contains(request.field)) return false;
    } else {
      return false;
    }
  }
  return chosen && !request.db.empty() && !request.event_id.empty();
}

}  // namespace

int run_tamper_audit(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Request request;
  if (!read_request(argc, argv, request)) {
    err << kTamperUsage << '\n';
    return 2;
  }
  // Only a store on disk: opening a missing path would make an empty one.
  std::error_code ec;
  if (request.db == ":memory:" || !std::filesystem::is_regular_file(request.db, ec)) {
    err << "quillet-devserver: no store file at " << request.db << '\n';
    return 1;
  }
  try {
    Db db(request.db);
    if (request.field.empty()) {
      db.run("DELETE FROM audit WHERE id = ?1", request.event_id);
    } else {
      const std::string sql = std::string("UPDATE audit SET ") +
                              editable_columns().at(request.field) + " = ?1 WHERE id = ?2";
      db.run(sql, request.value, request.event_id);
    }
    // The count covers matched rows, so setting a field to the value it already has still
    // succeeds.
    if (db.changes() == 0) {
      err << "quillet-devserver: no audit event " << request.event_id << '\n';
      return 1;
    }
  } catch (const StoreError& e) {
    err << "quillet-devserver: " << e.what() << '\n';
    return 1;
  }
  if (request.field.empty()) {
    out << "deleted audit event " << request.event_id << '\n';
  } else {
    out << "set " << request.field << " of audit event " << request.event_id << '\n';
  }
  return 0;
}

}  // namespace quillet::devserver

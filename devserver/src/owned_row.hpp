#pragma once
// Groups and shared folders: named rows of one organisation, each kind under a delegated
// permission of its own, found and deleted the same way.
#include <string>
#include <string_view>

#include "router.hpp"

namespace quillet::devserver {

struct OwnedKind {
  const char* table;     // also the delegated permission's resource: "groups", "folders"
  const char* plural;    // in refusals: "shared folders"
  const char* singular;  // "shared folder": "unknown shared folder"
  const char* audited;   // the audit actions' prefix: "folder.delete"
};

struct OwnedRow {
  std::string id;
  std::string name;
  std::string tenant_id;
};

// The row the path's first parameter names, for a caller allowed `operation` ("update" or
// "delete") on its kind. A row of another organisation than the one the caller acts on is
// refused as unknown, so the answer does not tell that it exists.
OrRefusal<OwnedRow> owned_here(App& app, const Call& call, const OwnedKind& kind,
                               std::string_view operation);

// DELETE of the row the path names.
RouteAnswer delete_owned(App& app, const Call& call, const OwnedKind& kind);

}  // namespace quillet::devserver

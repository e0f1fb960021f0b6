#pragma once
#include <string>

#include "router.hpp"

namespace quillet::devserver {

struct AuditEntry {
  std::string tenant_id;
  std::string actor_email;  // empty for the system
  std::string action;
  std::string target_name;
  std::string detail;
  std::string ip;
};

// Every change writes one entry.
void write_audit(App& app, const AuditEntry& entry);
// Shorthand for a change made by the caller of a request in the organisation it acts on.
void audit_change(App& app, const Call& call, const std::string& tenant_id, std::string action,
                  std::string target, std::string detail = {});

void register_audit_routes(Router& router);

}  // namespace quillet::devserver

/*
 * Keeps each organisation's client policies as one JSON text per tenant and serves them to
 * administrators. Reading lays the stored members over the defaults, and writing starts from that
 * same merged result, so both always deal with the full set. A change is validated completely
 * before it is stored and audited. The handlers work on the caller's active tenant.
 */
#include "policies.hpp"

#include "access.hpp"
#include "audit.hpp"
#include "request_reading.hpp"

namespace quillet::devserver {

namespace {

// These keys also serve as the list of known policies: reading and writing both walk them, so a
// member missing here is neither stored nor returned.
Json default_policies() {
  return Json{{"minMasterPasswordLength", 10},
              {"generatorMinLength", 8},
              {"maxAutoLockMinutes", 0},
              {"sharedFolderCreation", "admins"}};
}

// Empty text means no problem, and an absent member counts as none, which allows partial updates.
// For `minMasterPasswordLength`, 8 passes, 7 is out of range and 12.0 is refused as not whole. An
// unsigned number too big for int64 turns negative on conversion and so falls below `low`, which
// is zero or more in the calls here.
std::string check_number(const Json& body, const char* key, int64_t low, int64_t high) {
  auto it = body.find(key);
  if (it == body.end()) return {};
  if (!it->is_number_integer()) return std::string("`") + key + "` must be a whole number";
  int64_t value = it->get<int64_t>();
  if (value < low || value > high) {
    return std::string("`") + key + "` must be from " + std::to_string(low) + " to " +
           std::to_string(high);
  }
  return {};
}

RouteAnswer get_policies(App& app, const Call& call) {
  if (!is_admin_role(call.who().role)) return forbidden("only administrators may read policies");
  return json_answer(policies_of(app, call.who().active_tenant));
}

RouteAnswer set_policies(App& app, const Call& call) {
  if (!is_admin_role(call.who().role)) return forbidden("only administrators may set policies");
  auto body = read_object(call.req);
  if (!body) return body.error();
  for (const std::string& problem : {check_number(*body, "minMasterPasswordLength", 8, 128),
                                     check_number(*body, "generatorMinLength", 4, 128),
                                     check_number(*body, "maxAutoLockMinutes", 0, 1440)}) {
    if (!problem.empty()) return bad_request(problem);
  }
  auto creation = body->find("sharedFolderCreation");
  if (creation != body->end() &&
      (!creation->is_string() || (*creation != "admins" && *creation != "managers"))) {
    return bad_request("`sharedFolderCreation` must be \"admins\" or \"managers\"");
  }
  // Only the four known policies are kept; other members are ignored.
  Json stored = policies_of(app, call.who().active_tenant);
  // The walk starts from the values in force, so a body of {"generatorMinLength": 12} changes that
  // one and leaves the other three as they were.
  for (auto& [key, value] : stored.items()) {
    auto given = body->find(key);
    if (given != body->end()) value = *given;
  }
  // The full set is written, defaults included, so a later change to the defaults does not reach
  // an organisation that has saved its policies once.
  app.db.run(
      "INSERT INTO policies (tenant_id, body) VALUES (?1, ?2) "
      "ON CONFLICT (tenant_id) DO UPDATE SET body = excluded.body",
      call.who().active_tenant, stored.dump());
  audit_change(app, call, call.who().active_tenant, "policy.update", "client policies",
               stored.dump());
  return no_content();
}

}  // namespace

Json policies_of(App& app, const std::string& tenant_id) {
  Json policies = default_policies();
  if (auto text = app.db.text("SELECT body FROM policies WHERE tenant_id = ?1", tenant_id)) {
    // With exceptions turned off, unreadable text gives a discarded value, which is not an object,
    // and the defaults stand.
    Json stored = Json::parse(*text, nullptr, false);
    if (stored.is_object()) {
      for (auto& [key, value] : policies.items()) {
        auto it = stored.find(key);
        if (it != stored.end()) value = *it;
      }
    }
  }
  return policies;
}

void register_policy_routes(Router& router) {
  router.get("/api/v1/admin/policies", Access::SignedIn, get_policies);
  router.put("/api/v1/admin/policies", Access::SignedIn, set_policies);
}

}  // namespace quillet::devserver

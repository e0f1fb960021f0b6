#pragma once
// Who may do what: roles, organisation scope and delegated permissions.
#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace quillet::devserver {

bool is_admin_role(std::string_view role);
bool is_known_role(std::string_view role);
// user 0, admin 1, tenant_admin 2, root_admin 3: an account may suspend or move only those
// of its own rank or below.
int role_rank(std::string_view role);

// Whether the caller may see and manage the organisation: a root or tenant administrator
// their own organisation and everything below it, anybody else their own organisation only.
bool in_scope(App& app, const Caller& caller, const std::string& tenant_id);

// Administrators may do everything inside their scope; a "user" only what was delegated
// ("folders" | "users" | "groups", "create" | "read" | "update" | "delete").
bool can(const Caller& caller, std::string_view resource, std::string_view operation);

// Checks a delegated-permissions value: an object of the three resources, each an object
// of the four operations with boolean values. Empty text when it is well-formed.
std::string permissions_problem(const Json& value);

// The bearer token of the request → the caller, or nothing (401).
std::optional<Caller> authenticate(App& app, const httplib::Request& req);
// Applies "X-Quillet-Tenant": 404 for an unknown organisation, 403 outside the scope.
std::optional<RouteAnswer> select_tenant(App& app, const httplib::Request& req, Caller& caller);

}  // namespace quillet::devserver

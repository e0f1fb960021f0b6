// The 43 commands: name, where they run, and how their arguments are read (in table order).
#include <array>
#include <exception>

#include "arguments.hpp"
#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::backend {

using core::Json;

namespace {

using Runner = CommandResult (*)(AdminState&, Arguments&);

struct Command {
  std::string_view name;
  bool background;
  Runner run;
};

CommandResult refused(const Arguments& args) {
  return core::err(args.error());
}

// Runs `handler` with a password read from the arguments and wipes it whatever happens.
template <class F>
CommandResult with_password(std::string& password, F&& handler) {
  CommandResult result = [&]() -> CommandResult {
    try {
      return handler();
    } catch (...) {
      core::wipe_string(password);
      throw;
    }
  }();
  core::wipe_string(password);
  return result;
}

constexpr bool kBg = true;
constexpr bool kMain = false;

// clang-format off
const std::array<Command, 43> kCommands{{
  {"admin_status", kMain, [](AdminState& s, Arguments&) { return admin_status(s); }},
  {"admin_login", kBg, [](AdminState& s, Arguments& a) -> CommandResult {
    auto server_url = a.string("serverUrl");
    auto email = a.string("email");
    auto password = a.string("masterPassword");
    if (!a.ok()) return refused(a);
    return with_password(password, [&] { return admin_login(s, server_url, email, password); });
  }},
  {"admin_logout", kMain, [](AdminState& s, Arguments&) { return admin_logout(s); }},
  {"admin_sso_availability", kBg, [](AdminState&, Arguments& a) -> CommandResult {
    auto server_url = a.string("serverUrl");
    auto email = a.string("email");
    if (!a.ok()) return refused(a);
    return admin_sso_availability(server_url, email);
  }},
  {"admin_sso_login", kBg, [](AdminState& s, Arguments& a) -> CommandResult {
    auto server_url = a.string("serverUrl");
    auto email = a.string("email");
    if (!a.ok()) return refused(a);
    return admin_sso_login(s, server_url, email);
  }},
  {"admin_sso_complete", kBg, [](AdminState& s, Arguments& a) -> CommandResult {
    auto password = a.string("masterPassword");
    if (!a.ok()) return refused(a);
    return with_password(password, [&] { return admin_sso_complete(s, password); });
  }},
  {"set_active_tenant", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto tenant_id = a.optional_string("tenantId");
    if (!a.ok()) return refused(a);
    return set_active_tenant(s, tenant_id);
  }},
  {"list_tenants", kMain, [](AdminState& s, Arguments&) { return list_tenants(s); }},
  {"create_tenant", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto name = a.string("name");
    auto parent_id = a.optional_string("parentId");
    if (!a.ok()) return refused(a);
    return create_tenant(s, name, parent_id);
  }},
  {"update_tenant", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto tenant_id = a.string("tenantId");
    auto name = a.optional_string("name");
    auto active = a.optional_boolean("active");
    if (!a.ok()) return refused(a);
    return update_tenant(s, tenant_id, name, active);
  }},
  {"delete_tenant", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto tenant_id = a.string("tenantId");
    if (!a.ok()) return refused(a);
    return delete_tenant(s, tenant_id);
  }},
  {"tenant_domains", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto tenant_id = a.string("tenantId");
    if (!a.ok()) return refused(a);
    return tenant_domains(s, tenant_id);
  }},
  {"set_tenant_domains", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto tenant_id = a.string("tenantId");
    auto domains = a.string_array("domains");
    if (!a.ok()) return refused(a);
    return set_tenant_domains(s, tenant_id, domains);
  }},
  {"claim_domain", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto tenant_id = a.string("tenantId");
    auto domain = a.string("domain");
    if (!a.ok()) return refused(a);
    return claim_domain(s, tenant_id, domain);
  }},
  {"move_user", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto user_id = a.string("userId");
    auto target = a.string("targetTenantId");
    if (!a.ok()) return refused(a);
    return move_user(s, user_id, target);
  }},
  {"set_recovery_admin", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto tenant_id = a.string("tenantId");
    auto user_id = a.optional_string("userId");
    if (!a.ok()) return refused(a);
    return set_recovery_admin(s, tenant_id, user_id);
  }},
  {"issue_recovery_code", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto user_id = a.string("userId");
    if (!a.ok()) return refused(a);
    return issue_recovery_code(s, user_id);
  }},
  {"set_sso_only_login", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto tenant_id = a.string("tenantId");
    auto enabled = a.boolean("enabled");
    if (!a.ok()) return refused(a);
    return set_sso_only_login(s, tenant_id, enabled);
  }},
  {"list_user_devices", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto user_id = a.string("userId");
    if (!a.ok()) return refused(a);
    return list_user_devices(s, user_id);
  }},
  {"approve_user_device", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto user_id = a.string("userId");
    auto device_id = a.string("deviceId");
    if (!a.ok()) return refused(a);
    return approve_user_device(s, user_id, device_id);
  }},
  {"set_user_role", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto user_id = a.string("userId");
    auto role = a.string("role");
    if (!a.ok()) return refused(a);
    return set_user_role(s, user_id, role);
  }},
  {"set_user_permissions", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto user_id = a.string("userId");
    auto permissions = a.any("permissions");
    if (!a.ok()) return refused(a);
    return set_user_permissions(s, user_id, permissions);
  }},
  {"set_user_active", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto user_id = a.string("userId");
    auto active = a.boolean("active");
    if (!a.ok()) return refused(a);
    return set_user_active(s, user_id, active);
  }},
  {"list_users", kMain, [](AdminState& s, Arguments&) { return list_users(s); }},
  {"list_shared_folders", kMain, [](AdminState& s, Arguments&) { return list_shared_folders(s); }},
  {"list_audit", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto query = a.string("query");
    if (!a.ok()) return refused(a);
    return list_audit(s, query);
  }},
  {"keyed_folders", kMain, [](AdminState& s, Arguments&) { return keyed_folders(s); }},
  {"create_shared_folder", kBg, [](AdminState& s, Arguments& a) -> CommandResult {
    auto name = a.string("name");
    if (!a.ok()) return refused(a);
    return create_shared_folder(s, name);
  }},
  {"delete_shared_folder", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto folder_id = a.string("folderId");
    if (!a.ok()) return refused(a);
    return delete_shared_folder(s, folder_id);
  }},
  {"set_member", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto folder_id = a.string("folderId");
    auto grant = a.member_grant("grant");
    if (!a.ok()) return refused(a);
    return set_member(s, folder_id, grant);
  }},
  {"remove_member", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto folder_id = a.string("folderId");
    auto user_id = a.string("userId");
    if (!a.ok()) return refused(a);
    return remove_member(s, folder_id, user_id);
  }},
  {"list_groups", kMain, [](AdminState& s, Arguments&) { return list_groups(s); }},
  {"create_group", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto name = a.string("name");
    if (!a.ok()) return refused(a);
    return create_group(s, name);
  }},
  {"delete_group", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto group_id = a.string("groupId");
    if (!a.ok()) return refused(a);
    return delete_group(s, group_id);
  }},
  {"set_group_member", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto group_id = a.string("groupId");
    auto user_id = a.string("userId");
    auto member = a.boolean("member");
    if (!a.ok()) return refused(a);
    return set_group_member(s, group_id, user_id, member);
  }},
  {"get_sso_config", kMain, [](AdminState& s, Arguments&) { return get_sso_config(s); }},
  {"set_sso_config", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto config = a.any("config");
    if (!a.ok()) return refused(a);
    return set_sso_config(s, config);
  }},
  {"test_sso_config", kMain, [](AdminState& s, Arguments&) { return test_sso_config(s); }},
  {"list_scim_tokens", kMain, [](AdminState& s, Arguments&) { return list_scim_tokens(s); }},
  {"create_scim_token", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto name = a.string("name");
    if (!a.ok()) return refused(a);
    return create_scim_token(s, name);
  }},
  {"delete_scim_token", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto token_id = a.string("tokenId");
    if (!a.ok()) return refused(a);
    return delete_scim_token(s, token_id);
  }},
  {"get_policies", kMain, [](AdminState& s, Arguments&) { return get_policies(s); }},
  {"set_policies", kMain, [](AdminState& s, Arguments& a) -> CommandResult {
    auto policies = a.any("policies");
    if (!a.ok()) return refused(a);
    return set_policies(s, policies);
  }},
}};
// clang-format on

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

CommandResult run(AdminState& state, std::string_view name, const Json* args) {
  const Command* command = find_command(name);
  if (!command) return core::err("Command " + std::string(name) + " not found");
  Arguments arguments(command->name, args);
  try {
    return command->run(state, arguments);
  } catch (const std::exception& e) {
    return core::err(std::string(e.what()));
  } catch (...) {
    return core::err(std::string("the command failed unexpectedly"));
  }
}

}  // namespace

CommandResult dispatch(AdminState& state, std::string_view name, const Json& args) {
  return run(state, name, &args);
}

CommandResult dispatch_bytes(AdminState& state, std::string_view name) {
  return run(state, name, nullptr);
}

bool runs_in_background(std::string_view name) {
  const Command* command = find_command(name);
  return command && command->background;
}

bool is_secret_argument(std::string_view name) {
  return name == "masterPassword";
}

}  // namespace quillet::backend

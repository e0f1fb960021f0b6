#pragma once
// The session commands and the plain administration commands: one authenticated request
// each, the server's JSON passed through (or null for acts).
#include <optional>
#include <string>
#include <vector>

#include "quillet/backend/admin_state.hpp"
#include "quillet/core/json.hpp"

namespace quillet::backend {

// Session
CommandResult admin_status(AdminState& state);
CommandResult admin_logout(AdminState& state);
CommandResult set_active_tenant(AdminState& state, const std::optional<std::string>& tenant_id);

// Tenants and domains
CommandResult list_tenants(AdminState& state);
CommandResult create_tenant(AdminState& state, const std::string& name,
                            const std::optional<std::string>& parent_id);
CommandResult update_tenant(AdminState& state, const std::string& tenant_id,
                            const std::optional<std::string>& name,
                            const std::optional<bool>& active);
CommandResult delete_tenant(AdminState& state, const std::string& tenant_id);
CommandResult tenant_domains(AdminState& state, const std::string& tenant_id);
CommandResult set_tenant_domains(AdminState& state, const std::string& tenant_id,
                                 const std::vector<std::string>& domains);
CommandResult claim_domain(AdminState& state, const std::string& tenant_id,
                           const std::string& domain);
CommandResult move_user(AdminState& state, const std::string& user_id,
                        const std::string& target_tenant_id);
CommandResult set_recovery_admin(AdminState& state, const std::string& tenant_id,
                                 const std::optional<std::string>& user_id);
CommandResult set_sso_only_login(AdminState& state, const std::string& tenant_id, bool enabled);

// Users and devices
CommandResult list_users(AdminState& state);
CommandResult set_user_role(AdminState& state, const std::string& user_id, const std::string& role);
CommandResult set_user_permissions(AdminState& state, const std::string& user_id,
                                   const core::Json& permissions);
CommandResult set_user_active(AdminState& state, const std::string& user_id, bool active);
CommandResult list_user_devices(AdminState& state, const std::string& user_id);

// Groups
CommandResult list_groups(AdminState& state);
CommandResult create_group(AdminState& state, const std::string& name);
CommandResult delete_group(AdminState& state, const std::string& group_id);
CommandResult set_group_member(AdminState& state, const std::string& group_id,
                               const std::string& user_id, bool member);

// Identity and policy settings
CommandResult get_sso_config(AdminState& state);
CommandResult set_sso_config(AdminState& state, const core::Json& config);
CommandResult test_sso_config(AdminState& state);
CommandResult list_scim_tokens(AdminState& state);
CommandResult create_scim_token(AdminState& state, const std::string& name);
CommandResult delete_scim_token(AdminState& state, const std::string& token_id);
CommandResult get_policies(AdminState& state);
CommandResult set_policies(AdminState& state, const core::Json& policies);

// The audit log
CommandResult list_audit(AdminState& state, const std::string& query);
// The events of an export (newest first, as read) chained into the file's text, with the
// continuity check of a full export (an empty filter); its checkpoint waits for the commit.
// A large export comes in batches, oldest batch first: each but the last has `more` set and
// is answered {text, count, next}; the batches after the first carry the `next` they were
// given as `after`. The last is answered as a single call is.
// `organisationName` is the organisation as the page shows it; `acceptDifferences` lets an
// export that found differences become the one the next is compared with.
CommandResult seal_audit_export(AdminState& state, const core::Json& events,
                                const std::string& filter, const std::optional<std::string>& after,
                                std::optional<bool> more,
                                const std::optional<std::string>& organisation_name,
                                std::optional<bool> accept_differences);
// Records the waiting checkpoint of the sealed export whose head is `head`, once it is saved.
CommandResult commit_audit_checkpoint(AdminState& state, const std::string& head);

// Access reviews: the one open review of the organisation, kept in the data folder (the
// page's record, bounded) until it is finished or discarded; none is null.
CommandResult save_access_review(AdminState& state, const core::Json& review);
CommandResult load_access_review(AdminState& state);
CommandResult discard_access_review(AdminState& state);

}  // namespace quillet::backend

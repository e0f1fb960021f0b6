#pragma once
// Commands that sign in or hand a key to someone. Arguments arrive already read by the
// command table; secrets among them are wiped by the handler when it is done.
#include <optional>
#include <string>

#include "quillet/backend/admin_state.hpp"

namespace quillet::backend {

struct MemberGrant {
  std::string user_id;
  std::string role;
  bool existing = false;
  std::optional<std::string> public_key;
};

CommandResult admin_login(AdminState& state, const std::string& server_url,
                          const std::string& email, std::string& master_password);
CommandResult admin_sso_availability(const std::string& server_url, const std::string& email);
CommandResult admin_sso_login(AdminState& state, const std::string& server_url,
                              const std::string& email);
CommandResult admin_sso_complete(AdminState& state, std::string& master_password);

CommandResult list_shared_folders(AdminState& state);
CommandResult keyed_folders(AdminState& state);
CommandResult create_shared_folder(AdminState& state, const std::string& name);
CommandResult delete_shared_folder(AdminState& state, const std::string& folder_id);
CommandResult set_member(AdminState& state, const std::string& folder_id, const MemberGrant& grant);
CommandResult remove_member(AdminState& state, const std::string& folder_id,
                            const std::string& user_id);

CommandResult approve_user_device(AdminState& state, const std::string& user_id,
                                  const std::string& device_id);
CommandResult issue_recovery_code(AdminState& state, const std::string& user_id);

}  // namespace quillet::backend

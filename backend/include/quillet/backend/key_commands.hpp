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
  std::string email;  // as listed with the key; needed when adding a member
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

// `public_key` is the device's key as the page showed it; when given, a device whose key
// the server now lists differently is refused.
CommandResult approve_user_device(AdminState& state, const std::string& user_id,
                                  const std::string& device_id,
                                  const std::optional<std::string>& public_key);
CommandResult issue_recovery_code(AdminState& state, const std::string& user_id);

// The pinned sharing keys of this server: user id -> {fingerprint, since[, email]}.
CommandResult pinned_keys(AdminState& state);
// Pins `public_key` (Base64, as the page showed it) for the account after the administrator
// compared it; answers the new pin.
CommandResult own_sharing_key(AdminState& state);
// `email` is the account's e-mail as the dialog showed it (the pinned one when absent).
CommandResult accept_sharing_key(AdminState& state, const std::string& user_id,
                                 const std::string& public_key,
                                 const std::optional<std::string>& email);

}  // namespace quillet::backend

#pragma once
// The desired-state file of plan: the users, group memberships and folder memberships an
// organisation should have, as CSV or JSON (the columns are in the manual page).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::cli {

// A field left out (or an empty CSV cell) is not managed: the server's value stays.
struct DesiredUser {
  std::string email;
  std::optional<std::string> organisation;  // an organisation's id or name
  std::optional<std::string> role;
  std::optional<bool> active;
  std::optional<core::Json> permissions;  // the delegated permissions, an object
};

struct DesiredGroupMember {
  std::string group;  // a group's id or name
  std::string email;
};

struct DesiredFolderMember {
  std::string folder;  // a folder's id or name
  std::string email;
  std::string role;
};

struct DesiredState {
  std::vector<DesiredUser> users;
  std::vector<DesiredGroupMember> group_members;
  std::vector<DesiredFolderMember> folder_members;
};

// JSON when the text starts with "{" (after white space), CSV otherwise. The error names the
// line or entry at fault.
core::Result<DesiredState, std::string> read_desired_state(std::string_view text);

// The same content as JSON, kept in the plan so that apply can work the changes out again.
core::Json desired_state_json(const DesiredState& state);

}  // namespace quillet::cli

// Placeholders until the sign-in and key commands land; each file that implements some of
// these removes them from here.
#include "quillet/backend/key_commands.hpp"

namespace quillet::backend {
namespace {
// Built with core::err, so a caller handles it like any other failed command: it receives the text
// and no value.
CommandResult not_yet() { return core::err(std::string("not available yet")); }
}  // namespace

// The signature has to match the header's declaration exactly. With a different parameter type
// this would be a separate overload, and calls to the declared function would not link. The
// parameters are unnamed because none is read.
CommandResult admin_login(AdminState&, const std::string&, const std::string&, std::string&) {
  return not_yet();
}
CommandResult admin_sso_availability(const std::string&, const std::string&) { return not_yet(); }
CommandResult admin_sso_login(AdminState&, const std::string&, const std::string&) {
  return not_yet();
}
// Returns without touching the state, so a pending sign-on and the current session stay as they
// are.
CommandResult admin_sso_complete(AdminState&, std::string&) { return not_yet(); }
CommandResult list_shared_folders(AdminState&) { return not_yet(); }
CommandResult keyed_folders(AdminState&) { return not_yet(); }
CommandResult create_shared_folder(AdminState&, const std::string&) { return not_yet(); }
CommandResult delete_shared_folder(AdminState&, const std::string&) { return not_yet(); }
CommandResult set_member(AdminState&, const std::string&, const MemberGrant&) { return not_yet(); }
CommandResult remove_member(AdminState&, const std::string&, const std::string&) {
  return not_yet();
}
CommandResult approve_user_device(AdminState&, const std::string&, const std::string&) {
  return not_yet();
}
CommandResult issue_recovery_code(AdminState&, const std::string&) { return not_yet(); }

}  // namespace quillet::backend

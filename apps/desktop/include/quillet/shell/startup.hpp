#pragma once
// The program's start-up routine: everything `main` does.

namespace quillet::shell {

// Builds the configuration, the empty AdminState and the command executor, then runs the
// window until it closes. Returns the process exit status; a failure has been reported on
// standard error as "error while running Quillet Admin: {shell error}".
int run_quillet_admin();

}  // namespace quillet::shell

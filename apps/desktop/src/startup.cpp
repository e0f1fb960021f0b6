#include "quillet/shell/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "quillet/backend/admin_state.hpp"
#include "quillet/backend/console_lock.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/shell/command_bridge.hpp"
#include "quillet/shell/shell.hpp"
#include "quillet/shell/shell_config.hpp"

namespace quillet::shell {

int run_quillet_admin() {
  const ShellConfig config = build_shell_config();
  auto state = std::make_unique<backend::AdminState>();
  auto executor = std::make_unique<backend::Executor>(*state);
  auto auto_lock = std::make_unique<backend::AutoLockWatch>(*state);
  CommandBridge bridge(*executor);

  auto result = make_platform_shell()->run(config, bridge);
  if (!result) {
    std::fprintf(stderr, "error while running Quillet Admin: %s\n", result.error().c_str());
    std::fflush(stderr);
  }
  const int status = result ? EXIT_SUCCESS : EXIT_FAILURE;

  // Closing the window ends the program. A command still running (a single sign-on waiting
  // for the browser can take minutes) must not hold the exit up, and nothing is saved at exit,
  // so leave without waiting for it.
  if (bridge.in_flight() > 0) std::_Exit(status);
  auto_lock.reset();
  executor.reset();  // joins the idle workers
  state.reset();     // wipes the keys of a session still signed in
  return status;
}

}  // namespace quillet::shell

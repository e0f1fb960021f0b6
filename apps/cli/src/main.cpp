// quillet-admin-cli VERB [OPTIONS] [ARGS]: the console's commands from a shell, a script or cron.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli_options.hpp"
#include "quillet/core/process_hardening.hpp"
#include "verbs.hpp"

int main(int argc, char** argv) {
  using namespace quillet;
  // This process holds keys.
  core::harden_process(2, core::HoldsKeys::yes);
  signal(SIGPIPE, SIG_IGN);
  auto options = cli::parse_cli_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "quillet-admin-cli: %s\n", options.error().c_str());
    return cli::kUsageError;
  }
  if (options->help) {
    const cli::VerbInfo* verb = cli::find_verb(options->verb);
    std::fputs((verb ? cli::verb_help(*verb) : cli::help_text()).c_str(), stdout);
    return cli::kDone;
  }
  int status = cli::kRefused;
  try {
    status = cli::run_verb(*options);
  } catch (const std::exception& e) {
    // The verbs answer errors as values; this only keeps an oversight from ending in abort().
    std::fprintf(stderr, "quillet-admin-cli: internal error: %s\n", e.what());
  }
  // A full disk or a closed pipe: the results did not arrive, which a script must be told.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "quillet-admin-cli: cannot write the results on standard output\n");
    if (status == cli::kDone) status = cli::kRefused;
  }
  return status;
}

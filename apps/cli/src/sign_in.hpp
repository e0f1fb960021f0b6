#pragma once
// Signing in once for the run, as the options say.
#include <memory>
#include <string>

#include "cli_options.hpp"
#include "console_client.hpp"
#include "quillet/core/result.hpp"

namespace quillet::cli {

struct SignInFailure {
  int status = 1;  // the exit status: 2 when the command line or the password file is wrong
  std::string message;
};

struct SignedIn {
  std::unique_ptr<ConsoleClient> client;
  core::Json status;  // admin_login's status record: serverUrl, tenantId (one's own)…
};

// A signed-in client working in the chosen organisation. The master password is wiped as soon
// as the sign-in call has been sent; the session's keys live in the client and go with it.
core::Result<SignedIn, SignInFailure> open_session(const CliOptions& options);

// Prints "quillet-admin-cli: TEXT" on standard error.
void report(const std::string& text);

}  // namespace quillet::cli

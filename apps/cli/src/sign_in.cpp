/*
 * Opens the one session a verb works in and gives the verbs their way of reporting errors. Server
 * and password are settled locally first, then the client signs in, and an organisation, if one is
 * given, is chosen last because that call needs the session. Each failure carries the exit status
 * its caller returns: 2 before sign-in is tried, 1 from then on.
 */
#include "sign_in.hpp"

#include <cstdio>

#include "output_format.hpp"
#include "password_source.hpp"
#include "quillet/core/secret.hpp"
#include "quillet/core/server_address.hpp"

namespace quillet::cli {

void report(const std::string& text) {
  std::fprintf(stderr, "quillet-admin-cli: %s\n", printable(text).c_str());
}

core::Result<SignedIn, SignInFailure> open_session(const CliOptions& options) {
  if (options.email.empty()) return core::err(SignInFailure{2, "--email is needed to sign in"});
  std::string server;
  // A server named in the options wins over the remembered one.
  if (options.server) {
    server = *options.server;
  } else if (auto remembered = core::read_remembered_server()) {
    server = *remembered;
  } else {
    return core::err(SignInFailure{2, "no --server given, and no server signed in to before"});
  }
  auto password = read_master_password(options.password_file, options.email);
  if (!password) return core::err(SignInFailure{2, password.error()});
  // The callback tells the user about a wait on standard error, so a rate-limited run does not
  // look stuck.
  auto client = std::make_unique<ConsoleClient>(
      RetryRule{options.retries},
      [](std::string_view name, int attempt, std::chrono::milliseconds wait) {
        std::fprintf(
            stderr, "quillet-admin-cli: %.*s: rate limited (attempt %d); trying again in %lld ms\n",
            static_cast<int>(name.size()), name.data(), attempt,
            static_cast<long long>(wait.count()));
      });
  auto status = client->sign_in(server, options.email, *password);
  // Wiped before the status is looked at, so a failed sign-in clears the password too.
  core::wipe_string(*password);
  if (!status) return core::err(SignInFailure{1, "cannot sign in: " + status.error()});
  std::fprintf(stderr, "quillet-admin-cli: signed in to %s as %s\n",
               status->value("serverUrl", server).c_str(), options.email.c_str());
  if (!options.organisation.empty()) {
    auto chosen = client->call("set_active_tenant", core::Json{{"tenantId", options.organisation}});
    if (!chosen) {
      return core::err(SignInFailure{
          1, "cannot work in organisation " + options.organisation + ": " + chosen.error()});
    }
  }
  return SignedIn{std::move(client), std::move(*status)};
}

}  // namespace quillet::cli

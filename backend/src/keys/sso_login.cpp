/*
 * Runs the browser part of single sign-on and leaves the outcome in `state.pending` for the
 * master-password step. A loopback listener receives a one-time code, which is exchanged at the
 * server for tokens and, if the account has a vault, its key parameters and wrapped key. The
 * signed-in address must match the one entered before the tokens are used. No session is installed
 * here; the returned state only says whether a vault is to be opened or created.
 */
#include "sso_login.hpp"

#include <algorithm>

#include "quillet/core/base64.hpp"
#include "quillet/core/server_address.hpp"
#include "quillet/core/sso.hpp"
#include "quillet/core/utf8.hpp"
#include "wipe_guard.hpp"
#include "wire_records.hpp"

namespace quillet::backend {

namespace keys {

namespace {

// Maps by arithmetic, free of the locale: 'Q' is 81, and 81 - 65 + 97 gives 113, 'q'. Bytes
// outside A to Z, including those of multi-byte characters, come back unchanged.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The address typed and the one the server signed in, compared the way mail servers treat the
// letters of an address: only ASCII case is ignored.
bool same_account(std::string_view entered, std::string_view signed_in) {
  const std::string_view a = core::trim_unicode_whitespace(entered);
  const std::string_view b = core::trim_unicode_whitespace(signed_in);
  // The sizes are compared first because std::equal, given only the start of `b`, would read past
  // its end if `b` were shorter.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

}  // namespace

CommandResult sso_login(AdminState& state, const std::string& server_url, const std::string& email,
                        const core::ListenerLimits& limits, core::UrlOpener& opener) {
  // The listener has to be open before the browser starts, since its port is part of the callback
  // address given to the server.
  auto listener = core::LoopbackListener::open();
  if (!listener) return core::err(std::move(listener).error());
  auto canonical = core::canonical_server_address(server_url);
  if (!canonical) return core::err(std::move(canonical).error());
  auto api = std::make_shared<core::ApiClient>(*canonical);

  const std::string callback = core::sso_callback_address(listener->port());
  const std::string start = core::sso_start_address(api->base(), callback, email);
  if (!opener.open(start)) return core::err(std::string("could not open your browser"));

  auto code = listener->wait_for_code(limits);
  if (!code) return core::err(std::move(code).error());
  std::string exchange_code = std::move(code).value();
  // Guards this copy of the code through every return below; the copy in the request body is wiped
  // separately after the call.
  core::StringWipe wipe_code(exchange_code);

  core::Json body = core::Json::object();
  body["code"] = exchange_code;
  auto answer = api->post("/auth/sso/exchange", body, false);
  wipe_member(body, "code");
  if (!answer) return core::err(answer.error().message());
  auto parsed = parse_answer(*answer);
  if (!parsed) return core::err(std::move(parsed).error());
  auto exchanged = decode_sso_session(*parsed);
  if (!exchanged) return core::err(decoding_failure(exchanged.error()));
  // A code planted on the listener by another local process would sign in to its account, and
  // the master password would then go to that account's vault.
  if (!same_account(email, exchanged->email)) {
    // These tokens belong to another account and will not be used, so they are wiped before the
    // refusal.
    core::wipe_string(exchanged->access_token);
    core::wipe_string(exchanged->refresh_token);
    return core::err("single sign-on signed in as " + exchanged->email +
                     ", not the account you entered");
  }
  api->set_access_token(exchanged->access_token);

  std::optional<SsoPending::Vault> vault;
  if (exchanged->has_vault) {
    // The record may lack parameters even when it reports a vault, and without them the password
    // could not be turned into keys.
    if (!exchanged->kdf) return core::err(std::string("server did not return key parameters"));
    // Refused now, before the master password is asked for.
    if (!core::kdf_params_within_bounds(exchanged->kdf->params())) {
      return core::err(core::CryptoError::kdf_refused().message());
    }
    auto wrapped = core::base64_decode(exchanged->wrapped_vault_key.value_or(std::string()));
    if (!wrapped) return core::err(std::move(wrapped).error());
    vault = SsoPending::Vault{std::move(*exchanged->kdf), std::move(wrapped).value()};
  }
  // Follows the same optional that admin_sso_complete tests later, so "needs_unlock" leads to
  // open_vault and "needs_setup" to create_vault.
  const char* next_state = vault ? "needs_unlock" : "needs_setup";

  SsoPending pending;
  pending.api = std::move(api);
  // Copied, not moved, because the address is needed again for the result below.
  pending.email = exchanged->email;
  pending.server_address = std::move(canonical).value();
  pending.access_token = std::move(exchanged->access_token);
  pending.refresh_token = std::move(exchanged->refresh_token);
  pending.vault = std::move(vault);
  std::optional<SsoPending> previous;
  {
    std::lock_guard lock(state.pending_mutex);
    // A newer sign-on replaces one left unfinished. The old record is moved out under the lock and
    // destroyed only when the function returns, after the lock is released.
    previous = std::move(state.pending);
    state.pending = std::move(pending);
  }

  core::Json result = core::Json::object();
  result["state"] = next_state;
  result["email"] = std::move(exchanged->email);
  return result;
}

}  // namespace keys

}  // namespace quillet::backend

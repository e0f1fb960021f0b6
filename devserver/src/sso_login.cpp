#include "sso_login.hpp"

#include <regex>

#include "audit.hpp"
#include "auth.hpp"
#include "kdf_check.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/percent_encoding.hpp"
#include "request_reading.hpp"
#include "tokens.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

// 5 * 60 * 1000 = 300,000 ms, so a code issued at time T is accepted while the clock is below T +
// 300,000.
constexpr int64_t kCodeLifetimeMs = 5LL * 60 * 1000;

// The defaults stand for "no single sign-on": callers test enabled before they rely on the other
// members.
struct SsoSetting {
  bool enabled = false;
  bool enforce = false;
  std::string provider;
  std::string tenant_id;
};

// The settings of the organisation that owns the address's domain.
SsoSetting sso_for(App& app, const std::string& email) {
  SsoSetting out;
  // An unknown domain, a domain without settings and a suspended organisation all give no row, so
  // the caller gets the disabled defaults and can't tell these cases apart.
  Stmt s = app.db.prepare(
      "SELECT c.enabled, c.enforce, c.provider, c.tenant_id FROM domains d "
      "JOIN sso_configs c ON c.tenant_id = d.tenant_id JOIN tenants t ON t.id = d.tenant_id "
      "WHERE d.domain = ?1 AND t.active = 1");
  s.with(email_domain(email));
  if (s.step()) out = SsoSetting{s.flag(0), s.flag(1), s.text(2), s.text(3)};
  return out;
}

// Only the console's one-shot loopback listener may receive a sign-in code.
bool loopback_callback(const std::string& redirect) {
  // The whole string must match, so no other host, path or query gets through. At most five digits
  // also keeps std::stoi from overflowing: 99999 parses and is then refused by the range check, as
  // is port 0.
  static const std::regex kForm(R"(^http://127\.0\.0\.1:([0-9]{1,5})/cb$)");
  std::smatch m;
  if (!std::regex_match(redirect, m, kForm)) return false;
  int port = std::stoi(m[1].str());
  return port >= 1 && port <= 65535;
}

// Works in one pass over the input, so the ampersand of a replacement is not escaped a second
// time. Both kinds of quote are replaced because the page puts these values inside quoted
// attributes.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Expects a redirect that loopback_callback accepted: such an address has no query of its own, so
// appending "?" is right. The message is percent-encoded because it contains spaces.
RouteAnswer with_error(const std::string& redirect, const std::string& message) {
  return redirect_answer(redirect + "?error=" + core::percent_encode(message));
}

// Approves or refuses the sign-in of `email` and sends the browser back to the console.
RouteAnswer decide(App& app, const std::string& redirect, const std::string& email,
                   const std::string& decision) {
  if (decision == "deny") return with_error(redirect, "access denied");
  if (decision != "approve") return with_error(redirect, "unknown decision");
  // Looked up here again because the page is shown for any address, even one whose organisation
  // has no single sign-on.
  SsoSetting setting = sso_for(app, email);
  if (!setting.enabled)
    return with_error(redirect, "single sign-on is not set up for this address");
  Stmt s = app.db.prepare(
      "SELECT u.id, u.active, t.active FROM users u JOIN tenants t ON t.id = u.tenant_id "
      "WHERE u.email = ?1");
  s.with(lower(email));
  if (!s.step()) return with_error(redirect, "no Quillet account uses this address");
  // Either the account or its organisation being inactive is enough to refuse.
  if (!s.flag(1) || !s.flag(2)) return with_error(redirect, "this account is suspended");
  // Only the hash goes into the store; the code itself leaves in the redirect, so a copy of the
  // table can't be used to sign in.
  std::string code = new_secret("qsso_");
  // Each approval clears out expired codes, which keeps abandoned sign-ins from piling up. Other
  // codes that are still valid stay usable.
  app.db.run("DELETE FROM sso_codes WHERE expires_ms <= ?1", now_ms());
  app.db.run("INSERT INTO sso_codes (code_hash, user_id, expires_ms) VALUES (?1, ?2, ?3)",
             hash_hex(code), s.text(0), now_ms() + kCodeLifetimeMs);
  return redirect_answer(redirect + "?exchange=" + core::percent_encode(code));
}

// Answers from the domain's settings alone and so doesn't reveal whether the account exists. An
// enforce flag left on while single sign-on is off is reported as not required.
RouteAnswer admin_sso_availability(App& app, const Call& call) {
  SsoSetting setting = sso_for(app, query(call.req, "email"));
  return json_answer(Json{{"enabled", setting.enabled},
                          {"required", setting.enabled && setting.enforce},
                          {"provider", setting.enabled ? setting.provider : ""}});
}

// The redirect is checked before anything else, so automatic mode can't send a code anywhere but
// to the loopback callback either.
RouteAnswer start(App& app, const Call& call) {
  std::string redirect = query(call.req, "redirect");
  std::string email = query(call.req, "email");
  if (!loopback_callback(redirect)) {
    return bad_request("redirect must be http://127.0.0.1:{port}/cb");
  }
  // Automatic mode for tests: decide at once without showing the page.
  std::string automatic = query(call.req, "auto");
  if (!automatic.empty()) return decide(app, redirect, email, automatic);
  SsoSetting setting = sso_for(app, email);
  std::string provider = setting.provider == "okta"    ? "Okta"
                         : setting.provider == "entra" ? "Microsoft Entra ID"
                                                       : "your identity provider";
  // The form carries redirect and email in hidden fields, since the server keeps no record of a
  // started sign-in. Both come from the query and must be escaped.
  std::string page =
      "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\">"
      "<title>Quillet development sign-in</title>"
      "<body style=\"font-family:system-ui;background:#0b1020;color:#e8edfa;display:grid;"
      "place-items:center;height:100vh;margin:0\">"
      "<form method=\"post\" action=\"/api/v1/auth/sso/decide\" style=\"max-width:420px;"
      "padding:28px;border:1px solid #3a4a7a;border-radius:12px;background:#141b33\">"
      "<h1 style=\"font-size:1.2rem;margin-top:0\">" +
      escape_html(provider) +
      " (development stand-in)</h1>"
      "<p>Sign in to Quillet as <strong id=\"email\">" +
      escape_html(email) +
      "</strong>?</p>"
      "<input type=\"hidden\" name=\"redirect\" value=\"" +
      escape_html(redirect) + "\"><input type=\"hidden\" name=\"email\" value=\"" +
      escape_html(email) +
      "\">"
      "<button type=\"submit\" name=\"decision\" value=\"approve\" id=\"approve\">Approve</button> "
      "<button type=\"submit\" name=\"decision\" value=\"deny\" id=\"deny\">Deny</button>"
      "</form></body></html>";
  return html_answer(page);
}

// The hidden fields come back from the browser and may differ from what start checked, so the
// redirect is checked again before it is used.
RouteAnswer decide_form(App& app, const Call& call) {
  std::string redirect = query(call.req, "redirect");
  if (!loopback_callback(redirect)) {
    return bad_request("redirect must be http://127.0.0.1:{port}/cb");
  }
  return decide(app, redirect, query(call.req, "email"), query(call.req, "decision"));
}

RouteAnswer exchange(App& app, const Call& call) {
  auto code = read_string_member(call.req, "code");
  if (!code) return code.error();
  std::string code_hash = hash_hex(*code);
  // Looked up by hash, since the code itself isn't stored. An expired code finds no row, even if
  // no approval has cleared it out yet.
  auto user_id =
      app.db.text("SELECT user_id FROM sso_codes WHERE code_hash = ?1 AND expires_ms > ?2",
                  code_hash, now_ms());
  // A code works once.
  app.db.run("DELETE FROM sso_codes WHERE code_hash = ?1", code_hash);
  // Tested only after the delete, so an expired code is used up by the attempt as well.
  if (!user_id) return unauthorized();
  // The active flags are read again because the account or organisation may have been suspended
  // after the code was issued.
  Stmt s = app.db.prepare(
      "SELECT u.email, u.tenant_id, u.auth_hash IS NOT NULL AND u.wrapped_vault_key IS NOT NULL, "
      "u.wrapped_vault_key FROM users u JOIN tenants t ON t.id = u.tenant_id "
      "WHERE u.id = ?1 AND u.active = 1 AND t.active = 1");
  s.with(*user_id);
  if (!s.step()) return unauthorized();
  std::string email = s.text(0);
  bool has_vault = s.flag(2);
  TokenPair tokens = issue_tokens(app, *user_id);
  write_audit(app, AuditEntry{s.text(1), email, "user.login", email, "single sign-on", call.ip()});
  // Without a vault, wrappedVaultKey and kdf are null; hasVault tells the console to create one
  // through create_vault.
  return json_answer(Json{{"userId", *user_id},
                          {"email", email},
                          {"accessToken", tokens.access_token},
                          {"refreshToken", tokens.refresh_token},
                          {"hasVault", has_vault},
                          {"wrappedVaultKey", has_vault ? Json(s.text(3)) : Json()},
                          {"kdf", has_vault ? kdf_record(app, email) : Json()}});
}

// Sets the first vault only. An account that already has an auth_hash gets 409, so this route
// can't replace existing key material.
RouteAnswer create_vault(App& app, const Call& call) {
  auto body = read_object(call.req);
  if (!body) return body.error();
  Fields f(*body);
  std::string auth_key = f.base64("authKey", 32);
  auto vault_key = read_wrapped_vault_key(f);
  if (!vault_key) return vault_key.error();
  const Caller& caller = call.who();
  if (app.db.count("SELECT 1 FROM users WHERE id = ?1 AND auth_hash IS NOT NULL", caller.user_id)) {
    return text_answer(409, "this account already has a vault");
  }
  const Json& kdf = vault_key->kdf;
  auto key_bytes = core::base64_decode(auth_key);
  // The hash covers the decoded key bytes, not the base64 text. Code that compares against
  // auth_hash has to hash the same form.
  std::string hash = hash_hex(
      std::string_view(reinterpret_cast<const char*>(key_bytes->data()), key_bytes->size()));
  // One statement writes the hash, the derivation settings and the wrapped key, so an account
  // can't end up with just some of them.
  app.db.run(
      "UPDATE users SET auth_hash = ?1, kdf_algorithm = ?2, kdf_memory = ?3, kdf_iterations = "
      "?4, kdf_parallelism = ?5, kdf_salt = ?6, wrapped_vault_key = ?7 WHERE id = ?8",
      hash, kdf["algorithm"].get<std::string>(), kdf["memoryKiB"].get<int64_t>(),
      kdf["iterations"].get<int64_t>(), kdf["parallelism"].get<int64_t>(),
      kdf["salt"].get<std::string>(), vault_key->wrapped, caller.user_id);
  audit_change(app, call, caller.tenant_id, "user.register", caller.email,
               "vault created after single sign-on");
  return no_content();
}

}  // namespace

// The first four routes are public because they run before the user holds any token. Creating the
// vault needs the token from the exchange, which says whose account to change.
void register_sso_login_routes(Router& router) {
  router.get("/api/v1/auth/sso/config", Access::Public, admin_sso_availability);
  router.get("/api/v1/auth/sso/start", Access::Public, start);
  router.post("/api/v1/auth/sso/decide", Access::Public, decide_form);
  router.post("/api/v1/auth/sso/exchange", Access::Public, exchange);
  router.post("/api/v1/auth/sso/vault", Access::SignedIn, create_vault);
}

}  // namespace quillet::devserver

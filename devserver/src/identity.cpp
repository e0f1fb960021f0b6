/*
 * Lets administrators read, store and check an organisation's single sign-on settings, and list,
 * create and delete its SCIM tokens. Each handler tests the caller's role first and then works
 * only on the caller's active tenant. The two kinds of secret are kept differently: the client
 * secret is encrypted, while a SCIM token is stored only as a hash. Neither appears in a later
 * answer; reading the settings shows only whether a client secret is set. Settings may be saved
 * incomplete, and the test route names the first missing piece.
 */
#include "identity.hpp"

#include "access.hpp"
#include "audit.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "request_reading.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {

// Passed to encrypt_key with the settings key. Keep it fixed, since envelopes already stored were
// made with it.
constexpr std::string_view kSecretLabel = "quillet-devserver/sso-client-secret";

// Checks nothing itself and only builds the 403 answer. The handler must test the role and return
// this.
RouteAnswer require_admin() {
  return forbidden("only administrators may change identity settings");
}

RouteAnswer get_sso_config(App& app, const Call& call) {
  if (!is_admin_role(call.who().role)) return require_admin();
  const std::string& tenant = call.who().active_tenant;
  // The answer for a tenant that has never saved settings, with the same members as a stored row
  // so that the client needs no special case.
  Json config = {{"enabled", false}, {"provider", "entra"},      {"issuer", ""},
                 {"clientId", ""},   {"clientSecretSet", false}, {"enforce", false}};
  Stmt s = app.db.prepare(
      "SELECT enabled, provider, issuer, client_id, client_secret_envelope IS NOT NULL, enforce "
      "FROM sso_configs WHERE tenant_id = ?1");
  s.with(tenant);
  if (s.step()) {
    config = Json{{"enabled", s.flag(0)},  {"provider", s.text(1)},        {"issuer", s.text(2)},
                  {"clientId", s.text(3)}, {"clientSecretSet", s.flag(4)}, {"enforce", s.flag(5)}};
  }
  Json domains = Json::array();
  Stmt d = app.db.prepare("SELECT domain FROM domains WHERE tenant_id = ?1 ORDER BY domain");
  d.with(tenant);
  while (d.step()) domains.push_back(d.text(0));
  // Added after the row has been read, because the assignment above replaces the whole object and
  // would drop members set earlier.
  config["domains"] = std::move(domains);
  // Both addresses follow the host the client used for this request, so they can differ between
  // clients that reach the server under different names.
  std::string base = public_base(call.req);
  config["redirectUri"] = base + "/api/v1/auth/sso/callback";
  config["scimBaseUrl"] = base + "/scim/v2/" + tenant;
  return json_answer(config);
}

// Apart from the client secret, this replaces the settings as a whole: an omitted issuer or
// clientId is stored as empty, and an omitted enforce as false.
RouteAnswer set_sso_config(App& app, const Call& call) {
  if (!is_admin_role(call.who().role)) return require_admin();
  auto body = read_object(call.req);
  if (!body) return body.error();
  Fields f(*body);
  bool enabled = f.boolean("enabled");
  std::string provider = f.string("provider");
  std::string issuer = trim(f.optional_string("issuer").value_or(""));
  std::string client_id = trim(f.optional_string("clientId").value_or(""));
  std::optional<std::string> secret = f.optional_string("clientSecret");
  bool enforce = f.optional_boolean("enforce").value_or(false);
  if (!f.ok()) return f.error();
  if (provider != "entra" && provider != "okta") {
    return bad_request("provider must be \"entra\" or \"okta\"");
  }
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. An empty issuer passes, so settings can be saved before they are complete.
  if (!issuer.empty() && issuer.rfind("https://", 0) != 0) {
    return bad_request("issuer must be an https:// address");
  }
  if (issuer.size() > 500 || client_id.size() > 500 || (secret && secret->size() > 2000)) {
    return bad_request("a value is too long");
  }
  const std::string& tenant = call.who().active_tenant;
  // The secret column is left out on purpose, so saving other settings keeps the stored secret.
  // This must run before the secret's UPDATE, which needs the tenant's row to exist.
  app.db.run(
      "INSERT INTO sso_configs (tenant_id, enabled, provider, issuer, client_id, enforce) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (tenant_id) DO UPDATE SET enabled = excluded.enabled, "
      "provider = excluded.provider, issuer = excluded.issuer, client_id = excluded.client_id, "
      "enforce = excluded.enforce",
      tenant, enabled, provider, issuer, client_id, enforce);
  // The secret is kept only as an envelope under the server's own key and never returned.
  bool new_secret = secret && !secret->empty();
  // An absent or empty clientSecret leaves the stored one as it is, so a client can save the form
  // without knowing the secret.
  if (new_secret) {
    auto envelope = core::encrypt_key(
        app.settings_key, kSecretLabel,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(secret->data()), secret->size()));
    // Wiped as soon as the envelope is made, before the result is checked, so that the failure
    // path clears the plain text too. The flag above was taken earlier and stays valid for the
    // audit text.
    core::wipe_string(*secret);
    if (!envelope) return text_answer(500, "could not store the client secret");
    app.db.run("UPDATE sso_configs SET client_secret_envelope = ?1 WHERE tenant_id = ?2",
               core::base64_encode(*envelope), tenant);
  }
  // Reads for example "enabled, okta, enforced, new client secret". It records that the secret
  // changed, never its value.
  std::string detail = std::string(enabled ? "enabled" : "disabled") + ", " + provider +
                       (enforce ? ", enforced" : "") + (new_secret ? ", new client secret" : "");
  audit_change(app, call, tenant, "sso.config", provider, detail);
  return no_content();
}

// The stand-in for contacting the provider: this development server has no network, so it
// checks that the stored settings are complete and derives the provider's authorisation
// endpoint from the issuer the way each provider lays its addresses out.
RouteAnswer test_sso_config(App& app, const Call& call) {
  if (!is_admin_role(call.who().role)) return require_admin();
  Stmt s = app.db.prepare(
      "SELECT enabled, provider, issuer, client_id, client_secret_envelope IS NOT NULL "
      "FROM sso_configs WHERE tenant_id = ?1");
  s.with(call.who().active_tenant);
  // An incomplete configuration is a normal result of the test, so it is answered as JSON with ok
  // set to false rather than as an error status.
  auto fail = [](std::string detail) {
    return json_answer(Json{{"ok", false}, {"detail", detail}});
  };
  if (!s.step()) return fail("single sign-on has not been configured");
  std::string provider = s.text(1);
  // Trailing slashes are dropped next, so that the path appended below does not begin with a
  // double slash.
  std::string issuer = s.text(2);
  while (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
  if (issuer.empty()) return fail("no issuer URL is stored");
  if (s.text(3).empty()) return fail("no client ID is stored");
  if (!s.flag(4)) return fail("no client secret is stored");
  std::string endpoint;
  if (provider == "okta") {
    // An issuer that already names an authorisation server keeps its path: one ending in
    // /oauth2/default gets /v1/authorize appended. One that is only a host gets the full
    // /oauth2/v1/authorize.
    endpoint = issuer + (issuer.find("/oauth2/") != std::string::npos ? "/v1/authorize"
                                                                      : "/oauth2/v1/authorize");
  } else {
    constexpr std::string_view kVersion = "/v2.0";
    std::string base = issuer;
    // The version moves from the end of the issuer to behind /oauth2: an issuer ending in
    // /abc/v2.0 is cut to /abc and becomes /abc/oauth2/v2.0/authorize. An issuer without the
    // suffix is used as it stands.
    if (base.size() > kVersion.size() && base.ends_with(kVersion)) {
      base.resize(base.size() - kVersion.size());
    }
    endpoint = base + "/oauth2/v2.0/authorize";
  }
  return json_answer(Json{{"ok", true}, {"authorizationEndpoint", endpoint}});
}

RouteAnswer list_scim_tokens(App& app, const Call& call) {
  if (!is_admin_role(call.who().role)) return require_admin();
  Stmt s = app.db.prepare(
      "SELECT id, name, created_at, last_used_at FROM scim_tokens WHERE tenant_id = ?1 "
      "ORDER BY seq");
  s.with(call.who().active_tenant);
  Json out = Json::array();
  while (s.step()) {
    // A token that has not been used yet has no date and is listed with an empty lastUsedAt.
    out.push_back(Json{{"id", s.text(0)},
                       {"name", s.text(1)},
                       {"createdAt", s.text(2)},
                       {"lastUsedAt", s.optional_text(3).value_or("")}});
  }
  return json_answer(out);
}

RouteAnswer create_scim_token(App& app, const Call& call) {
  if (!is_admin_role(call.who().role)) return require_admin();
  auto read = read_name(call.req);
  if (!read) return read.error();
  const std::string& name = *read;
  std::string id = new_id("k");
  std::string token = new_secret("qscim_");
  std::string created = iso_time(now_ms());
  int64_t seq = app.db.count("SELECT COALESCE(MAX(seq), 0) + 1 FROM scim_tokens").value_or(1);
  // Only the hash goes into the table, so a lost token cannot be shown again and has to be
  // replaced by a new one.
  app.db.run(
      "INSERT INTO scim_tokens (id, tenant_id, name, token_hash, created_at, seq) VALUES (?1, ?2, "
      "?3, ?4, ?5, ?6)",
      id, call.who().active_tenant, name, hash_hex(token), created, seq);
  audit_change(app, call, call.who().active_tenant, "scim.token.create", name);
  // The only time the secret is ever sent.
  RouteAnswer answer =
      json_answer(Json{{"id", id}, {"name", name}, {"token", token}, {"createdAt", created}}, 201);
  // Must come after the answer is built, which still reads the token.
  core::wipe_string(token);
  return answer;
}

RouteAnswer delete_scim_token(App& app, const Call& call) {
  if (!is_admin_role(call.who().role)) return require_admin();
  // This lookup is also the ownership test: another tenant's token counts as unknown. The DELETE
  // below goes by id alone and relies on it, and the audit entry needs the name before the row is
  // gone.
  auto name = app.db.text("SELECT name FROM scim_tokens WHERE id = ?1 AND tenant_id = ?2",
                          call.param(1), call.who().active_tenant);
  if (!name) return not_found("unknown token");
  app.db.run("DELETE FROM scim_tokens WHERE id = ?1", call.param(1));
  audit_change(app, call, call.who().active_tenant, "scim.token.delete", *name);
  return no_content();
}

}  // namespace

// The Host header is chosen by the client and ends up in addresses shown to administrators, so it
// is limited to 255 characters of the kind found in host names, ports and bracketed IPv6
// addresses.
std::string public_base(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  bool safe = !host.empty() && host.size() < 256;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    safe = safe && ok;
  }
  // One unsuitable character discards the whole header, including its port; nothing is repaired.
  if (!safe) host = "127.0.0.1";
  return "http://" + host;
}

// SignedIn asks only for a session. The administrator rule lives in the handlers, so a route added
// here needs its own role check.
void register_identity_routes(Router& router) {
  router.get("/api/v1/admin/sso-config", Access::SignedIn, get_sso_config);
  router.put("/api/v1/admin/sso-config", Access::SignedIn, set_sso_config);
  router.post("/api/v1/admin/sso-config/test", Access::SignedIn, test_sso_config);
  router.get("/api/v1/admin/scim-tokens", Access::SignedIn, list_scim_tokens);
  router.post("/api/v1/admin/scim-tokens", Access::SignedIn, create_scim_token);
  router.del("/api/v1/admin/scim-tokens/([^/]+)", Access::SignedIn, delete_scim_token);
}

}  // namespace quillet::devserver

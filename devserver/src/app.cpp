#include "app.hpp"

#include <algorithm>

#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"
#include "schema.hpp"
#include "util.hpp"

namespace quillet::devserver {

namespace {
core::SecretBytes load_server_secret(Db& db) {
  // The server's own secret: it keys the made-up prelogin answers and the envelope of the
  // stored single sign-on client secrets. It never leaves the store.
  auto hex = db.text("SELECT value FROM meta WHERE key = 'server_secret'");
  if (!hex) {
    core::SecretBytes fresh = core::random_secret(32);
    std::string text;
    text.reserve(fresh.size() * 2);  // no reallocation leaves a copy behind
    core::append_hex(text, fresh.span());
    db.run("INSERT INTO meta (key, value) VALUES ('server_secret', ?1)", text);
    core::wipe_string(text);
    return fresh;
  }
  core::SecretBytes secret(hex->size() / 2);
  const bool read = core::hex_decode_into(*hex, secret.span());
  core::wipe_string(*hex);
  // A store error like any other: the store was edited or damaged by hand.
  if (!read || secret.empty()) throw StoreError("the stored server secret is not hex");
  return secret;
}
}  // namespace

App::App(Options opts) : options(std::move(opts)), db(options.db_path) {
  // A write the server has answered must survive the process being killed (or the machine
  // losing power): the write-ahead log, synced on every commit.
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("PRAGMA synchronous = FULL");
  ensure_schema(db);
  core::SecretBytes secret = load_server_secret(db);
  prelogin_key = core::hkdf_sha256(secret.span(), "quillet-devserver/prelogin");
  settings_key = core::hkdf_sha256(secret.span(), "quillet-devserver/settings");
  last_audit_ms_ = db.count("SELECT COALESCE(MAX(created_ms), 0) FROM audit").value_or(0);
}

int64_t App::next_audit_ms() {
  last_audit_ms_ = std::max(now_ms(), last_audit_ms_ + 1);
  return last_audit_ms_;
}

}  // namespace quillet::devserver

/*
 * Lets key tests run the console's real sign-in against a fake server, with real cryptography and
 * away from the user's own data. TestAccount::make builds a chain: password and salt give an
 * authentication key and an encryption key, the encryption key wraps the vault key, and the vault
 * key encrypts the sharing private key. script_sign_in puts the server's half of that chain into
 * scripted answers, and sign_in starts from the password. A PrivateDataFolder has to exist before
 * a sign-in, because it moves HOME and XDG_DATA_HOME to a temporary folder.
 */
#pragma once
// Shared pieces of the sign-in and key tests: a made-up account with real keys, scripted
// answers for the fake vault server, and scoped environment changes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "quillet/backend/admin_state.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/json.hpp"
#include "support/fake_vault_server.hpp"

namespace quillet::keys_test {

using backend::AdminState;
using core::Bytes;
using core::Json;
using core::SecretBytes;
using testing::FakeVaultServer;
using testing::RecordedRequest;

// The cheapest Argon2id costs the console accepts, for tests that do not check the defaults.
inline constexpr core::KdfParams kSmallKdf{19456, 2, 1};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-keys-XXXXXX").string();
    // mkdtemp needs the six X at the end and writes the chosen name over them, so path_ is taken
    // from pattern only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error code reports a failed removal without throwing; a throw out of a
    // destructor would end the whole test run.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Changes the environment of the whole process, so objects for the same name have to end in
// reverse order of their start for the right value to come back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied at once, because setenv may invalidate the pointer from getenv. An unset variable
    // leaves old_ without a value, which the destructor tells apart from one set to an empty
    // string.
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A per-test data folder, so that the remembered server lands somewhere private.
class PrivateDataFolder {
 public:
  PrivateDataFolder()
      : home_("HOME", dir_.path().string()),
        xdg_("XDG_DATA_HOME", (dir_.path() / "data").string()) {}
  std::filesystem::path folder() const {
    return dir_.path() / "data" / "com.norvane.quillet-admin";
  }
  std::optional<std::string> remembered() const {
    std::ifstream in(dir_.path() / "data" / "com.norvane.quillet-admin" / "last-server");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Must stay first: home_ and xdg_ are built from its path, and on the way out the environment is
  // restored before the folder is deleted.
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv xdg_;
};

inline std::string b64(std::span<const uint8_t> bytes) {
  return core::base64_encode(bytes);
}

inline Bytes unb64(const std::string& text) {
  auto decoded = core::base64_decode(text);
  // ASSERT cannot be used in a function that returns a value, so a failed decode is reported and
  // the caller goes on with empty bytes.
  EXPECT_TRUE(decoded.has_value()) << text;
  return decoded ? *decoded : Bytes();
}

inline Json body_of(const RecordedRequest& request) {
  auto parsed = core::parse_json_plain(request.body);
  EXPECT_TRUE(parsed.has_value()) << request.body;
  return parsed ? *parsed : Json();
}

inline Bytes bytes_of(const SecretBytes& secret) {
  return Bytes(secret.data(), secret.data() + secret.size());
}

// An administrator account as the server would hold it, made with real keys.
struct TestAccount {
  std::string email = "admin@acme.test";
  std::string password = "correct horse battery staple";
  std::string user_id = "u-admin";
  std::string tenant_id = "t-root";
  std::string role = "root_admin";
  core::KdfParams params = kSmallKdf;
  Bytes salt;
  SecretBytes vault_key;
  core::SharingKeyPair sharing;
  Bytes wrapped_vault_key;
  Bytes enc_private_key;
  std::string auth_key;  // Base64, as the server expects it

  static TestAccount make(core::KdfParams params = kSmallKdf,
                          std::optional<std::string> password = std::nullopt,
                          std::optional<std::string> email = std::nullopt) {
    TestAccount a;
    a.params = params;
    if (password) a.password = *password;
    if (email) a.email = *email;
    // Salt and params have to be set before wire_kdf_record() is called below, or the keys would
    // be derived from other values than prelogin_answer() sends later.
    a.salt = core::random_bytes(16);
    a.vault_key = core::random_secret(32);
    a.sharing = core::generate_sharing_key_pair();
    auto keys = core::derive_account_keys(a.password, a.wire_kdf_record());
    EXPECT_TRUE(keys.has_value());
    a.auth_key = b64(keys->authentication_key.span());
    a.wrapped_vault_key = *core::wrap_vault_key(keys->encryption_key, a.vault_key);
    a.enc_private_key =
        *core::encrypt_key(a.vault_key, core::labels::kPrivateKey, a.sharing.private_key.span());
    return a;
  }

  // The same salt and costs as wire_kdf(), as a struct for the derivation in place of JSON. If the
  // two differed, the console would derive another key and could not unwrap the vault key.
  core::WireKdf wire_kdf_record() const {
    core::WireKdf kdf;
    kdf.memory_kib = params.memory_kib;
    kdf.iterations = params.iterations;
    kdf.parallelism = params.parallelism;
    kdf.salt = b64(salt);
    return kdf;
  }

  Json wire_kdf() const {
    return Json{{"algorithm", "argon2id"},
                {"salt", b64(salt)},
                {"memoryKiB", params.memory_kib},
                {"iterations", params.iterations},
                {"parallelism", params.parallelism}};
  }

  Json prelogin_answer() const { return Json{{"kdf", wire_kdf()}, {"policies", Json::object()}}; }

  Json login_answer() const {
    return Json{{"userId", user_id},
                {"email", email},
                {"accessToken", "access-1"},
                {"refreshToken", "refresh-1"},
                {"wrappedVaultKey", b64(wrapped_vault_key)}};
  }

  Json me() const {
    return Json{{"userId", user_id},
                {"email", email},
                {"isAdmin", true},
                {"role", role},
                {"tenantId", tenant_id},
                {"publicKey", b64(sharing.public_key)},
                {"encPrivateKey", b64(enc_private_key)},
                {"sharedFolders", Json::array()}};
  }

  // Answers for prelogin, login and GET /me.
  void script_sign_in(FakeVaultServer& server, const Json& me_answer) const {
    server.on("POST", "/auth/prelogin", 200, prelogin_answer().dump());
    server.on("POST", "/auth/login", 200, login_answer().dump());
    server.on("GET", "/me", 200, me_answer.dump());
  }
  void script_sign_in(FakeVaultServer& server) const { script_sign_in(server, me()); }
};

inline backend::CommandResult sign_in(AdminState& state, const FakeVaultServer& server,
                                      const TestAccount& account) {
  // A local copy, since account is const: whatever admin_login does to its argument, the account
  // can sign in again.
  std::string password = account.password;
  return backend::admin_login(state, server.address(), account.email, password);
}

// A signed-in state against `server`, with the request log cleared afterwards.
inline void sign_in_or_fail(AdminState& state, FakeVaultServer& server, const TestAccount& account,
                            const Json& me_answer) {
  account.script_sign_in(server, me_answer);
  auto result = sign_in(state, server, account);
  // A fatal failure leaves just this helper, not its caller. Called from SetUp, it makes
  // GoogleTest skip the test body, but a test that calls it directly goes on without a session.
  ASSERT_TRUE(result.has_value()) << result.error();
  server.clear_requests();
}

// What a successful `admin_sso_login` leaves behind for `account`, whose vault is already
// there; a test of an account without one resets `vault`.
inline backend::SsoPending sso_pending(const FakeVaultServer& server, const TestAccount& account) {
  backend::SsoPending pending;
  pending.api = std::make_shared<core::ApiClient>(server.address());
  pending.email = account.email;
  pending.server_address = server.address();
  pending.access_token = "sso-access";
  pending.refresh_token = "sso-refresh";
  // Both parts are needed to open the vault from the password: the record to derive the encryption
  // key, and the wrapped key to use it on.
  pending.vault = backend::SsoPending::Vault{account.wire_kdf_record(), account.wrapped_vault_key};
  return pending;
}

// Fills all six fields with plain values, so a test that expects null for one has to overwrite it.
inline Json status(bool signed_in, const std::string& user_id, const std::string& email,
                   const std::string& server, const std::string& tenant, const std::string& role) {
  Json out = Json::object();
  out["signedIn"] = signed_in;
  out["userId"] = user_id;
  out["email"] = email;
  out["serverUrl"] = server;
  out["tenantId"] = tenant;
  out["role"] = role;
  return out;
}

}  // namespace quillet::keys_test

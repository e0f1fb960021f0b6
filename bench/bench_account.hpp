/*
 * Derives account keys from the password, makes a random vault key and sharing key pair, and
 * scripts three answers that have to fit together. The login answer carries the vault key wrapped
 * under the derived encryption key, and the /me answer carries the private key encrypted under
 * that vault key. A client must therefore sign in with the same email and password, after this
 * call. A second call makes new keys, so answers from two calls do not mix.
 */
#pragma once
// An administrator account made with real keys, scripted into the fake vault server: the
// prelogin, login and /me answers that a master-password sign-in reads.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillet/core/account_keys.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/json.hpp"
#include "support/fake_vault_server.hpp"

namespace quillet::bench {

inline void script_admin_sign_in(testing::FakeVaultServer& server, const std::string& email,
                                 const std::string& password, const core::WireKdf& kdf) {
  using core::Json;
  auto keys = core::derive_account_keys(password, kdf);
  if (!keys) {
    std::fprintf(stderr, "the benchmark account's keys could not be derived\n");
    std::exit(1);
  }
  const core::SecretBytes vault_key = core::random_secret(32);
  const core::SharingKeyPair sharing = core::generate_sharing_key_pair();
  // Repeats the costs and salt used for the derivation above; with any other value the client
  // would derive a different key and could not unwrap the vault key.
  server.on("POST", "/auth/prelogin", 200,
            Json{{"kdf",
                  {{"algorithm", "argon2id"},
                   {"memoryKiB", kdf.memory_kib},
                   {"iterations", kdf.iterations},
                   {"parallelism", kdf.parallelism},
                   {"salt", kdf.salt}}}}
                .dump());
  // The access token is fixed, so a benchmark can also call the server directly with "Bearer a1".
  server.on("POST", "/auth/login", 200,
            Json{{"userId", "u1"},
                 {"email", email},
                 {"accessToken", "a1"},
                 {"refreshToken", "r1"},
                 {"wrappedVaultKey",
                  core::base64_encode(*core::wrap_vault_key(keys->encryption_key, vault_key))}}
                .dump());
  server.on("GET", "/me", 200,
            Json{{"userId", "u1"},
                 {"email", email},
                 {"isAdmin", true},
                 {"role", "root_admin"},
                 {"tenantId", "t-root"},
                 {"publicKey", core::base64_encode(sharing.public_key)},
                 {"encPrivateKey",
                  core::base64_encode(*core::encrypt_key(vault_key, core::labels::kPrivateKey,
                                                         sharing.private_key.span()))}}
                .dump());
}

}  // namespace quillet::bench
